// Statement-level drawing: showing a value, blanking and scrolling an area, placing the
// cursor, and the values of screen strings read and written through the screen cells.
#pragma once

#include "runtime/values.h"
#include "screen/elements.h"

namespace guild::screen {

// Rows and columns are window-relative; 0 = omitted (the current area's).

// Shows a value (formatted by `picture` when given; a text as it is) keeping the colours on
// the screen unless a colour override is in force.
void show(const Value& value, int row = 0, int col = 0, const Picture* picture = nullptr);
// Blanks rows x cols; omitted rows/cols: the rest of the screen; all omitted: the whole screen.
void blank(int row = 0, int col = 0, int rows = 0, int cols = 0);
// Scrolls the characters of the area by `count` lines (negative: down; 0 or outside
// -25..25: one line up).
void scroll(int row, int col, int rows, int cols, int count);
// Places the normal cursor; with both omitted (0, 0) hides it.
void set_cursor(int row = 0, int col = 0);

// Screen strings, formatted screen values and menu items read and written through the
// screen (at the occurrence named by their repeat's index). `element` points into the
// elements of an open screen.
Value screen_value(const Element* element);
void set_screen_value(const Element* element, const Value& value);

// True when the cells are all blanks.
bool area_blank(int row, int col, int width, int height = 1);

}  // namespace guild::screen
