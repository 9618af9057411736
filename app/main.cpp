// The program: the roster's main procedure on the real terminal.
#include "runtime/terminal_main.h"

int main(int argc, char** argv) {
  return guild::run_on_terminal(argc, argv, "GUILD");
}
