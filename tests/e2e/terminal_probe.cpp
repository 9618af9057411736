// A small program on the same terminal layer as the roster, for the end-to-end scenarios:
// it shows a title and a box, prints the code of every key on row 2 and appends it to
// keys.log. q ends normally, h halts, x ends with code 7, b rings the bell.
//
// Built by terminal_e2e.sh against the libraries of the build folder:
//   g++ -std=c++20 -I<source> tests/e2e/terminal_probe.cpp <build>/libguild_runtime.a
//       <build>/libguild_host.a -o terminal_probe
#include <cstdio>
#include <string>

#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/procedures.h"
#include "runtime/terminal_main.h"
#include "runtime/video.h"

namespace {

void PROBE() {
  using namespace guild;
  video::write_text(1, 1, "PROBE READY", 0x1F);
  const std::uint8_t box[] = {0xC9, 0xCD, 0xCD, 0xBB, 0xB0, 0xB1, 0xB2, 0xDB, 0x82, 0};
  video::write_cells(3, 1, 0, 0x4E, video::kUseAttribute, box);
  video::set_cursor(2, 1);
  for (;;) {
    const int k = keyboard::get_key();
    const std::string line = "KEY " + std::to_string(k) + "          ";
    video::write_text(2, 1, line, 0x07);
    if (std::FILE* f = std::fopen("keys.log", "a")) {
      std::fprintf(f, "%d\n", k);
      std::fclose(f);
    }
    if (k == 'q') return;
    if (k == 'h') halt("PROBE", kRunTimeHalt);
    if (k == 'x') end_program(7);
    if (k == 'b') keyboard::bell();
  }
}

GUILD_PROCEDURE("PROBE", PROBE);

}  // namespace

int main(int argc, char** argv) {
  return guild::run_on_terminal(argc, argv, "PROBE");
}
