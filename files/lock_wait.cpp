#include "files/lock_wait.h"

namespace guild::files {
namespace {
LockWait g_wait;
std::string g_header_locked;
}  // namespace

const std::string& header_locked_file() {
  return g_header_locked;
}

void note_header_lock(const std::string& file_name) {
  g_header_locked = file_name;
}

void set_lock_wait(const LockWait& wait) {
  g_wait = wait;
}

const LockWait& lock_wait() {
  return g_wait;
}

}  // namespace guild::files

namespace guild::files {

std::string header_lock_reason() {
  return "its header says another program has it locked (a program that ended without closing "
         "it leaves it so)";
}

}  // namespace guild::files
