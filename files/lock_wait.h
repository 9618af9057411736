// How OPEN waits for a data file whose header says another program has it locked (the lock
// word, or attribute 01h: what a program that died holding the file leaves too). The roster
// waits as long as it takes, a second at a time, saying so on the bottom row; a job run
// without the screen says on standard error what it waits for, gives up after a stated time,
// and stops at once when asked to.
#pragma once

#include <string>

namespace guild::files {

struct LockWait {
  // Seconds before OPEN gives up with kFileLocked; negative: never.
  int give_up_after_seconds = -1;
  // Called once when the wait begins, instead of the bottom row; null: the bottom row.
  void (*on_wait)(const std::string& file_name, int seconds) = nullptr;
  // Asked between the attempts: true ends the wait with kUserAbortedByBreak.
  bool (*stop_requested)() = nullptr;
};

void set_lock_wait(const LockWait& wait);
const LockWait& lock_wait();

// The bottom row while the roster waits for a file: "WAITING FOR <name>: <why>", centred
// (the name cut to its last part when the row would overflow).
void show_waiting(const std::string& file_name, const std::string& why);

// The data file whose header lock the last OPEN met ("" when it met none), so that a refusal
// can say why.
const std::string& header_locked_file();
void note_header_lock(const std::string& file_name);
// Why such a file is refused, in plain words: "its header says another program has it
// locked (...)".
std::string header_lock_reason();

}  // namespace guild::files
