/*
 * Turns the command line into nine option slots, the slots into settings, and runs the main
 * procedure with them. Text flows from command_tail() through split_arguments() and
 * assign_option_slots() to settings_from(). start() joins these steps and catches each way the run
 * can end, so that the shutdown steps run before it returns or passes an unknown exception on. The
 * run-time state is reset before the options are applied, and the slots and settings stay readable
 * afterwards through option_slots() and startup_settings().
 */
#include "runtime/startup.h"

#include <cstdio>
#include <new>

#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/long_work.h"
#include "runtime/options.h"
#include "runtime/procedures.h"
#include "runtime/program_stop.h"
#include "runtime/shutdown.h"
#include "runtime/values.h"

namespace guild {
namespace {

constexpr long kTicksPerMinute = 1092;
constexpr long kLongestBlankDelay = 65520;
constexpr long kMaxBlankMinutes = 60;

OptionSlots g_slots;

// The first character of a slot: 0 when the option was not given, ' ' when given blank.
char first_of(const std::string& slot) {
  return slot.empty() ? '\0' : slot.front();
}
bool is_yes(char c) {
  return c == 'Y' || c == 'y';
}
bool is_no(char c) {
  return c == 'N' || c == 'n';
}

int slot_of_letter(char c) {
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const std::size_t at = kOptionLetters.find(upper);
  return at == std::string_view::npos || upper == '\0' ? -1 : static_cast<int>(at);
}

}  // namespace

std::string command_tail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (i > 1) tail += ' ';
    const bool spaced = arg.find_first_of(" \t") != std::string_view::npos;
    // An argument that already holds a quote goes in unchanged, since split_arguments() would end
    // a quoted argument at that inner quote.
    if (spaced && arg.find('"') == std::string_view::npos) {
      tail += '"';
      tail += arg;
      tail += '"';
    } else {
      tail += arg;
    }
    if (tail.size() >= kCommandTailLength) break;
  }
  if (tail.size() > kCommandTailLength) tail.resize(kCommandTailLength);
  return tail;
}

std::vector<std::string> split_arguments(std::string_view tail) {
  std::string text(tail.substr(0, kCommandTailLength));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  const auto end_argument = [&] {
    if (in_argument) arguments.push_back(current);
    current.clear();
    in_argument = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      end_argument();
    } else if (c == ',') {
      // The comma ends the argument before it and adds an empty one: "A,B" gives "A", "" and "B".
      end_argument();
      arguments.emplace_back();
    } else if (c == '"') {
      end_argument();
      const std::size_t close = text.find('"', i + 1);
      const std::size_t stop = close == std::string::npos ? text.size() : close;
      arguments.push_back(text.substr(i + 1, stop - i - 1));
      // The loop's own step then passes the closing quote; without one, the rest of the text was
      // the argument and the loop ends.
      i = stop;
    } else {
      current += c;
      in_argument = true;
    }
  }
  end_argument();
  return arguments;
}

// Works in two passes, so an argument without a letter never takes a slot that a later option
// names: JOB V=5 LIST puts "5" into slot 1 first, then JOB into slot 0 and LIST into slot 2. An
// empty argument also uses up a slot, leaving it as not given. When an option appears twice, the
// last one counts.
bool assign_option_slots(const std::vector<std::string>& arguments, OptionSlots& slots) {
  if (arguments.size() > kMaxArguments) return false;
  OptionSlots result;
  std::array<bool, 9> filled{};
  std::vector<const std::string*> others;
  for (const std::string& arg : arguments) {
    if (!arg.empty() && arg.front() == '/') {
      for (std::size_t i = 1; i < arg.size(); ++i) {
        const int slot = slot_of_letter(arg[i]);
        if (slot < 0) continue;
        result[slot] = " ";
        filled[slot] = true;
      }
      continue;
    }
    const std::size_t equals = arg.find('=');
    const int slot = arg.empty() ? -1 : slot_of_letter(arg.front());
    if (slot >= 0 && equals != std::string::npos) {
      std::string value = arg.substr(equals + 1, kOptionValueLength);
      result[slot] = value.empty() ? " " : value;
      filled[slot] = true;
      continue;
    }
    others.push_back(&arg);
  }
  std::size_t next = 0;
  for (const std::string* arg : others) {
    while (next < filled.size() && filled[next]) ++next;
    // With all nine slots filled, further arguments are dropped.
    if (next >= filled.size()) break;
    result[next] = arg->substr(0, kOptionValueLength);
    filled[next] = true;
  }
  slots = result;
  return true;
}

