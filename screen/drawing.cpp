// Statement-level drawing: showing a value, blanking and scrolling an area, placing the
// cursor, the values of screen strings read and written through the cells, and the text
// primitives the screen layer writes with.
#include "screen/drawing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/picture.h"
#include "runtime/video.h"
#include "screen/screen_detail.h"

namespace guild::screen {

using namespace detail;

namespace {

// Absolute coordinates of a statement's window-relative row and column (0 = the current
// area's).
int abs_row(int row) {
  if (row == 0) return current_area().row;
  const OpenScreen* open = current_screen();
  // Window rows count from 1, hence the minus one: with the window's top at 5, row 3 lands on
  // screen row 7. Without an open screen the row is already absolute.
  return open ? open->top + row - 1 : row;
}
int abs_col(int col) {
  if (col == 0) return current_area().col;
  const OpenScreen* open = current_screen();
  return open ? open->left + col - 1 : col;
}

// A value as a statement shows it: through the picture when given, a text as it is.
std::string shown_text(const Value& value, const Picture* picture) {
  if (picture) return format_value(*picture, value);
  return value.kind == Value::Kind::kString ? value.text : to_text(value);
}

// Statements write in the colour override, or keep the colours on the screen without one.
void write_text(int row, int col, std::string_view text) {
  if (const auto over = colour_override()) {
    write_chars(row, col, text, *over, false);
  } else {
    write_chars(row, col, text, 0, true);
  }
}

}  // namespace

namespace detail {

void write_chars(int row, int col, std::string_view text, std::uint8_t attribute, bool keep) {
  // A count of 0 tells write_cells to run to a zero terminator, which a string_view need not have,
  // so empty text must stop here.
  if (text.empty()) return;
  video::write_cells(row, col, static_cast<int>(text.size()), attribute,
                     keep ? 0u : video::kUseAttribute,
                     reinterpret_cast<const std::uint8_t*>(text.data()));
}

// Cuts as well as fills: at width 5, "ab" gains three blanks and "abcdefg" becomes "abcde". A
// negative width leaves the text alone.
std::string pad(std::string text, int width) {
  if (width < 0) return text;
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

}  // namespace detail

void show(const Value& value, int row, int col, const Picture* picture) {
  const int r = abs_row(row), c = abs_col(col);
  const std::string text = shown_text(value, picture);
  write_text(r, c, text);
  // The shown text becomes the current area, so a later statement with row or column 0 starts
  // where this one did.
  set_current_area(r, c, 1, static_cast<int>(text.size()));
}

void blank(int row, int col, int rows, int cols) {
  const OpenScreen* open = current_screen();
  const int top = open ? open->top : 1, left = open ? open->left : 1;
  const int height = open ? open->rows : kRows, width = open ? open->cols : kCols;
  int r, c;
  // Only four zeros together mean the whole window; otherwise a zero row or column means the
  // current area's.
  if (row == 0 && col == 0 && rows == 0 && cols == 0) {
    r = top;
    c = left;
  } else {
    r = abs_row(row);
    c = abs_col(col);
  }
  // A size of 0 reaches to the window's edge: top 5, height 10 and r 8 give 7 rows, 8 to 14.
  const int h = rows > 0 ? rows : top + height - r;
  const int w = cols > 0 ? cols : left + width - c;
  const std::string blanks(static_cast<std::size_t>(std::max(0, w)), ' ');
  for (int i = 0; i < h; ++i) write_text(r + i, c, blanks);
}

void scroll(int row, int col, int rows, int cols, int count) {
  if (count == 0 || count < -25 || count > 25) count = 1;
  const int r = abs_row(row), c = abs_col(col);
  // The area is clipped to the 80 x 25 screen, not to the open window: 10 rows from row 20 become
  // 6.
  const int h = std::max(0, std::min(rows, kRows - r + 1));
  const int w = std::max(0, std::min(cols, kCols - c + 1));
  if (h == 0 || w == 0) return;
  // Source and target rows overlap, so every row is read before the first is written.
  std::vector<std::string> lines(static_cast<std::size_t>(h), std::string(w, ' '));
  for (int i = 0; i < h; ++i) {
    video::read_chars(r + i, c, w, reinterpret_cast<std::uint8_t*>(lines[i].data()));
  }
  const std::string blanks(static_cast<std::size_t>(w), ' ');
  for (int i = 0; i < h; ++i) {
    // With h 4 and count 1, rows 0 to 2 take rows 1 to 3 and row 3 is vacated; count -1 moves down
    // and vacates row 0.
    const int from = i + count;  // up: row i takes row i + count
    if (from < 0 || from >= h) {
      write_text(r + i, c, blanks);  // a vacated row
    } else {
      // Only characters move; each cell keeps its colour.
      write_chars(r + i, c, lines[static_cast<std::size_t>(from)], 0, true);
    }
  }
}

void set_cursor(int row, int col) {
  // Two zeros hide the cursor without moving it; a single zero still means the current area's
  // coordinate.
  if (row == 0 && col == 0) {
    video::set_cursor_shape(host::CursorShape::kHidden);
    return;
  }
  video::set_cursor(abs_row(row), abs_col(col));
  video::set_cursor_shape(host::CursorShape::kUnderline);
}

// The cells themselves hold the value, so this returns whatever stands on the screen at the
// element's current occurrence, trailing blanks included.
Value screen_value(const Element* element) {
  int index = -1;
  OpenScreen* open = owner_of(element, index);
  if (open == nullptr) return Value::of_text("");
  const int width = width_of(*open, index);
  const Position at = position_of(*open, index, occurrence_of(*open, index));
  std::string text(static_cast<std::size_t>(std::max(0, width)), ' ');
  video::read_chars(at.row, at.col, width, reinterpret_cast<std::uint8_t*>(text.data()));
  Value v = Value::of_text(text);
  v.picture = picture_of(*element);
  // With a text picture detached, a conversion to a number follows the no-picture rule.
  if (v.picture && v.picture->kind() == PictureKind::kText) v.picture = nullptr;
  return v;
}

// Padding to the full width wipes the rest of a longer old value. The element's stored colour is
// used, not the colour override.
void set_screen_value(const Element* element, const Value& value) {
  int index = -1;
  OpenScreen* open = owner_of(element, index);
  if (open == nullptr) return;
  const int width = width_of(*open, index);
  const Position at = position_of(*open, index, occurrence_of(*open, index));
  const std::string text = pad(shown_text(value, picture_of(*element)), width);
  write_chars(at.row, at.col, text, open->state[static_cast<std::size_t>(index)].colour, false);
}

// Looks at characters only, so a coloured blank counts as blank; an area without rows or columns
// gives true.
bool area_blank(int row, int col, int width, int height) {
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) {
      if (video::cell(r, c).ch != ' ') return false;
    }
  }
  return true;
}

}  // namespace guild::screen
