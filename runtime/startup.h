// Start-up: the command line, the nine start-up options and their effects, and the start-up
// sequence that runs the main procedure and ends the program through the shutdown steps.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/settings.h"
#include "runtime/version.h"

namespace guild {

// The command line as the program has always seen it: at most 127 characters, at most 18
// arguments.
inline constexpr std::size_t kCommandTailLength = 127;
inline constexpr std::size_t kMaxArguments = 18;
inline constexpr std::size_t kOptionValueLength = 78;
inline constexpr std::string_view kTooManyArgumentsMessage =
    "\r\nToo many arguments on the command line!\r\n";

// The option letters in slot order.
inline constexpr std::string_view kOptionLetters = "XVBELSMCF";
enum OptionSlot : int { kOptX, kOptV, kOptB, kOptE, kOptL, kOptS, kOptM, kOptC, kOptF };
// Empty: not given; one blank: given without a value; otherwise the value.
using OptionSlots = std::array<std::string, 9>;

// The text the arguments are split from: argv[1..] joined by blanks, an element holding a
// blank or a tab (one the shell kept together) in double quotes; cut to 127 characters.
std::string command_tail(int argc, const char* const* argv);
// Splits a command tail: control characters count as blanks, blanks separate, a comma ends
// the current argument and is an empty argument of its own, a double quote starts an
// argument running to the next double quote (quotes dropped). Returns every argument found.
std::vector<std::string> split_arguments(std::string_view tail);
// Fills the slots from the arguments: /letters, letter=value (cut to 78), then the other
// arguments in order into the slots no option filled. False (slots untouched) when there are
// more than 18 arguments.
bool parse_command_line(std::string_view tail, OptionSlots& slots);
bool assign_option_slots(const std::vector<std::string>& arguments, OptionSlots& slots);

// What the options mean for the run-time (runtime/settings.h).
StartupSettings settings_from(const OptionSlots& slots);
// Blank delay of a V value: 0 off, minutes x 1092 up to 60, 65520 above.
long blank_delay_from(std::string_view value);

// Stores the slots and their settings and hands them to the keyboard (blank delay, sound).
void apply_startup_options(const OptionSlots& slots);
const OptionSlots& option_slots();
// Keeps the settings and hands them to the keyboard (blank delay, sound, Num Lock) and the
// value layer (floating-point errors). For tests and for layers that change a setting at
// run time.
void set_startup_settings(const StartupSettings& settings);

// What main() checks before it takes over the terminal: a command line with too many
// arguments (the message, exit code 255). nullopt when the program is to start. The long
// options (--help, --version and the jobs) are the application's command line's.
std::optional<int> preflight(int argc, const char* const* argv);

// The start-up sequence: options file, shutdown registered, command line, run-time state
// reset, the main procedure called through the procedure table. Catches the end of the
// program on every path, runs the shutdown steps once and returns the exit code (0 when the
// main procedure returns).
int start(int argc, const char* const* argv, const char* main_procedure);

// Resets the run-time state as start() does before it calls the main procedure: error code
// 0, last key 0, no activation record, no halt, the dump file in the current folder, the
// break check as the keyboard's idle routine.
void reset_runtime_state();

}  // namespace guild
