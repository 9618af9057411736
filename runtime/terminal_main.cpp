/*
 * Takes the terminal, lends it to video and keyboard for the length of one start() call, and hands
 * it back before returning or printing an error. The refusals come first, while the screen is
 * still untouched.
 */
#include "runtime/terminal_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "runtime/error.h"
#include "runtime/host/terminal.h"
#include "runtime/keyboard.h"
#include "runtime/startup.h"
#include "runtime/video.h"

namespace guild {
namespace {

// The pointers go first, so that neither layer keeps a terminal that is already closed.
void detach(host::Terminal& terminal) {
  keyboard::attach(nullptr);
  video::attach(nullptr);
  terminal.close();
}

}  // namespace

int run_on_terminal(int argc, char** argv, const char* main_procedure) {
  // Too many arguments: answered without a screen.
  if (const std::optional<int> done = preflight(argc, argv)) return *done;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("guild: standard input and output must be a terminal (an xterm-compatible one)\n",
               stderr);
    return 2;
  }
  host::Terminal terminal;
  std::string error;
  if (!terminal.open(&error)) {
    std::fprintf(stderr, "guild: %s\n", error.c_str());
    return 2;
  }
  // std::terminate() bypasses detach(), so the terminal is put back here before the message is
  // written.
  std::set_terminate([] {
    host::restore_terminal_now();
    std::fputs("guild: internal error, the program stopped\n", stderr);
    std::abort();
  });
  terminal.set_refused_handler([] { keyboard::bell(); });
  video::attach(&terminal);
  keyboard::attach(&terminal);
  int code = 255;
  try {
    code = start(argc, argv, main_procedure);
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  } catch (const std::exception& e) {
    // Detached first, so that the message appears on the ordinary screen.
    detach(terminal);
    std::fprintf(stderr, "guild: %s\n", e.what());
    return 255;
  }
  detach(terminal);
  return code;
}

}  // namespace guild
