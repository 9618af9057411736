// Screen structures: window placement, colours and selection colours, constant texts, the
// areas saved beneath windows, repeats, field-range operations and statement drawing.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pictures.h"
#include "runtime/picture.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using namespace std::string_view_literals;
using testing::LongVar;
using testing::StringVar;

// Opens windows on an in-memory display and checks the characters and attributes that end up in
// video memory. A typical test builds an array of elements and a Screen that refers to it, places
// the window through position variables or the current area, opens it and reads cells back by
// absolute row and column. Element positions count from 1 inside the window, so element (r, c) of
// a window at (t, l) lands on (t + r - 1, l + c - 1). Colours are worked out at open and kept in
// the open screen's state, which runs parallel to the element array. Field tests share one window
// whose variables are filled but not yet drawn.
class ScreenStructures : public testing::ScreenTest {};

// --- Window placement ----------------------------------------------------------------------

struct PlacementCase {
  const char* name;
  Area area;  // the current area before opening
  int rows, cols;
  int top_value, left_value;  // 0: no position symbol
  // The expected corner is in absolute screen coordinates, counted from 1.
  int want_top, want_left;
};

// The expected corners follow from the anchor. For the first case the window ends on row 14 + 6 -
// 1 = 19, just above row 20, and on column 24 + 37 - 1 = 60. For the third, the top is 3 + 1 = 4
// and the left is 5 + 10 = 15. Centring is (25 - rows) / 2 + 1 and (80 - cols) / 2 + 1 in whole
// numbers, so 20 by 75 gives 3 and 3.
TEST_F(ScreenStructures, WindowPlacement) {
  const PlacementCase cases[] = {
      // Above the anchor and ending at its column.
      {"above and left", {20, 60, 1, 10}, 6, 37, 0, 0, 14, 24},
      // Position symbols 1 and 1 with 25 rows: the top-left corner.
      {"given 1,1 full height", {12, 40, 1, 5}, 25, 78, 1, 1, 1, 1},
      // Room below and to the right of the anchor.
      {"below and right", {3, 5, 1, 10}, 5, 20, 0, 0, 4, 15},
      // Neither above nor below fits: centred in both directions.
      {"centred", {12, 70, 1, 5}, 20, 75, 0, 0, 3, 3},
      // A given row v acts as an anchor row of v - 1; the column comes from the area with no
      // width.
      {"given row only", {5, 30, 1, 10}, 5, 10, 10, 0, 10, 30},
      // Taller than the room below an anchor near the top: centred; 25 rows start at row 1.
      {"full height from a menu item", {6, 36, 1, 12}, 25, 70, 0, 0, 1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no open window and a fresh screen; otherwise the previous window's
    // colour could still stand in the cells that are expected to be 07h.
    reset_screens();
    video::init_video();
    LongVar top(c.top_value), left(c.left_value);
    Screen s;
    s.rows = static_cast<std::uint8_t>(c.rows);
    s.cols = static_cast<std::uint8_t>(c.cols);
    s.colour = 0x1F;
    // The position symbol is attached just for a non-zero value. Left unset, it makes open_screen
    // work out that coordinate from the current area.
    if (c.top_value) s.top = &top.var;
    if (c.left_value) s.left = &left.var;
    set_current_area(c.area.row, c.area.col, c.area.height, c.area.width);
    open_screen(s);
    // Stops here if nothing was opened, because the next lines go through the pointer.
    ASSERT_NE(current_screen(), nullptr);
    EXPECT_EQ(current_screen()->top, c.want_top);
    EXPECT_EQ(current_screen()->left, c.want_left);
    // The window's area is cleared in its colour, and nothing outside it.
    EXPECT_EQ(attr_at(c.want_top, c.want_left), 0x1F);
    // The opposite corner is inclusive, hence the - 1: 6 rows from row 14 end on row 19.
    EXPECT_EQ(attr_at(c.want_top + c.rows - 1, c.want_left + c.cols - 1), 0x1F);
    // A window in column 1 has no cell to its left, so the neighbour is checked just when there is
    // one.
    if (c.want_left > 1) {
      EXPECT_EQ(attr_at(c.want_top, c.want_left - 1), 0x07);
    }
    // The first row below the window must still be on the screen. A window of 25 rows starting at
    // row 1 would give row 26, so the check is skipped.
    if (c.want_top + c.rows <= 25) {
      EXPECT_EQ(attr_at(c.want_top + c.rows, c.want_left), 0x07);
    }
  }
}

// The window's own corner is element position (1, 1), so position (2, 3) in a window at (5, 10) is
// row 5 + 2 - 1 = 6 and column 10 + 3 - 1 = 12.
TEST_F(ScreenStructures, ElementsArePlacedRelativeToTheWindow) {
  const Element els[] = {ConstantText{0, 0x1E, 2, 3, "Hi"}};
  LongVar top(5), left(10);
  Screen s{
      .colour = 0x1F, .rows = 4, .cols = 20, .top = &top.var, .left = &left.var, .elements = els};
  open_screen(s);
  EXPECT_EQ(text_at(6, 12, 2), "Hi");
  EXPECT_EQ(attr_at(6, 12), 0x1E);
}

// --- Colours --------------------------------------------------------------------------------

TEST_F(ScreenStructures, EffectiveColoursFromFlags) {
  StringVar<5> v;
  // An attribute byte holds blink in bit 7, background in bits 4 to 6, intensity in bit 3 and
  // foreground in bits 0 to 2. Reversing swaps the two three-bit colours and leaves the other bits
  // in place: 9Ah has background 1 and foreground 2, and becomes A9h with blink and intensity
  // still set.
  const Element els[] = {
      ConstantText{0, 0x12, 1, 1, "a"},                      // as given
      ConstantText{kReverse, 0x12, 1, 2, "b"},               // foreground and background swapped
      ConstantText{kIntensity, 0x12, 1, 3, "c"},             // intensity bit
      ConstantText{kBlink, 0x12, 1, 4, "d"},                 // blink bit
      ConstantText{kReverse | kIntensity, 0x9A, 1, 5, "e"},  // blink and intensity stay
  };
  Screen s{.colour = 0x07, .rows = 3, .cols = 10, .elements = els};
  set_current_area(1, 1, 0, 0);
  open_screen(s);
  const OpenScreen& open = *current_screen();
  EXPECT_EQ(open.state[0].colour, 0x12);
  EXPECT_EQ(open.state[1].colour, 0x21);
  EXPECT_EQ(open.state[2].colour, 0x1A);
  EXPECT_EQ(open.state[3].colour, 0x92);
  EXPECT_EQ(open.state[4].colour, 0xA9);
  // Checks that the colour worked out at open is also the one drawn: the reversed text stands in
  // window column 2, which is left + 1.
  EXPECT_EQ(attr_at(open.top, open.left + 1), 0x21);
}

TEST_F(ScreenStructures, SelectionColours) {
  StringVar<10> a, b, c;
  // The paint comes first because the field that takes its colour from beneath needs 70h already
  // in place on row 3 when its own turn comes.
  const Element els[] = {
      Paint{0, 0x70, 3, 1, 1, 20},
      // Beneath a 70h paint, selection the reverse: 07h.
      EntryField{kFromBeneath | kSelectReverse, 0, 3, 2, 0, nullptr, &pictures::kText10, nullptr,
                 &a.var},
      // 1Fh gives 71h (intensity cleared).
      EntryField{kSelectReverse, 0x1F, 1, 2, 0, nullptr, &pictures::kText10, nullptr, &b.var},
      // An explicit selection colour is used as given.
      EntryField{0, 0x4F, 2, 2, 0x70, nullptr, &pictures::kText10, nullptr, &c.var},
  };
  Screen s{.colour = 0x1F, .rows = 5, .cols = 30, .elements = els};
  set_current_area(1, 1, 0, 0);
  open_screen(s);
  const OpenScreen& open = *current_screen();
  EXPECT_EQ(open.state[1].colour, 0x70);
  EXPECT_EQ(open.state[1].select_colour, 0x07);
  EXPECT_EQ(open.state[2].colour, 0x1F);
  EXPECT_EQ(open.state[2].select_colour, 0x71);
  EXPECT_EQ(open.state[3].select_colour, 0x70);
  // Fields are coloured over their width at open, characters untouched.
  EXPECT_EQ(attr_at(open.top, open.left + 1), 0x1F);
  EXPECT_EQ(attr_at(open.top + 1, open.left + 1), 0x4F);
  // The field covers window columns 2 to 11, so left + 11, which is window column 12, must still
  // have the window's colour.
  EXPECT_EQ(attr_at(open.top + 1, open.left + 11), 0x1F);
}

TEST_F(ScreenStructures, ColourOverrideReplacesEveryColour) {
  StringVar<4> v;
  const Element els[] = {
      ConstantText{0, 0x4F, 1, 1, "x"},
      ConstantText{kIntensity, 0x4F, 1, 2, "y"},
      EntryField{0, 0x4F, 2, 1, 0x70, nullptr, &pictures::kText2, nullptr, &v.var},
  };
  Screen s{.colour = 0x1F, .rows = 3, .cols = 10, .elements = els};
  // The override has to be set before the window opens, since the element colours are settled
  // then. The first argument is the foreground and the second the background: 1 * 16 + 14 = 1Eh.
  set_colour(14, 1);  // yellow on blue: 1Eh
  ASSERT_TRUE(colour_override());
  EXPECT_EQ(*colour_override(), 0x1E);
  set_current_area(1, 1, 0, 0);
  open_screen(s);
  const OpenScreen& open = *current_screen();
  EXPECT_EQ(open.colour, 0x1E);
  EXPECT_EQ(default_colour(), 0x1E);
  EXPECT_EQ(open.state[0].colour, 0x1E);
  EXPECT_EQ(open.state[1].colour, 0x1E);         // intensity already set
  // 1Eh is background 1, foreground 6 and intensity. Swapped that is background 6, foreground 1
  // and intensity, 69h, even though the field gives its own selection colour of 70h.
  EXPECT_EQ(open.state[2].select_colour, 0x69);  // the override reversed, intensity kept
  reset_colour();
  EXPECT_FALSE(colour_override());
  // Foreground bit 4 is the blink bit.
  set_colour(0x10 | 2, 0);
  EXPECT_EQ(*colour_override(), 0x82);
}

TEST_F(ScreenStructures, MonochromeMappingOfScreenColours) {
  console_.set_monochrome(true);
  // SetUp has already initialised video for a colour display, so it runs again after the switch to
  // monochrome.
  video::init_video();
  const Element els[] = {ConstantText{0, 0x01, 1, 1, "u"}, ConstantText{0, 0x44, 1, 2, "z"}};
  Screen s{.colour = 0x1F, .rows = 2, .cols = 10, .elements = els};
  set_current_area(1, 1, 0, 0);
  open_screen(s);
  const OpenScreen& open = *current_screen();
  EXPECT_EQ(open.colour, 0x0F);           // white on blue shows as bright normal
  EXPECT_EQ(open.state[0].colour, 0x01);  // blue on black (underline) stays
  EXPECT_EQ(open.state[1].colour, 0x00);  // foreground equal to background
  EXPECT_EQ(attr_at(open.top + 1, open.left), 0x0F);
}

// --- Constant texts ----------------------------------------------------------------------------

TEST_F(ScreenStructures, RunLengthAndTransparentTexts) {
  // A compressed text marks a run with FF, followed by the character and the count. A zero byte,
  // in a run or in a plain text, leaves its cell untouched. The sv suffix is needed because a
  // plain C string would end at the first zero byte. Elements are drawn in array order, so the
  // letters must come before the texts that overlay them.
  const Element els[] = {
      ConstantText{0, 0x30, 1, 1, "ABCDEFGH"},
      // FF 20 04: four blanks over the letters.
      ConstantText{kCompressed, 0x1E, 1, 3, "\xFF\x20\x04"sv},
      // 70 full blocks, FF DB 46.
      ConstantText{kCompressed, 0x1F, 2, 1, "\xFF\xDB\x46"sv},
      ConstantText{0, 0x30, 3, 1, "abcdefghij"},
      // A block, 68 transparent cells, a block.
      ConstantText{kCompressed, 0x4F, 3, 1, "\xDB\xFF\x00\x44\xDB"sv},
      // A plain text with zero bytes in it.
      ConstantText{0, 0x4F, 1, 10, "P\0\0Q"sv},
  };
  Screen s{.colour = 0x07, .rows = 3, .cols = 80, .elements = els};
  set_current_area(0, 1, 0, 0);
  LongVar top(1), left(1);
  s.top = &top.var;
  s.left = &left.var;
  open_screen(s);
  EXPECT_EQ(text_at(1, 1, 8), "AB    GH");
  EXPECT_EQ(attr_at(1, 3), 0x1E);
  EXPECT_EQ(attr_at(1, 7), 0x30);
  EXPECT_EQ(text_at(2, 1, 70), std::string(70, '\xDB'));
  EXPECT_EQ(text_at(2, 71, 1), " ");
  EXPECT_EQ(char_at(3, 1), 0xDB);
  // The text is 1 + 68 + 1 = 70 cells wide, so the second block stands in column 70.
  EXPECT_EQ(char_at(3, 70), 0xDB);
  EXPECT_EQ(attr_at(3, 1), 0x4F);
  EXPECT_EQ(attr_at(3, 70), 0x4F);
  // The cells in between keep both character and colour.
  EXPECT_EQ(text_at(3, 2, 9), "bcdefghij");
  EXPECT_EQ(attr_at(3, 5), 0x30);
  // Column 40 lies beyond the ten letters but inside the transparent run, so it still shows the
  // window's own colour.
  EXPECT_EQ(attr_at(3, 40), 0x07);
  EXPECT_EQ(text_at(1, 10, 4), "P  Q");
  EXPECT_EQ(attr_at(1, 11), 0x07);
}

TEST_F(ScreenStructures, PaintsColourOrBlankTheirArea) {
  fill_pattern();
  const Element els[] = {
      Paint{0, 0x70, 1, 1, 2, 3},      // blanks and colours
      Paint{kKeep, 0x20, 4, 1, 1, 3},  // keeps the characters
      ConstantText{kFromBeneath, 0x00, 1, 2, "x"},
  };
  // With kKeep on the screen itself, opening does not blank the pattern. Without it, row 4 would
  // hold no letters for the second paint to keep.
  Screen s{.flags = kKeep, .colour = 0x07, .rows = 5, .cols = 10, .elements = els};
  LongVar top(1), left(1);
  s.top = &top.var;
  s.left = &left.var;
  // Taken before the window opens, as the value that row 4 has to match afterwards.
  const std::string row4 = text_at(4, 1, 3);
  open_screen(s);
  EXPECT_EQ(text_at(1, 1, 3), " x ");
  EXPECT_EQ(text_at(2, 1, 3), "   ");
  EXPECT_EQ(attr_at(2, 3), 0x70);
  EXPECT_EQ(attr_at(1, 2), 0x70);  // the text took the paint's colour
  EXPECT_EQ(text_at(4, 1, 3), row4);
  EXPECT_EQ(attr_at(4, 2), 0x20);
}

// --- Save and restore ------------------------------------------------------------------------

TEST_F(ScreenStructures, ClosingAWindowRestoresCellsAndCursor) {
  fill_pattern();
  // Position and shape are set to known values before opening, because closing is expected to
  // bring back both along with the cells.
  video::set_cursor(5, 7);
  video::set_cursor_shape(host::CursorShape::kBlock);
  const host::CellGrid before = video::cells();
  const Element els[] = {ConstantText{0, 0x4F, 1, 1, "WINDOW"}};
  Screen s{.colour = 0x1F, .rows = 6, .cols = 37, .elements = els};
  set_current_area(20, 60, 1, 10);
  open_screen(s);
  EXPECT_EQ(text_at(14, 24, 6), "WINDOW");
  // Moves and hides the cursor while the window is open, so that the checks after closing can't
  // pass just because nothing had changed.
  video::set_cursor(15, 30);
  video::set_cursor_shape(host::CursorShape::kHidden);
  close_screen();
  EXPECT_TRUE(video::cells() == before);
  EXPECT_EQ(video::cursor_row(), 5);
  EXPECT_EQ(video::cursor_col(), 7);
  EXPECT_EQ(video::cursor_shape(), host::CursorShape::kBlock);
  EXPECT_EQ(screen_depth(), 0);
}

// The default colour follows the topmost window: 1Fh with the first open, 4Fh with the second on
// top, 1Fh again after one close, and 07h once none is left. Each close must give back exactly the
// cells that were there before that window opened.
TEST_F(ScreenStructures, StackedWindowsAndCloseToDepth) {
  fill_pattern();
  const host::CellGrid before = video::cells();
  Screen a{.colour = 0x1F, .rows = 10, .cols = 30};
  Screen b{.colour = 0x4F, .rows = 5, .cols = 20};
  set_current_area(2, 2, 1, 1);
  open_screen(a);
  const host::CellGrid with_a = video::cells();
  EXPECT_EQ(default_colour(), 0x1F);
  set_current_area(4, 4, 1, 1);
  open_screen(b);
  EXPECT_EQ(screen_depth(), 2);
  EXPECT_EQ(default_colour(), 0x4F);
  close_screen();
  EXPECT_TRUE(video::cells() == with_a);
  EXPECT_EQ(default_colour(), 0x1F);
  open_screen(b);
  // The argument is the number of windows that stay open. With 0 both close, and the screen must
  // equal the picture taken before the first one.
  close_screens_to(0);
  EXPECT_TRUE(video::cells() == before);
  EXPECT_EQ(default_colour(), 0x07);
}

TEST_F(ScreenStructures, FullScreenClosesEveryWindow) {
  fill_pattern();
  Screen w{.colour = 0x1F, .rows = 10, .cols = 30};
  // Zero rows means the full screen, 25 by 80 from row 1. Opening it closes the two stacked
  // windows first, so the depth afterwards is 1 and not 3.
  Screen full{.colour = 0x30, .rows = 0};
  open_screen(w);
  open_screen(w);
  open_screen(full);
  EXPECT_EQ(screen_depth(), 1);
  EXPECT_EQ(current_screen()->top, 1);
  EXPECT_EQ(current_screen()->cols, 80);
  EXPECT_EQ(attr_at(1, 1), 0x30);
  EXPECT_EQ(attr_at(25, 80), 0x30);
  EXPECT_EQ(text_at(12, 1, 80), std::string(80, ' '));
  // The last screen closes with nothing saved: the screen is cleared in the default colour
  // in force before it opened.
  close_screen();
  EXPECT_EQ(attr_at(12, 40), 0x07);
  EXPECT_EQ(text_at(12, 1, 80), std::string(80, ' '));
}

TEST_F(ScreenStructures, SavedAreaRemapsForMonochromeWhenRestored) {
  video::write_cells(3, 3, 1, 0x1F, video::kUseAttribute,
                     reinterpret_cast<const std::uint8_t*>("Q"));
  const SavedArea saved = save_area(3, 3, 1, 1);
  EXPECT_FALSE(saved.mono);
  // The area was saved in colour mode and is restored in monochrome mode, so its attributes are
  // mapped on the way back: 1Fh, white on blue, becomes 0Fh. The character is not affected.
  video::set_mono_attributes(true);
  restore_area(saved);
  EXPECT_EQ(attr_at(3, 3), 0x0F);
  EXPECT_EQ(char_at(3, 3), 'Q');
}

// --- Repeats ---------------------------------------------------------------------------------

TEST_F(ScreenStructures, RepeatOccurrencesRunDownThenAcross) {
  LongVar index(0);
  // The repeat covers the two elements after it, giving 3 * 2 = 6 occurrences numbered down the
  // first column and then down the second. The index variable picks the occurrence when a value is
  // set or read.
  const Element els[] = {
      Repeat{
          .rows = 3, .cols = 2, .row_step = 2, .col_step = 10, .index = &index.var, .elements = 2},
      ConstantText{0, 0x1E, 2, 2, "*"},
      ScreenString{0, 0x1F, 2, 4, 3},
  };
  LongVar top(1), left(1);
  Screen s{
      .colour = 0x07, .rows = 10, .cols = 40, .top = &top.var, .left = &left.var, .elements = els};
  open_screen(s);
  const int rows[] = {2, 4, 6, 2, 4, 6};
  const int cols[] = {2, 2, 2, 12, 12, 12};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(char_at(rows[i], cols[i]), '*') << "occurrence " << i + 1;
    EXPECT_EQ(attr_at(rows[i], cols[i] + 2), 0x1F) << "occurrence " << i + 1;
  }
  const Element* str = &els[2];
  // Occurrence 5 is the second row of the second column. The string starts at (2, 4), so it moves
  // by one row step of 2 and one column step of 10 to (4, 14). The text is cut to the string's
  // width of 3.
  index.set(5);
  set_screen_value(str, Value::of_text("abcdef"));
  EXPECT_EQ(text_at(4, 14, 3), "abc");
  EXPECT_EQ(screen_value(str).text, "abc");
  // Index 0 or beyond the count means occurrence 1.
  index.set(7);
  set_screen_value(str, Value::of_text("xy"));
  EXPECT_EQ(text_at(2, 4, 3), "xy ");
  index.set(0);
  EXPECT_EQ(screen_value(str).text, "xy ");
}

