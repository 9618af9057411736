// The program-stop window: a running program stops on request (STOP) or on the operator's
// Ctrl-Break, and the operator either goes on (Enter) or ends the program (Esc).
#pragma once

#include <string>
#include <string_view>

namespace guild {

// STOP without a message: the window shows "NO REASON GIVEN".
void stop();
// STOP with a message: shown between apostrophes when shorter than 252 characters.
void stop(std::string_view message);
// The window itself, showing `text` as the message line. Returns when the operator presses
// Enter or Ctrl-Enter (screen, cursor and last key as before); Esc, Ctrl-Esc or Ctrl-Q end
// the program with exit code 0; a Ctrl-Break while it is up ends it with error code 70 and
// exit code 0. With the C start-up option it returns at once.
void show_program_stop(std::string_view text);
bool program_stop_showing();

// The message line: cut to 46 characters, leading blanks moved to the end, trailing blanks,
// tabs, carriage returns, line feeds and backspaces removed.
std::string stop_message_line(std::string_view text);

// Called at every decision point and while waiting for keys: keeps the terminal live
// (long_work::keep_live); a terminate request (SIGTERM, SIGHUP) ends the program with exit
// code 255; a Ctrl-Break since the last check opens the program-stop window with
// "Ctrl-Break" (or, while it is up, ends the program).
void check_break();
// Makes check_break the keyboard's idle routine.
void install_break_check();

// While one of these lives, check_break leaves a Ctrl-Break pending (the critical-error and
// halt windows switch the break check off).
class BreakCheckOff {
 public:
  BreakCheckOff();
  ~BreakCheckOff();
  BreakCheckOff(const BreakCheckOff&) = delete;
  BreakCheckOff& operator=(const BreakCheckOff&) = delete;
};
bool break_check_on();
// Back to the start state: no window up, the break check on.
void reset_program_stop();

}  // namespace guild
