// The program: plugs the real terminal into the run-time and runs the roster.
#include <cstdio>

int main() {
  std::fputs("guild: not built yet\n", stderr);
  return 1;
}