TEST_F(ScreenStructures, FormattedScreenValueThroughItsPicture) {
  const Element els[] = {FormattedValue{0, 0x1F, 1, 1, &pictures::kTelephone}};
  LongVar top(1), left(1);
  Screen s{
      .colour = 0x07, .rows = 2, .cols = 20, .top = &top.var, .left = &left.var, .elements = els};
  open_screen(s);
  set_screen_value(&els[0], Value::of_real(2125551234.0));
  EXPECT_EQ(text_at(1, 1, 13), "(212)555-1234");
  // Read back through the picture into a number.
  std::array<std::uint8_t, 8> real{};
  // The screen value is assigned to a real variable, so this checks that the picture's brackets
  // and dash are taken out again and the full ten-digit number comes back.
  const Var r = Var::real(real.data());
  assign(r, screen_value(&els[0]));
  EXPECT_DOUBLE_EQ(to_real(load(r)), 2125551234.0);
}

// --- Fields ----------------------------------------------------------------------------------

class FieldOps : public testing::ScreenTest {
 protected:
  // Fills the variables before opening the window. Opening only colours the fields, so a test that
  // wants their values on the screen has to call display_fields first.
  void SetUp() override {
    ScreenTest::SetUp();
    name.set("Smith");
    hired.set(date_number(7, 4, 1991));
    open_screen(screen);
  }

