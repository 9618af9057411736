// The framed windows the roster opens over any screen to tell the operator about the other
// operators of a shared folder (a refused save, a held record, who is in, maintenance): lines
// of text centred on the screen, and a wait for one of the keys the window answers to. The
// screen, the cursor and the last key come back as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace guild::app {

struct InfoLine {
  std::string text;
  std::uint8_t attribute = 0;  // 0: the window's colour
};

struct InfoWindow {
  std::string title;
  std::span<const InfoLine> lines;
  // The keys that close the window (others sound the bell); empty: any key.
  std::span<const int> answers;
  // Called while no key comes (keyboard::get_key's poll): a code it returns closes the
  // window as that key would; may be empty.
  std::function<int()> poll;
  std::uint8_t attribute = 0x4F;
};

// Shows the window until an answer; returns it.
int show_info_window(const InfoWindow& window);

// The window's rectangle for `window` (rows and columns 1-based), for tests.
struct InfoRect {
  int row, col, height, width;
};
InfoRect info_window_rect(const InfoWindow& window);

}  // namespace guild::app
