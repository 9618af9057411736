#include "files/file_halt.h"

#include <string>

#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/file.h"
#include "runtime/program_stop.h"

namespace guild::files {
namespace {
HaltHook g_halt_hook = nullptr;
}

void set_halt_hook(HaltHook hook) {
  g_halt_hook = hook;
}

[[noreturn]] void file_halt(const std::string& context, int code) {
  if (g_halt_hook != nullptr) g_halt_hook(context, code);
  guild::halt(context, code);
}

[[noreturn]] void halt_dos(const std::string& file_name, int dos_error) {
  int extended = dos_error;
  if (dos_error == host::kDosDiskFull) {
    // DOS saw a full disk as a short write: access denied, the extended error saying why.
    dos_error = kAccessDenied;
  } else if (dos_error == 32) {
    // Another program holds the file: DOS reports access denied with extended error 32.
    dos_error = 5;
    if (error_code() == 0) set_error_code(kSharingViolation);
  }
  set_dos_error(dos_error, extended);
  file_halt(file_name + " :" + std::to_string(extended), dos_error);
}

void check_break_while_waiting() {
  guild::check_break();
}

}  // namespace guild::files