  StringVar<20> name;
  LongVar hired;
  LongVar top_{2}, left_{3};
  // Fields are numbered from 1 in element order. The window stands at (2, 3), so field n is on
  // screen row n + 1, starting in column 3. The name variable holds 20 characters but its picture
  // shows 10, which the tests of saved copies rely on.
  const Element els[4] = {
      EntryField{0, 0x4F, 1, 1, 0x70, nullptr, &pictures::kText10, nullptr, &name.var},
      EntryField{0, 0x4F, 2, 1, 0x70, nullptr, &pictures::kDate, nullptr, &hired.var},
      EntryField{0, 0x4F, 3, 1},  // a stop without picture or variable
      PausePrompt{0, 0x4F, 4, 1, 0x70, nullptr, nullptr, nullptr, "Go"},
  };
  Screen screen{
      .colour = 0x1F, .rows = 6, .cols = 30, .top = &top_.var, .left = &left_.var, .elements = els};
};

TEST_F(FieldOps, DisplayShowsVariablesThroughPictures) {
  EXPECT_EQ(current_screen()->fields.size(), 4u);
  display_fields();
  EXPECT_EQ(text_at(2, 3, 10), "Smith     ");
  EXPECT_EQ(text_at(3, 3, 8), " 7/04/91");
  EXPECT_EQ(attr_at(2, 3), 0x4F);
  ASSERT_TRUE(current_screen()->fields[0].saved[0]);
  // The saved copy holds the whole variable, 5 letters and 15 blanks, not just the 10 characters
  // on the screen.
  EXPECT_EQ(*current_screen()->fields[0].saved[0], "Smith" + std::string(15, ' '));
  // Pause prompts are shown only while they run.
  EXPECT_EQ(text_at(5, 3, 2), "  ");
}