bool parse_command_line(std::string_view tail, OptionSlots& slots) {
  return assign_option_slots(split_arguments(tail), slots);
}

long blank_delay_from(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  long minutes = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    minutes = minutes * 10 + (value[i] - '0');
    // Returning at once keeps the number small however many digits follow. 5 gives 5460 ticks, and
    // 61 gives the same 65520 as 60.
    if (minutes > kMaxBlankMinutes) return kLongestBlankDelay;
  }
  return minutes * kTicksPerMinute;
}

// An absent option arrives as the character 0. Sound and Num Lock control keep their defaults
// unless the value starts with Y, N or a blank; the other switches are worked out afresh, so a
// value such as X leaves the halt pause on and the rest off.
StartupSettings settings_from(const OptionSlots& slots) {
  StartupSettings s;
  if (!slots[kOptV].empty()) s.blank_delay_ticks = blank_delay_from(slots[kOptV]);

  const char b = first_of(slots[kOptB]);
  if (is_yes(b)) s.sound = true;
  if (is_no(b) || b == ' ') s.sound = false;

  const char e = first_of(slots[kOptE]);
  s.enhanced_keyboard = e == ' ' || is_yes(e);

  const char l = first_of(slots[kOptL]);
  if (is_yes(l)) s.numlock_control = true;
  if (is_no(l) || l == ' ') s.numlock_control = false;

  const char h = first_of(slots[kOptS]);
  s.halt_pause = !(h == ' ' || is_no(h));

  const char m = first_of(slots[kOptM]);
  s.fatal_float_errors = m == ' ' || is_yes(m);

  const char c = first_of(slots[kOptC]);
  s.stop_suppressed = c == ' ' || is_yes(c);

  const char f = first_of(slots[kOptF]);
  s.fast_video = f == ' ' || is_yes(f);
  return s;
}

void apply_startup_options(const OptionSlots& slots) {
  g_slots = slots;
  set_startup_settings(settings_from(slots));
}

const OptionSlots& option_slots() {
  return g_slots;
}
// Only what the keyboard and the value layer hold for themselves is pushed; stop_suppressed, for
// one, is read through startup_settings() when it is needed.
void set_startup_settings(const StartupSettings& settings) {
  keep_startup_settings(settings);
  keyboard::set_blank_delay_ticks(settings.blank_delay_ticks);
  keyboard::set_sound(settings.sound);
  keyboard::set_numlock_control(settings.numlock_control);
  set_fatal_float_errors(settings.fatal_float_errors);
}

namespace {

// With the M option a floating-point exception halts the program.
void float_error_halt() {
  halt("", kFloatingPointError);
}

void say_too_many_arguments() {
  std::fwrite(kTooManyArgumentsMessage.data(), 1, kTooManyArgumentsMessage.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::optional<int> preflight(int argc, const char* const* argv) {
  if (split_arguments(command_tail(argc, argv)).size() > kMaxArguments) {
    say_too_many_arguments();
    return 255;
  }
  return std::nullopt;
}

void reset_runtime_state() {
  set_error_code(kOk);
  set_dos_error(0, 0);
  keyboard::set_last_key(0);
  reset_activations();
  reset_halt_state();
  reset_program_stop();
  long_work::reset();
  install_break_check();
  set_float_error_hook(&float_error_halt);
}

int start(int argc, const char* const* argv, const char* main_procedure) {
  // Without this, a second start() in the same process would find the shutdown marked as done and
  // skip its steps.
  rearm_shutdown();
  int exit_code = 0;
  try {
    // Two levels, because a ProgramEnd raised by halt() in the bad_alloc handler can be caught
    // only by an enclosing try.
    try {
      options::load_options_file();
      OptionSlots slots;
      if (!parse_command_line(command_tail(argc, argv), slots)) {
        say_too_many_arguments();
        end_program(255);
      }
      reset_runtime_state();
      apply_startup_options(slots);
      call_procedure(main_procedure != nullptr ? main_procedure : "GUILD");
      exit_code = 0;
    } catch (const std::bad_alloc&) {
      halt("", kInsufficientMemory);
    }
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (...) {
    // Not an end the program knows: still close what is open before it goes on up.
    run_shutdown_steps();
    keyboard::set_idle_hook(nullptr);
    throw;
  }
  // A step's exit code counts only when the program itself ended with 0.
  if (const std::optional<int> ended = run_shutdown_steps(); ended && exit_code == 0) {
    exit_code = *ended;
  }
  finish_halt();
  // check_break() may end the program, so it must not be called once nothing here catches that.
  keyboard::set_idle_hook(nullptr);
  return exit_code;
}

}  // namespace guild
