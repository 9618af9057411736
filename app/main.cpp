// The program: the command line decides between a job without the screen and the roster on
// the terminal.
#include "app/command_line.h"

int main(int argc, char** argv) {
  return guild::app::run_command_line(argc, argv);
}