TEST_F(FieldOps, DisplayRangeAndSingleField) {
  display_fields(2);
  EXPECT_EQ(text_at(2, 3, 5), "     ");
  EXPECT_EQ(text_at(3, 3, 8), " 7/04/91");
  display_fields(1, 1);
  EXPECT_EQ(text_at(2, 3, 5), "Smith");
}

TEST_F(FieldOps, UpdateFieldsReadsTheScreenBack) {
  display_fields();
  // Writes straight to video memory to stand in for typed input. The variables still hold the old
  // values until update_fields converts the screen text through each picture.
  video::write_text(2, 3, "Jones", 0x4F);
  video::write_text(3, 3, "12/25/91", 0x4F);
  update_fields();
  EXPECT_EQ(name.text(), "Jones" + std::string(15, ' '));
  EXPECT_EQ(hired.get(), date_number(12, 25, 1991));
}

TEST_F(FieldOps, UpdateFromSavedStoresTheLastShownValue) {
  display_fields();
  // Changes both variables after they were shown. The saved copies must win over these new values.
  name.set("Changed");
  hired.set(0);
  update_from_saved();
  EXPECT_EQ(name.text().substr(0, 6), "Smith ");
  EXPECT_EQ(hired.get(), date_number(7, 4, 1991));
}

