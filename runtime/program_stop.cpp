/*
 * Runs the window that interrupts a program and the check that opens it. check_break() is
 * installed as the keyboard's idle routine, so it also runs while the window itself waits for a
 * key; g_showing tells it, and a nested show_program_stop(), that the window is already up.
 * Leaving the window either returns to the interrupted work or goes through end_program().
 * BreakCheckOff objects raise a shared counter, so they may be nested.
 */
#include "runtime/program_stop.h"

#include "runtime/error.h"
#include "runtime/host/events.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/long_work.h"
#include "runtime/settings.h"
#include "runtime/version.h"
#include "runtime/window.h"

namespace guild {
namespace {

constexpr int kTop = 10;
constexpr int kLeft = 16;
constexpr int kHeight = 7;
constexpr int kWidth = 50;
constexpr int kMessageRow = 13;
constexpr int kPromptRow = 15;
constexpr std::size_t kMessageLength = 46;
constexpr std::size_t kApostropheLimit = 252;
constexpr std::string_view kPrompt = "Press Esc to quit program, Enter to continue";

bool g_showing = false;
int g_break_check_off = 0;

// Column of a text centred in the window's interior.
int centred_column(std::size_t length) {
  // Messages are cut to 46 characters, so the difference stays positive; the 44-character prompt
  // starts at 18 + 3 / 2 = 19.
  return 18 + (47 - static_cast<int>(length)) / 2;
}

// Clears the flag however show_program_stop() is left, also when an exception unwinds it.
struct ShowingMark {
  ShowingMark() { g_showing = true; }
  ~ShowingMark() { g_showing = false; }
};

}  // namespace

BreakCheckOff::BreakCheckOff() {
  ++g_break_check_off;
}
BreakCheckOff::~BreakCheckOff() {
  --g_break_check_off;
}
bool break_check_on() {
  return g_break_check_off == 0;
}

void reset_program_stop() {
  g_showing = false;
  g_break_check_off = 0;
}

std::string stop_message_line(std::string_view text) {
  std::string line(text.substr(0, kMessageLength));
  std::size_t lead = 0;
  while (lead < line.size() && line[lead] == ' ') ++lead;
  // Blanks moved behind the text fall to the loop below: "  AB" becomes "AB  " and then "AB".
  line = line.substr(lead) + std::string(lead, ' ');
  while (!line.empty()) {
    const char c = line.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\b') break;
    line.pop_back();
  }
  return line;
}

void stop() {
  show_program_stop("NO REASON GIVEN");
}

void stop(std::string_view message) {
  if (message.size() < kApostropheLimit) {
    show_program_stop("'" + std::string(message) + "'");
  } else {
    show_program_stop(message);
  }
}

bool program_stop_showing() {
  return g_showing;
}

void show_program_stop(std::string_view text) {
  if (startup_settings().stop_suppressed || g_showing) return;
  const int saved_key = keyboard::last_key();
  const std::string message = stop_message_line(text);
  const window::SavedScreen saved;

  std::string title = "Program Stop  ";
  title += kVersionText;
  window::draw_frame(kTop, kLeft, kHeight, kWidth, window::kErrorAttribute, title);
  video::write_text(kMessageRow, centred_column(message.size()), message, window::kErrorAttribute);
  video::write_text(kPromptRow, centred_column(kPrompt.size()), kPrompt, window::kErrorAttribute);
  video::set_cursor_shape(video::CursorShape::kHidden);

  const ShowingMark mark;
  for (;;) {
    const int code = keyboard::get_key();
    if (code == key::kEsc || code == key::kCtrlEsc || code == key::ctrl('Q')) {
      saved.restore();
      end_program(0);
    }
    if (code == key::kEnter || code == key::kCtrlEnter) {
      saved.restore();
      keyboard::set_last_key(saved_key);
      return;
    }
    keyboard::bell();
  }
}

void check_break() {
  // A Ctrl-C typed while the program works is seen only once the terminal is read.
  long_work::keep_live();
  // Tested before the counter, so a terminate request is obeyed even while a BreakCheckOff lives.
  if (host::terminate_requested()) end_program(255);
  if (g_break_check_off > 0 || !host::break_pending()) return;
  // Taken before the window opens, or the idle check inside its key loop would meet the same break
  // again and end the program.
  host::take_break();
  if (g_showing) {
    set_error_code(kUserAbortedByBreak);
    end_program(0);
  }
  show_program_stop("Ctrl-Break");
}

void install_break_check() {
  keyboard::set_idle_hook([] { check_break(); });
}

}  // namespace guild
