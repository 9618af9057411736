// How the file layer halts: a damaged file or a failing host call after a file was opened
// ends the program with a code and the file's name as context.
//
// Everything goes through file_halt(), which hands over to the run-time's halt window. Tests
// install a hook that throws instead, so that the code and the context can be checked.
#pragma once

#include <string>

namespace guild::files {

// Halts with `code` and `context` (the full name of the file concerned, or an operation's
// own text such as "ERROR IN OPEN").
[[noreturn]] void file_halt(const std::string& context, int code);

// Halts for a failing host call on an open file: the code is the DOS error number, the
// context the file's name followed by " :" and the extended error number. The extended
// error 32 (another program holds the file) is reported as DOS error 5 with extended 32,
// and sets the error code 64 before the halt.
[[noreturn]] void halt_dos(const std::string& file_name, int dos_error);

// Tests: when set, file_halt() calls this instead of the halt window. It must not return
// (it throws); if it does, the program ends as after a halt.
using HaltHook = void (*)(const std::string& context, int code);
void set_halt_hook(HaltHook hook);

// Called between the attempts of a wait (the locked-header wait): honours Ctrl-Break.
void check_break_while_waiting();

}  // namespace guild::files