TEST_F(FieldOps, SavedCopyKeepsAValueLongerThanTheWindow) {
  // The value fills all 20 characters while the window shows 10. Restoring from the screen would
  // lose the second half, so the saved copy has to supply it.
  name.set("Abcdefghijklmnopqrst");
  display_fields(1);
  EXPECT_EQ(text_at(2, 3, 11), "Abcdefghij ");
  name.set("x");
  update_from_saved(1);
  EXPECT_EQ(name.text(), "Abcdefghijklmnopqrst");
}

TEST_F(FieldOps, UpdateFromSavedLeavesNeverShownFieldsAlone) {
  name.set("Kept");
  // No field has been displayed yet, so there is no saved copy, and the variable must not be
  // overwritten with blanks.
  update_from_saved();
  EXPECT_EQ(name.text().substr(0, 4), "Kept");
}

TEST_F(FieldOps, SelectFieldNumbers) {
  OpenScreen& open = *current_screen();
  open.returned = 3;
  // Numbers around -16384 are relative to the field just returned: -16385 is one below the base,
  // so 3 - 1 = 2.
  select_field(-16385);
  EXPECT_EQ(open.current, 2);
  select_field(0);
  EXPECT_EQ(open.current, 3);
  select_field(-16384);
  EXPECT_EQ(open.current, 3);
  select_field(4);
  EXPECT_EQ(open.current, 4);
  // Leaves a key behind so that the next call can be seen to clear it.
  keyboard::set_last_key(key::kCtrlEnter);
  select_field(-1);
  EXPECT_TRUE(open.complete_all);
  EXPECT_EQ(keyboard::last_key(), 0);
  EXPECT_EQ(open.current, 4);  // no field: the start stays
  select_field(-16384);        // the field just returned
  EXPECT_FALSE(open.complete_all);
  EXPECT_EQ(current_field(), 3);
}

