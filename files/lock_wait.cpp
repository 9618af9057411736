/*
 * Holds the process-wide wait settings and the name last noted as header-locked, and paints the
 * waiting message; the getters return references, so a held one sees later changes.
 */
#include "files/lock_wait.h"

#include <algorithm>

#include "runtime/long_work.h"
#include "runtime/video.h"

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

void show_waiting(const std::string& file_name, const std::string& why) {
  constexpr int kRow = 25;
  constexpr std::size_t kWidth = 80;
  std::string text = "WAITING FOR " + file_name + ": " + why;
  // Without a '/' rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  if (text.size() > kWidth) {
    text = "WAITING FOR " + file_name.substr(file_name.rfind('/') + 1) + ": " + why;
  }
  // The cut to 80 keeps the subtraction below from wrapping; a text of 30 gets 25 blanks on its
  // left.
  text.resize(std::min(text.size(), kWidth));
  const std::size_t left = (kWidth - text.size()) / 2;
  text = std::string(left, ' ') + text;
  text.resize(kWidth, ' ');
  video::write_text(kRow, 1, text, 0x70);
  long_work::show_now();
}

}  // namespace guild::files

namespace guild::files {

std::string header_lock_reason() {
  return "its header says another program has it locked (a program that ended without closing "
         "it leaves it so)";
}

}  // namespace guild::files
