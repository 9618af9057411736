#include "runtime/host/viewport.h"

#include <gtest/gtest.h>

#include <vector>

namespace guild::host {

void PrintTo(const Viewport& v, std::ostream* os) {
  *os << "{top " << v.top << " left " << v.left << ", " << v.rows << " x " << v.cols << " at "
      << v.screen_row << "," << v.screen_col << "}";
}

namespace {

constexpr CursorState kHidden{1, 1, CursorShape::kHidden};
constexpr Rect kWhole{1, 1, kRows, kCols};

Focus on(Rect area, Rect window = kWhole) {
  return {area, window};
}

TEST(ViewportTest, LargeEnoughTerminalsShowTheWholePictureCentred) {
  struct Case {
    int rows, cols;
    Viewport expected;
  };
  const std::vector<Case> table = {
      {25, 80, {0, 0, 25, 80, 0, 0}},
      {40, 120, {0, 0, 25, 80, 7, 20}},
      {26, 81, {0, 0, 25, 80, 0, 0}},
      {27, 83, {0, 0, 25, 80, 1, 1}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    EXPECT_EQ(follow_focus({}, c.rows, c.cols, on({22, 40, 1, 10}), kHidden), c.expected);
  }
}

// A view of 23 rows (tmux with its status line on an 80 x 24 window) following a bar down a
// 25-row window and back: it moves only when the bar (with two rows round it) would leave it,
// and then by the fewest rows.
TEST(ViewportTest, ShortViewFollowsTheAreaByTheFewestRows) {
  struct Step {
    int area_row;
    int expected_top;
  };
  const std::vector<Step> steps = {
      {5, 0},            // near the top: no move
      {21, 0},           // rows 19-23 in view
      {22, 1},           // rows 20-24 needed: one row down
      {24, 2},           // as far down as it goes: rows 3-25
      {25, 2}, {10, 2},  // in view: no move
      {4, 1},            // rows 2-6 needed: one row up
      {1, 0},
  };
  Viewport view;
  for (const Step& s : steps) {
    SCOPED_TRACE("area row " + std::to_string(s.area_row));
    view = follow_focus(view, 23, 80, on({s.area_row, 10, 1, 30}), kHidden);
    EXPECT_EQ(view.top, s.expected_top);
    EXPECT_EQ(view.rows, 23);
    EXPECT_EQ(view.screen_row, 0);
    EXPECT_EQ(view.cols, 80);
  }
}

TEST(ViewportTest, AWindowThatFitsIsShownWhole) {
  // A window of rows 12-20 in a view of 12 rows: all of it, moved as little as that takes.
  Viewport view = follow_focus({}, 12, 80, on({14, 20, 1, 10}, {12, 15, 9, 50}), kHidden);
  EXPECT_EQ(view.top, 8);  // rows 9-20: the window's last row at the bottom
  // A window too tall for the view: the area (and its margin) decides.
  view = follow_focus({}, 12, 80, on({3, 20, 1, 10}, {1, 1, 25, 80}), kHidden);
  EXPECT_EQ(view.top, 0);
}

TEST(ViewportTest, TheCursorIsKeptInViewToo) {
  const CursorState cursor{24, 70, CursorShape::kUnderline};
  const Viewport view = follow_focus({}, 23, 60, on({19, 11, 6, 35}), cursor);
  EXPECT_EQ(view.top, 2);    // rows 3-25
  EXPECT_EQ(view.left, 10);  // columns 11-70: the memo from 11 and the cursor, no margin left
  EXPECT_EQ(view.cols, 60);
}

TEST(ViewportTest, NarrowViewFollowsAcross) {
  Viewport view = follow_focus({}, 25, 40, on({5, 60, 1, 10}), kHidden);
  EXPECT_EQ(view.left, 31);  // columns 32-71 show 58-71 with a margin of 2
  EXPECT_EQ(view.rows, 25);
  EXPECT_EQ(view.screen_col, 0);
  view = follow_focus(view, 25, 40, on({5, 40, 1, 10}), kHidden);
  EXPECT_EQ(view.left, 31);  // columns 38-51 are in view: no move
}

// A browse on small terminals: the locator's cursor on row 4, the bar going down the table's
// rows 6-22, then back up. The bar is in view after every step; the locator line too whenever
// it fits in the view with the bar; and the view never moves while the bar is in view with
// its margin.
TEST(ViewportTest, TheBarStaysInViewOnEverySmallTerminal) {
  const CursorState locator{4, 40, CursorShape::kUnderline};
  struct Size {
    int rows, cols;
  };
  for (const Size size : {Size{10, 40}, Size{12, 50}, Size{15, 60}, Size{19, 70}, Size{23, 80}}) {
    SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
    std::vector<int> bar_rows;
    for (int r = 6; r <= 22; ++r) bar_rows.push_back(r);
    for (int r = 21; r >= 6; --r) bar_rows.push_back(r);
    Viewport view;
    for (const int bar : bar_rows) {
      SCOPED_TRACE("bar on row " + std::to_string(bar));
      view = follow_focus(view, size.rows, size.cols, on({bar, 2, 1, 78}), locator);
      EXPECT_EQ(view.rows, size.rows);
      EXPECT_EQ(view.cols, size.cols);
      const int first = view.top + 1, last = view.top + view.rows;
      EXPECT_LE(first, bar);
      EXPECT_GE(last, bar);
      if (bar - 4 + 1 <= size.rows) {
        EXPECT_LE(first, 4) << "the locator line fits but is not shown";
      }
    }
  }
}

// Which of the area, the cursor, the margin and the window a view too small for all of them
// keeps: the area always, then each that still fits, in that order.
TEST(ViewportTest, TheAreaComesFirstThenTheCursorTheMarginAndTheWindow) {
  struct Case {
    const char* what;
    Rect area, window;
    int cursor_row;  // 0: hidden
    int rows;        // of the terminal
    int expected_top;
  };
  const std::vector<Case> table = {
      // Bar on row 16, cursor on row 4: rows 4-16 do not fit in 10; the bar and two rows
      // round it do (rows 9-18).
      {"cursor too far", {16, 2, 1, 78}, kWhole, 4, 10, 8},
      // Bar on row 12: rows 4-12 fit, the margin with them does not (rows 3-12).
      {"cursor before the margin", {12, 2, 1, 78}, kWhole, 4, 10, 2},
      // A memo of six rows with the cursor on its last: all of it, with the margin.
      {"memo", {17, 10, 6, 35}, kWhole, 22, 10, 14},
      // An area taller than the view: its part with the cursor (rows 11-20, then 3-12).
      {"tall area, cursor near its end", {3, 1, 20, 10}, kWhole, 20, 10, 10},
      {"tall area, cursor at its start", {3, 1, 20, 10}, kWhole, 3, 10, 2},
      // No area: the cursor alone decides, with its margin.
      {"no area", {}, kWhole, 24, 10, 15},
      // A window of 8 rows round the area fits a view of 10 whole (rows 9-18).
      {"window fits", {14, 20, 1, 10}, {11, 15, 8, 50}, 0, 10, 8},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const CursorState cursor =
        c.cursor_row > 0 ? CursorState{c.cursor_row, 12, CursorShape::kUnderline} : kHidden;
    EXPECT_EQ(follow_focus({}, c.rows, 80, on(c.area, c.window), cursor).top, c.expected_top);
  }
}

TEST(ViewportTest, PictureCellsMapToTheTerminal) {
  const Viewport centred{0, 0, 25, 80, 7, 20};
  int r = 0, c = 0;
  ASSERT_TRUE(to_screen(centred, 1, 1, &r, &c));
  EXPECT_EQ(r, 8);
  EXPECT_EQ(c, 21);
  const Viewport cropped{2, 10, 23, 60, 0, 0};
  ASSERT_TRUE(to_screen(cropped, 3, 11, &r, &c));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 1);
  EXPECT_FALSE(to_screen(cropped, 2, 11, &r, &c));
  EXPECT_FALSE(to_screen(cropped, 3, 71, &r, &c));
  EXPECT_TRUE(to_screen(cropped, 25, 70, &r, &c));
}

}  // namespace
}  // namespace guild::host
