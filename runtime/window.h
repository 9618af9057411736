// Drawing of the run-time's own framed windows (program stop, halt, critical error) and the
// save and restore of what lies beneath them.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/video.h"

namespace guild::window {

// The colours of the error windows: bright white on red, the answer letters in yellow.
constexpr std::uint8_t kErrorAttribute = 0x4F;
constexpr std::uint8_t kHighlightAttribute = 0x4E;
// The shadow cells keep their characters and become dark grey on black.
constexpr std::uint8_t kShadowAttribute = 0x08;

// A double-line frame with a blank interior; `title`, when not empty, centred on the top
// border. Rows and columns are 1-based, as everywhere on the screen. The frame becomes the
// focus (video::set_focus).
void draw_frame(int row, int col, int height, int width, std::uint8_t attribute,
                std::string_view title = {});
// Blanks a rectangle in one attribute.
void fill(int row, int col, int height, int width, std::uint8_t attribute);
// Gives a rectangle one attribute and leaves its characters.
void paint(int row, int col, int height, int width, std::uint8_t attribute);

// The whole screen, the cursor and the focus, put back by restore().
class SavedScreen {
 public:
  SavedScreen();
  void restore() const;
  const host::CellGrid& cells() const { return cells_; }

 private:
  host::CellGrid cells_;
  int row_;
  int col_;
  video::CursorShape shape_;
  host::Focus focus_;
};

}  // namespace guild::window
