#include "runtime/host/viewport.h"

#include <algorithm>

namespace guild::host {
namespace {

struct Span {
  int first = 0, last = -1;  // 0-based, inclusive; empty when last < first
  bool empty() const { return last < first; }
  int size() const { return last - first + 1; }
};

Span join(Span a, Span b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

Span clip(Span s, int size) {
  return {std::max(0, s.first), std::min(size - 1, s.last)};
}

// The first shown line, moved from `start` by as little as keeps `span` in a view of `shown`
// lines (the start of the span when it does not fit).
int keep_in_view(int start, Span span, int shown) {
  if (span.empty()) return start;
  if (span.size() > shown) return span.first;
  if (span.first < start) return span.first;
  if (span.last >= start + shown) return span.last - shown + 1;
  return start;
}

struct Axis {
  int first = 0, shown = 0, offset = 0;
};

// The lines of `area` a view of `shown` lines keeps when the area is taller than that: the
// part with the cursor, moved from `start` as little as that takes.
Span part_in_view(int start, Span area, Span cursor, int shown) {
  int first = std::clamp(start, area.first, area.last - shown + 1);
  if (!cursor.empty() && cursor.first >= area.first && cursor.last <= area.last) {
    first = keep_in_view(first, cursor, shown);
  }
  return {first, first + shown - 1};
}

// One direction: `picture` lines on a terminal of `terminal` lines.
//
// What must be seen comes first: the area in use (the bar, the field; when it is taller than
// the view, its part with the cursor). Then, each where it fits with all before it that fit:
// the cursor (a browse's locator line while the bar moves in the table), a margin round the area
// as wide as the part of the picture that does not fit (at most 2, so the lines round a table
// or form, such as a key legend or a title, come into view as the area nears them and every
// line can be reached), and the window as a whole. The view moves by the fewest lines that
// bring the largest of these that fits into view.
Axis place(int previous_first, int terminal, int picture, Span area, Span cursor, Span window) {
  if (terminal >= picture) return {0, picture, (terminal - picture) / 2};
  area = clip(area, picture);
  cursor = clip(cursor, picture);
  window = clip(window, picture);
  const int start = std::clamp(previous_first, 0, picture - terminal);
  Span must = area.empty() ? cursor : area;
  if (must.size() > terminal) must = part_in_view(start, must, cursor, terminal);
  const int margin = std::min(picture - terminal, 2);
  Span shown = must;
  const auto widen = [&](Span wider) {
    wider = clip(wider, picture);
    if (wider.size() <= terminal) shown = wider;
  };
  widen(join(shown, cursor));
  if (!must.empty()) widen(join(shown, {must.first - margin, must.last + margin}));
  widen(join(shown, window));
  return {std::clamp(keep_in_view(start, shown, terminal), 0, picture - terminal), terminal, 0};
}

// A rectangle's lines; a field of no width (a stop) still has its place.
Span rows_of(const Rect& r) {
  return r.height > 0 ? Span{r.row - 1, r.row + r.height - 2} : Span{};
}
Span cols_of(const Rect& r) {
  return r.height > 0 ? Span{r.col - 1, r.col + std::max(r.width, 1) - 2} : Span{};
}

}  // namespace

Viewport follow_focus(const Viewport& previous, int term_rows, int term_cols, const Focus& focus,
                      const CursorState& cursor) {
  Span cursor_rows, cursor_cols;
  if (cursor.shape != CursorShape::kHidden && cursor.row >= 1 && cursor.row <= kRows &&
      cursor.col >= 1 && cursor.col <= kCols) {
    cursor_rows = {cursor.row - 1, cursor.row - 1};
    cursor_cols = {cursor.col - 1, cursor.col - 1};
  }
  const Axis v = place(previous.top, term_rows, kRows, rows_of(focus.area), cursor_rows,
                       rows_of(focus.window));
  const Axis h = place(previous.left, term_cols, kCols, cols_of(focus.area), cursor_cols,
                       cols_of(focus.window));
  return {v.first, h.first, v.shown, h.shown, v.offset, h.offset};
}

bool to_screen(const Viewport& view, int row, int col, int* screen_row, int* screen_col) {
  const int r = row - 1 - view.top, c = col - 1 - view.left;
  if (r < 0 || r >= view.rows || c < 0 || c >= view.cols) return false;
  *screen_row = view.screen_row + r + 1;
  *screen_col = view.screen_col + c + 1;
  return true;
}

}  // namespace guild::host
