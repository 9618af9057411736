// What main() does around the run-time: refuse to run without a terminal, take the real
// terminal, attach it to video and keyboard, run the start-up sequence with the given main
// procedure, and give the terminal back on every path.
#pragma once

namespace guild {

// Returns the exit code: the program's, 2 when there is no terminal to run on.
int run_on_terminal(int argc, char** argv, const char* main_procedure);

}  // namespace guild