TEST_F(FieldOps, FieldPositionAndSize) {
  // Positions are relative to the window: the date is drawn on screen row 3, column 3, but reports
  // row 2, column 1. Called without a field number, the size functions give the window's own 6
  // rows and 30 columns.
  EXPECT_EQ(field_row(2), 2);
  EXPECT_EQ(field_col(2), 1);
  EXPECT_EQ(field_cols(1), 10);
  EXPECT_EQ(field_cols(2), 8);
  EXPECT_EQ(field_rows(1), 1);
  EXPECT_EQ(field_rows(), 6);
  EXPECT_EQ(field_cols(), 30);
}

TEST_F(FieldOps, NoOpenScreenMeansNoField) {
  close_screen();
  EXPECT_EQ(current_field(), 0);
  display_fields();  // nothing to do, nothing drawn
  EXPECT_EQ(text_at(2, 3, 5), "     ");
}

// --- Statement drawing --------------------------------------------------------------------

TEST_F(ScreenStructures, ShowKeepsColoursUnlessOverridden) {
  Screen s{.colour = 0x1F, .rows = 5, .cols = 20};
  LongVar top(3), left(5);
  s.top = &top.var;
  s.left = &left.var;
  open_screen(s);
  // Rows and columns count from the window's corner at (3, 5), so (2, 2) is screen cell (4, 6).
  // With no override in force the colour already there stays.
  show(Value::of_text("abc"), 2, 2);
  EXPECT_EQ(text_at(4, 6, 3), "abc");
  EXPECT_EQ(attr_at(4, 6), 0x1F);
  show(Value::of(42), 3, 2);
  EXPECT_EQ(text_at(5, 6, 2), "42");
  show(Value::of(date_number(5, 1, 1991)), 4, 2, &pictures::kDate);
  EXPECT_EQ(text_at(6, 6, 8), " 5/01/91");
  set_colour(15, 4);
  show(Value::of_text("Z"), 1, 1);
  EXPECT_EQ(attr_at(3, 5), 0x4F);
  // Omitted row and column: the current area, which the last show left.
  reset_colour();
  show(Value::of_text("Y"));
  EXPECT_EQ(char_at(3, 5), 'Y');
}

