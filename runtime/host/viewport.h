// Which part of the 80 x 25 picture a terminal of another size shows, and where.
//
// Larger in a direction: the whole picture, centred, the rest blank. Smaller: as much as
// fits, placed so that the area in use (a bar, a field) is always in view, and with it, as
// far as they fit, the cursor, a line or two round the area and the window around it; when
// they move out of view the view moves by the fewest rows (or columns) that bring them back,
// so a form or menu does not jump about while one works in it. The renderer only offsets and
// crops by the result.
#pragma once

#include "runtime/host/console.h"

namespace guild::host {

struct Viewport {
  int top = 0, left = 0;               // first picture row and column shown (0-based)
  int rows = kRows, cols = kCols;      // how many are shown
  int screen_row = 0, screen_col = 0;  // terminal row and column of the first one (0-based)
  bool operator==(const Viewport&) const = default;
};

// The smallest terminal the view serves; below it the size screen is shown.
constexpr int kMinViewRows = 10;
constexpr int kMinViewCols = 40;

// The view for a terminal of term_rows x term_cols, moved from `previous` as little as the
// focus and the cursor need.
Viewport follow_focus(const Viewport& previous, int term_rows, int term_cols, const Focus& focus,
                      const CursorState& cursor);

// The terminal position (1-based) of a picture cell, or false when it is out of view.
bool to_screen(const Viewport& view, int row, int col, int* screen_row, int* screen_col);

}  // namespace guild::host
