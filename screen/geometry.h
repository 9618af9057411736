// Geometry of the open screen: the current area, where an element stands at each occurrence
// of its repeat, how wide it is, and the place and size of a field as statements ask for it.
#pragma once

#include "screen/screen_stack.h"

namespace guild::screen {

struct Area {
  int row = 1, col = 1, height = 1, width = 1;  // screen coordinates
};
Area current_area();
void set_current_area(int row, int col, int height, int width);

// Occurrence count and the occurrence named by the repeat's index variable (1 when outside a
// repeat, or the index is 0 or beyond the count).
int occurrences(const OpenScreen& open, int element);
int occurrence_of(const OpenScreen& open, int element);
// Screen coordinates of an element at an occurrence (1-based).
struct Position {
  int row = 1, col = 1;
};
Position position_of(const OpenScreen& open, int element, int occurrence);
// Display width of a field, screen string or value (for an entry field with a text picture
// at most the variable's length; a field without a picture has width 0).
int width_of(const OpenScreen& open, int element);

// Window-relative position and size of a field; field 0 (or without an open screen): the
// screen's own.
int field_row(int field);
int field_col(int field);
int field_rows(int field = 0);
int field_cols(int field = 0);

}  // namespace guild::screen