TEST_F(ScreenStructures, BlankAndScroll) {
  LongVar top(1), left(1);
  Screen s{.colour = 0x1F, .rows = 10, .cols = 20, .top = &top.var, .left = &left.var};
  open_screen(s);
  for (int r = 1; r <= 4; ++r) {
    // Row r gets the digit r and the attribute 10h + r, so text that moves can be told apart from
    // attributes that don't.
    video::write_text(r, 1, std::string(5, static_cast<char>('0' + r)),
                      static_cast<std::uint8_t>(0x10 + r));
  }
  scroll(1, 1, 4, 5, 1);
  EXPECT_EQ(text_at(1, 1, 5), "22222");
  EXPECT_EQ(text_at(3, 1, 5), "44444");
  EXPECT_EQ(text_at(4, 1, 5), "     ");
  EXPECT_EQ(attr_at(1, 1), 0x11);  // attributes stay where they were
  EXPECT_EQ(attr_at(4, 1), 0x14);
  // A negative count scrolls down. The rows hold 2, 3, 4 and blank; two lines down they hold
  // blank, blank, 2 and 3.
  scroll(1, 1, 4, 5, -2);
  EXPECT_EQ(text_at(1, 1, 5), "     ");
  EXPECT_EQ(text_at(3, 1, 5), "22222");
  // Count 0 means one line up.
  scroll(1, 1, 4, 5, 0);
  EXPECT_EQ(text_at(2, 1, 5), "22222");
  blank(2, 1, 1, 3);
  EXPECT_EQ(text_at(2, 1, 5), "   22");
  EXPECT_EQ(attr_at(2, 1), 0x12);
  // Black on white gives 70h. Unlike the blank before it, this one also recolours, but just its
  // two columns, so column 3 keeps 13h.
  set_colour(0, 7);
  blank(3, 1, 1, 2);
  EXPECT_EQ(attr_at(3, 1), 0x70);
  EXPECT_EQ(attr_at(3, 3), 0x13);
}

