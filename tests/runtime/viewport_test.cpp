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
