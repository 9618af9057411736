// Geometry of the open screen: the current area (and the focus a small terminal keeps in
// view), where a window opens, where an element stands at each occurrence of its repeat, how
// wide it is, and the place and size of a field as statements ask for it.
#include "screen/geometry.h"

#include "runtime/picture.h"
#include "runtime/video.h"
#include "screen/field_edit.h"
#include "screen/screen_detail.h"

namespace guild::screen {

using namespace detail;

namespace {

// Shared by the functions below: set_current_area changes it, publish_focus hands it to the video
// layer and window_origin places a new window beside it.
Area g_area{1, 1, 1, 1};

}  // namespace

namespace detail {

// A small terminal keeps the area in use and the top window in view.
void publish_focus() {
  host::Focus focus;
  focus.area = {g_area.row, g_area.col, g_area.height, g_area.width};
  if (const OpenScreen* top = current_screen()) {
    focus.window = {top->top, top->left, top->rows, top->cols};
  } else {
    focus.window = {1, 1, kRows, kCols};
  }
  // An area left over from the screen beneath, until the new one sets its own.
  const host::Rect& a = focus.area;
  const host::Rect& w = focus.window;
  // Edges that only touch do not overlap: a window at row 5 with height 10 ends at row 14, so an
  // area starting at row 15 is outside and is cleared.
  if (a.row + a.height <= w.row || a.row >= w.row + w.height || a.col + a.width <= w.col ||
      a.col >= w.col + w.width) {
    focus.area = {};
  }
  video::set_focus(focus);
}

Position window_origin(const Screen& screen, int rows, int cols) {
  int top, left;
  // The window goes next to the current area by default. A top or left variable replaces that
  // coordinate and sets w to 0, so with only top given the window is placed from the area's own
  // column, not after its width.
  int r = g_area.row, c = g_area.col, w = g_area.width;
  if (screen.top) {
    // One less, because a window that fits is placed at r + 1: a top of 5 gives r = 4 and the
    // window opens at row 5.
    r = static_cast<int>(to_long(load(*screen.top))) - 1;
    w = 0;
  }
  if (screen.left) {
    c = static_cast<int>(to_long(load(*screen.left)));
    w = 0;
  }
  // Below r if it fits, else above, else centred. On 25 rows, a window of 5 opens at row 11 for r
  // = 10 and covers rows 18 to 22 for r = 23; one of 20 at r = 12 fits neither side and opens at
  // row 3.
  if (kRows - r >= rows) {
    top = r + 1;
  } else if (r - 1 < rows) {
    top = (kRows - rows) / 2 + 1;
  } else {
    top = r - rows;
  }
  c = clamp(c, 1, kCols);
  // 81 - c - w counts the columns from c + w to 80. With c = 70, w = 5 and cols = 30 only 6 are
  // free, so the window ends in column 70 and starts at 41.
  if (81 - c - w >= cols) {
    left = c + w;
  } else if (c < cols) {
    left = (kCols - cols) / 2 + 1;
  } else {
    left = c - cols + 1;
  }
  top = clamp(top, 1, kRows - rows + 1);
  left = clamp(left, 1, kCols - cols + 1);
  return {top, left};
}

}  // namespace detail

Area current_area() {
  return g_area;
}

void set_current_area(int row, int col, int height, int width) {
  g_area.row = clamp(row, 1, kRows);
  g_area.col = clamp(col, 1, kCols);
  // Relies on row and column being clamped first: on 25 rows, row 24 with height 5 becomes height
  // 2. A height or width of 0 is kept.
  g_area.height = clamp(height, 0, kRows - g_area.row + 1);
  g_area.width = clamp(width, 0, kCols - g_area.col + 1);
  publish_focus();
}

int occurrences(const OpenScreen& open, int element) {
  const int r = open.state[static_cast<std::size_t>(element)].repeat;
  if (r < 0) return 1;
  const auto& rep = std::get<Repeat>(open.element(r));
  return std::max(1, rep.rows * rep.cols);
}

int occurrence_of(const OpenScreen& open, int element) {
  const int r = open.state[static_cast<std::size_t>(element)].repeat;
  if (r < 0) return 1;
  const auto& rep = std::get<Repeat>(open.element(r));
  if (rep.index == nullptr) return 1;
  const std::int32_t i = to_long(load(*rep.index));
  const int count = std::max(1, rep.rows * rep.cols);
  // The index variable is read on each call. The result stays within the count, so callers can use
  // it minus 1 as an index into a field's saved copies.
  return i < 1 || i > count ? 1 : static_cast<int>(i);
}

Position position_of(const OpenScreen& open, int element, int occurrence) {
  const Element& e = open.element(element);
  int row = open.top + row_of(e) - 1;
  int col = open.left + col_of(e) - 1;
  const int r = open.state[static_cast<std::size_t>(element)].repeat;
  if (r >= 0) {
    const auto& rep = std::get<Repeat>(open.element(r));
    const int down = std::max<int>(1, rep.rows);
    const int count = std::max(1, rep.rows * rep.cols);
    const int i = occurrence < 1 || occurrence > count ? 1 : occurrence;
    // Occurrences run down a column before moving right: with 4 rows, row_step 1 and col_step 20,
    // occurrence 6 stands 1 row below and 20 columns right of the first.
    row += rep.row_step * ((i - 1) % down);
    col += rep.col_step * ((i - 1) / down);
  }
  return {row, col};
}

int width_of(const OpenScreen& open, int element) {
  const Element& e = open.element(element);
  return std::visit(Overload{
                        [](const ConstantText& x) { return static_cast<int>(x.text.size()); },
                        [](const ScreenString& x) { return static_cast<int>(x.length); },
                        [&](const MenuItem&) { return item_width(e); },
                        [](const FormattedValue& x) { return x.picture ? x.picture->length : 0; },
                        [&](const FormattedItem&) { return item_width(e); },
                        [](const Paint& x) { return static_cast<int>(x.cols); },
                        [](const Repeat&) { return 0; },
                        [](const EntryField& x) {
                          if (x.picture == nullptr) return 0;
                          int w = x.picture->length;
                          if (x.picture->kind() == PictureKind::kText && x.variable) {
                            const int n = string_length(*x.variable);
                            if (n >= 0) w = std::min(w, n);
                          }
                          return w;
                        },
                        [](const Menu& x) { return x.picture ? x.picture->length : 0; },
                        [](const PausePrompt& x) { return static_cast<int>(x.prompt.size()); },
                        [](const PointBar& x) { return static_cast<int>(x.width); },
                        [](const TextField& x) { return static_cast<int>(x.cols); },
                    },
                    e);
}

namespace {

// The field a statement names on the open screen; nullptr for field 0 or one beyond the fields.
const FieldRecord* named_field(OpenScreen& open, int field) {
  // Zero is tested before resolve, which would turn it into the field last returned; here it
  // stands for the screen itself.
  return field == 0 ? nullptr : open.field(resolve(open, field));
}

}  // namespace

// The row as the element gives it, without the window's origin or the steps of a repeat;
// position_of adds both.
int field_row(int field) {
  OpenScreen* open = current_screen();
  const FieldRecord* f = open ? named_field(*open, field) : nullptr;
  return f ? row_of(open->element(f->element)) : 1;
}

int field_col(int field) {
  OpenScreen* open = current_screen();
  const FieldRecord* f = open ? named_field(*open, field) : nullptr;
  return f ? col_of(open->element(f->element)) : 1;
}

int field_rows(int field) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return kRows;
  const FieldRecord* f = named_field(*open, field);
  if (f == nullptr) return open->rows;
  const Element& e = open->element(f->element);
  if (const auto* tf = std::get_if<TextField>(&e)) return tf->rows;
  if (const auto* pb = std::get_if<PointBar>(&e)) return pb->height;
  return 1;
}

int field_cols(int field) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return kCols;
  const FieldRecord* f = named_field(*open, field);
  if (f == nullptr) return open->cols;
  return width_of(*open, f->element);
}

}  // namespace guild::screen