TEST_F(ScreenStructures, BlankWithOmittedSizesStaysInTheWindow) {
  fill_pattern();
  LongVar top(5), left(10);
  Screen s{
      .flags = kKeep, .colour = 0x1F, .rows = 4, .cols = 6, .top = &top.var, .left = &left.var};
  // One cell to the left of the window and one below it. The pattern consists of letters, so a
  // blank that ran over the edge would show up here.
  const std::string outside = text_at(5, 9, 1) + text_at(9, 10, 1);
  open_screen(s);
  // The window covers rows 5 to 8 and columns 10 to 15, so this must clear rows 6 to 8 and columns
  // 12 to 15.
  blank(2, 3);  // the rest of the window from its row 2, column 3
  EXPECT_EQ(text_at(6, 12, 4), "    ");
  EXPECT_EQ(text_at(8, 12, 4), "    ");
  EXPECT_NE(text_at(5, 12, 4), "    ");
  EXPECT_NE(text_at(6, 11, 1), " ");
  blank();  // the whole window
  for (int r = 5; r <= 8; ++r) EXPECT_EQ(text_at(r, 10, 6), "      ");
  EXPECT_EQ(text_at(5, 9, 1) + text_at(9, 10, 1), outside);
}

TEST_F(ScreenStructures, CursorStatement) {
  LongVar top(5), left(10);
  Screen s{.colour = 0x1F, .rows = 5, .cols = 20, .top = &top.var, .left = &left.var};
  open_screen(s);
  // The position is relative to the window: 5 + 2 - 1 = 6 and 10 + 3 - 1 = 12. Giving a position
  // also shows the cursor as an underline, and the call without one hides it.
  set_cursor(2, 3);
  EXPECT_EQ(video::cursor_row(), 6);
  EXPECT_EQ(video::cursor_col(), 12);
  EXPECT_EQ(video::cursor_shape(), host::CursorShape::kUnderline);
  set_cursor();
  EXPECT_EQ(video::cursor_shape(), host::CursorShape::kHidden);
}

}  // namespace
}  // namespace guild::screen
