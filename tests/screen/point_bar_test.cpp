// The point bar run by the accept loop: the keys that complete it and choose the row, the
// movements with and without wrap in one and two columns, blank rows passed over, the bar
// painted over its area, alert keys and the complete-all pass.
#include "screen/point_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "screen/entry.h"
#include "screen/menu.h"
#include "screen/screen.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::frame_attr;
using testing::frame_text;
using testing::LongVar;

// A window at row 1, column 1 with a stop (field 1) and a point bar (field 2) in a repeat of
// `rows` x `cols` occurrences; each occurrence shows an 8-character screen string inside the
// bar. The table area is painted 70h, so the bar's selection colour (the reverse of beneath)
// is 07h. The bar goes back to field 1.
class PointBarTest : public testing::ScreenTest {
 protected:
  static constexpr int kTop = 5, kLeft = 3, kWidth = 10, kColStep = 20;

  void SetUp() override {
    ScreenTest::SetUp();
    set_item_chosen(-7);
  }
  void TearDown() override { ScreenTest::TearDown(); }

  void open(int rows, int cols, std::uint16_t bar_flags = 0, int height = 1) {
    rows_ = rows;
    elements_ = {
        Paint{0, 0x70, kTop, kLeft, static_cast<std::uint8_t>(rows + height - 1),
              static_cast<std::uint8_t>(kColStep * cols)},
        EntryField{kFromBeneath, 0, 2, 2},
        Repeat{.rows = static_cast<std::uint8_t>(rows),
               .cols = static_cast<std::uint8_t>(cols),
               .row_step = 1,
               .col_step = kColStep,
               .index = &n_.var,
               .elements = 2},
        PointBar{static_cast<std::uint16_t>(kFromBeneath | kSelectReverse | bar_flags), 0, kTop,
                 kLeft, 0, nullptr, &back_.var, &n_.var, static_cast<std::uint8_t>(height), kWidth},
        ScreenString{kFromBeneath, 0, kTop, kLeft + 1, 8},
    };
    screen_ = Screen{.colour = 0x1F,
                     .rows = 24,
                     .cols = 78,
                     .top = &one_.var,
                     .left = &one_.var,
                     .elements = elements_};
    open_screen(screen_);
  }

  // Writes the row texts into occurrences 1.. (an empty text leaves the occurrence blank).
  void fill(const std::vector<std::string>& texts) {
    const std::int32_t saved = n_.get();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      n_.set(static_cast<std::int32_t>(i + 1));
      set_screen_value(&elements_[4], Value::of_text(texts[i]));
    }
    n_.set(saved);
  }
  void fill_all(int total) {
    std::vector<std::string> texts;
    for (int i = 1; i <= total; ++i) texts.push_back("ROW " + std::to_string(i));
    fill(texts);
  }

  // Runs the bar once: the field accept returns (2 forward, 1 after leaving backward).
  int run_bar() {
    select_field(2);
    return accept();
  }

  // Screen row and column of occurrence i.
  int row_of_occ(int i) const { return kTop + (i - 1) % rows_; }
  int col_of_occ(int i) const { return kLeft + kColStep * ((i - 1) / rows_); }

  LongVar n_{1};
  LongVar one_{1};
  LongVar back_{1};
  LongVar help_{5};
  int rows_ = 1;
  std::vector<Element> elements_;
  Screen screen_;
};

struct KeyCase {
  const char* name;
  std::vector<int> keys;
  int returned;  // field accept returns: 2 forward, 1 backward
  int n;         // the index variable afterwards
  int chosen;    // item chosen afterwards
  int bells;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

// Test names from the cases' own names.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& param) const {
    return param.param.name;
  }
};

// One column of five filled rows, the bar starting on row 3, no wrap.
class OneColumnKeys : public PointBarTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OneColumnKeys, EndsWhereExpected) {
  const KeyCase& c = GetParam();
  open(5, 1);
  fill_all(5);
  n_.set(3);
  for (int k : c.keys) keys_.key(k);
  EXPECT_EQ(run_bar(), c.returned);
  EXPECT_EQ(n_.get(), c.n);
  EXPECT_EQ(item_chosen(), c.chosen);
  EXPECT_EQ(bells(), c.bells);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(keyboard::last_key(), c.keys.back());
}

const KeyCase kOneColumn[] = {
    {"Enter", {key::kEnter}, 2, 3, 3, 0},
    {"Backspace", {key::kBackspace}, 2, 3, 3, 0},
    {"PgUp", {key::kPgUp}, 2, 3, 3, 0},
    {"PgDn", {key::kPgDn}, 2, 3, 3, 0},
    {"Ins", {key::kIns}, 2, 3, 3, 0},
    {"Del", {key::kDel}, 2, 3, 3, 0},
    {"CtrlPgUp", {key::kCtrlPgUp}, 2, 3, 3, 0},
    {"CtrlPgDn", {key::kCtrlPgDn}, 2, 3, 3, 0},
    {"Letter", {'s'}, 2, 3, 3, 0},
    {"Space", {' '}, 2, 3, 3, 0},
    {"Char255", {255}, 2, 3, 3, 0},
    {"DownThenEnter", {key::kDown, key::kEnter}, 2, 4, 4, 0},
    {"DownPastTheLastRow", {key::kDown, key::kDown, key::kDown}, 2, 5, 0, 0},
    {"UpPastTheFirstRow", {key::kUp, key::kUp, key::kUp}, 2, 1, 0, 0},
    {"TabPastTheLast", {key::kTab, key::kTab, key::kTab}, 2, 5, 0, 0},
    {"ShiftTabPastTheFirstLeavesBackward",
     {key::kShiftTab, key::kShiftTab, key::kShiftTab},
     1,
     3,
     0,
     0},
    {"EscLeavesBackwardWithNUnchanged", {key::kDown, key::kEsc}, 1, 3, 0, 0},
    {"Home", {key::kHome, key::kEnter}, 2, 1, 1, 0},
    {"End", {key::kEnd, key::kEnter}, 2, 5, 5, 0},
    {"LeftActsAsShiftTab", {key::kLeft, key::kEnter}, 2, 2, 2, 0},
    {"LeftFromTheFirstLeavesBackward", {key::kLeft, key::kLeft, key::kLeft}, 1, 3, 0, 0},
    {"RightActsAsTab", {key::kRight, key::kEnter}, 2, 4, 4, 0},
    {"RightPastTheLastCompletes", {key::kRight, key::kRight, key::kRight}, 2, 5, 0, 0},
    {"OtherKeysRing", {key::f(5), key::kCtrlHome, 13, key::kEnter}, 2, 3, 3, 3},
};
INSTANTIATE_TEST_SUITE_P(PointBar, OneColumnKeys, ::testing::ValuesIn(kOneColumn), CaseName{});

// The same column with the wrap flag: the ends go round instead of completing.
class WrapKeys : public PointBarTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WrapKeys, GoRound) {
  const KeyCase& c = GetParam();
  open(5, 1, kWrap);
  fill_all(5);
  n_.set(3);
  for (int k : c.keys) keys_.key(k);
  EXPECT_EQ(run_bar(), c.returned);
  EXPECT_EQ(n_.get(), c.n);
  EXPECT_EQ(item_chosen(), c.chosen);
}

const KeyCase kWrapCases[] = {
    {"DownAtTheBottomGoesToTheTop", {key::kDown, key::kDown, key::kDown, key::kEnter}, 2, 1, 1, 0},
    {"UpAtTheTopGoesToTheBottom", {key::kUp, key::kUp, key::kUp, key::kEnter}, 2, 5, 5, 0},
    {"TabAfterTheLast", {key::kEnd, key::kTab, key::kEnter}, 2, 1, 1, 0},
    {"ShiftTabBeforeTheFirst", {key::kHome, key::kShiftTab, key::kEnter}, 2, 5, 5, 0},
    {"EscStillLeaves", {key::kEsc}, 1, 3, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(PointBar, WrapKeys, ::testing::ValuesIn(kWrapCases), CaseName{});

// Three rows in two columns (occurrences 1-3 down the first, 4-6 down the second).
struct GridCase {
  const char* name;
  std::uint16_t flags;
  int start;
  std::vector<int> keys;
  int returned, n, chosen;
};
void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}
class GridKeys : public PointBarTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridKeys, MoveDownFirstThenAcross) {
  const GridCase& c = GetParam();
  open(3, 2, c.flags);
  fill_all(6);
  n_.set(c.start);
  for (int k : c.keys) keys_.key(k);
  EXPECT_EQ(run_bar(), c.returned);
  EXPECT_EQ(n_.get(), c.n);
  EXPECT_EQ(item_chosen(), c.chosen);
}

const GridCase kGrid[] = {
    {"RightToTheSameRowOfTheNextColumn", 0, 2, {key::kRight, key::kEnter}, 2, 5, 5},
    {"RightFromTheLastColumnToTheFirst", 0, 5, {key::kRight, key::kEnter}, 2, 2, 2},
    {"LeftFromTheFirstColumnToTheLast", 0, 2, {key::kLeft, key::kEnter}, 2, 5, 5},
    {"LeftToThePreviousColumn", 0, 6, {key::kLeft, key::kEnter}, 2, 3, 3},
    {"DownAtTheBottomOfAColumnCompletes", 0, 3, {key::kDown}, 2, 3, 0},
    {"DownAtTheBottomWrapsInItsColumn", kWrap, 3, {key::kDown, key::kEnter}, 2, 1, 1},
    {"UpAtTheTopOfTheSecondColumnCompletes", 0, 4, {key::kUp}, 2, 4, 0},
    {"UpAtTheTopWrapsInItsColumn", kWrap, 4, {key::kUp, key::kEnter}, 2, 6, 6},
    {"TabRunsIntoTheNextColumn", 0, 3, {key::kTab, key::kEnter}, 2, 4, 4},
    {"ShiftTabRunsBackIntoThePreviousColumn", 0, 4, {key::kShiftTab, key::kEnter}, 2, 3, 3},
    {"EndIsTheLastOccurrence", 0, 1, {key::kEnd, key::kEnter}, 2, 6, 6},
    {"HomeIsTheFirst", 0, 6, {key::kHome, key::kEnter}, 2, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(PointBar, GridKeys, ::testing::ValuesIn(kGrid), CaseName{});

TEST_F(PointBarTest, BarIsPaintedOverItsAreaAtTheCurrentOccurrenceAndRestored) {
  open(5, 1);
  fill_all(5);
  n_.set(2);
  keys({key::kDown, key::kEnter});
  ASSERT_EQ(run_bar(), 2);
  const auto& frames = console_.frames();
  ASSERT_GE(frames.size(), 2u);
  const auto& first = frames[frames.size() - 2];
  const auto& second = frames.back();
  // While the first key was awaited the bar lay on row 2 only, its characters unchanged.
  for (int c = kLeft; c < kLeft + kWidth; ++c) {
    EXPECT_EQ(frame_attr(first, row_of_occ(2), c), 0x07) << c;
    EXPECT_EQ(frame_attr(first, row_of_occ(3), c), 0x70) << c;
  }
  EXPECT_EQ(frame_attr(first, row_of_occ(2), kLeft + kWidth), 0x70);
  EXPECT_EQ(frame_attr(first, row_of_occ(2), kLeft - 1), 0x1F);
  EXPECT_EQ(frame_text(first, row_of_occ(2), kLeft, kWidth), " ROW 2    ");
  // Then on row 3.
  EXPECT_EQ(frame_attr(second, row_of_occ(2), kLeft), 0x70);
  EXPECT_EQ(frame_attr(second, row_of_occ(3), kLeft), 0x07);
  // Afterwards the colours beneath are back.
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(attr_at(row_of_occ(r), kLeft), 0x70) << r;
  EXPECT_EQ(text_at(row_of_occ(3), kLeft, kWidth), " ROW 3    ");
}

TEST_F(PointBarTest, TallBarCoversItsHeight) {
  open(4, 1, 0, 2);
  fill_all(4);
  n_.set(1);
  keys({key::kEnter});
  ASSERT_EQ(run_bar(), 2);
  const auto& frame = console_.frames().back();
  EXPECT_EQ(frame_attr(frame, kTop, kLeft), 0x07);
  EXPECT_EQ(frame_attr(frame, kTop + 1, kLeft + kWidth - 1), 0x07);
  EXPECT_EQ(frame_attr(frame, kTop + 2, kLeft), 0x70);
}

TEST_F(PointBarTest, CurrentAreaAndCursorFollowTheBar) {
  open(5, 1);
  fill_all(5);
  video::set_cursor(20, 40);
  n_.set(4);
  keys({key::kEnter});
  ASSERT_EQ(run_bar(), 2);
  const Area a = current_area();
  EXPECT_EQ(a.row, row_of_occ(4));
  EXPECT_EQ(a.col, kLeft);
  EXPECT_EQ(a.width, kWidth);
  EXPECT_EQ(a.height, 1);
  EXPECT_EQ(video::cursor_row(), 20);
  EXPECT_EQ(video::cursor_col(), 40);
}

TEST_F(PointBarTest, StartOutsideTheOccurrencesMeansOne) {
  for (int start : {0, 6, 200}) {
    SCOPED_TRACE(start);
    reset_screens();
    open(5, 1);
    fill_all(5);
    n_.set(start);
    keys({key::kEnter});
    ASSERT_EQ(run_bar(), 2);
    EXPECT_EQ(n_.get(), 1);
    EXPECT_EQ(item_chosen(), 1);
  }
}

TEST_F(PointBarTest, AlertKeyCompletesWithoutChoosing) {
  open(5, 1);
  fill_all(5);
  n_.set(2);
  alert(key::kCtrlEnter);
  keys({key::kDown, key::kCtrlEnter});
  ASSERT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEnter);
}

TEST_F(PointBarTest, AnAlertKeyOnAMovementKeyIsEnterToo) {
  open(5, 1);
  fill_all(5);
  n_.set(2);
  alert(key::kDown);
  keys({key::kDown});
  ASSERT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 2);  // taken as Enter on row 2, not as a move
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(keyboard::last_key(), key::kDown);
}

// --- Blank occurrences ---------------------------------------------------------------------

TEST_F(PointBarTest, DownFromTheLastFilledRowRunsToTheBottomAndCompletes) {
  open(17, 1);
  fill_all(5);
  n_.set(5);
  keys({key::kDown});
  ASSERT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 17);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(keyboard::last_key(), key::kDown);
  // The next run starts on the first filled row, since row 17 is blank.
  keys({key::kEnter});
  ASSERT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 1);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(frame_attr(console_.frames().back(), row_of_occ(1), kLeft), 0x07);
}

TEST_F(PointBarTest, BlankRowsArePassedOverByEveryMovement) {
  struct Case {
    const char* name;
    int start;
    std::vector<int> keys;
    int returned, n;
  };
  // Rows 2, 3, 5 and 7 of seven are filled.
  const Case cases[] = {
      {"DownOverABlank", 3, {key::kDown, key::kEnter}, 2, 5},
      {"UpOverABlank", 5, {key::kUp, key::kEnter}, 2, 3},
      {"UpFromTheFirstFilledLeavesBackward", 2, {key::kUp, key::kShiftTab}, 2, 2},
      {"HomeToTheFirstFilled", 7, {key::kHome, key::kEnter}, 2, 2},
      {"EndToTheLastFilled", 2, {key::kEnd, key::kEnter}, 2, 7},
      {"TabOverABlank", 5, {key::kTab, key::kEnter}, 2, 7},
      {"ShiftTabOverBlanksToTheFrontLeaves", 2, {key::kShiftTab}, 1, 2},
      {"StartOnABlankTakesTheFirstFilled", 4, {key::kEnter}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_screens();
    open(7, 1);
    fill({"", "B", "C", "", "E", "", "G"});
    n_.set(c.start);
    for (int k : c.keys) keys_.key(k);
    if (std::string(c.name) == "UpFromTheFirstFilledLeavesBackward") {
      // Up from row 2 over blank row 1 goes on as Shift-Tab and leaves backward; the stop
      // then completes, so accept returns 1 after taking only the Up.
      EXPECT_EQ(run_bar(), 1);
      EXPECT_EQ(keys_.remaining(), 1u);
      keys_ = host::ScriptedKeys{};
      continue;
    }
    EXPECT_EQ(run_bar(), c.returned);
    EXPECT_EQ(n_.get(), c.n);
    EXPECT_EQ(keys_.remaining(), 0u);
  }
}

TEST_F(PointBarTest, BlankRowsWithWrapGoRoundToAFilledOne) {
  open(6, 1, kWrap);
  fill({"A", "B", "", "", "", ""});
  n_.set(2);
  keys({key::kDown, key::kEnter});
  ASSERT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 1);
  n_.set(1);
  keys({key::kUp, key::kEnter});
  ASSERT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 2);
  EXPECT_EQ(bells(), 0);
}

TEST_F(PointBarTest, AllBlankCompletesAtOnceWithoutAKey) {
  open(5, 1);
  n_.set(3);
  // No key is scripted: reading one would throw.
  EXPECT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_FALSE(current_screen()->fields[1].visited);
}

TEST_F(PointBarTest, CompleteAllTakesEnterWithoutWaitingOrPainting) {
  open(5, 1);
  fill_all(5);
  n_.set(4);
  const std::size_t frames = console_.frames().size();
  select_field(2);
  select_field(-1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(n_.get(), 4);
  EXPECT_EQ(item_chosen(), 4);
  EXPECT_EQ(keyboard::last_key(), 0);
  EXPECT_EQ(console_.frames().size(), frames);
  // The bar is the last field, so the pass ends there.
  EXPECT_FALSE(current_screen()->complete_all);
}

TEST_F(PointBarTest, BarWithoutARepeatHasOneOccurrence) {
  elements_ = {
      EntryField{0, 0x1F, 2, 2},
      PointBar{kSelectReverse, 0x70, 4, 3, 0x4E, &help_.var, &back_.var, &n_.var, 1, 6},
  };
  screen_ = Screen{.colour = 0x1F,
                   .rows = 10,
                   .cols = 40,
                   .top = &one_.var,
                   .left = &one_.var,
                   .elements = elements_};
  open_screen(screen_);
  show(Value::of_text("ONLY"), 4, 3);
  n_.set(9);
  keys({key::kDown});
  EXPECT_EQ(run_bar(), 2);
  EXPECT_EQ(n_.get(), 1);
  keys({key::kUp});
  EXPECT_EQ(run_bar(), 2);
  keys({key::kTab});
  EXPECT_EQ(run_bar(), 2);
  keys({key::kEnter});
  EXPECT_EQ(run_bar(), 2);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(frame_attr(console_.frames().back(), 4, 3), 0x07);
  EXPECT_EQ(current_screen()->field_help, &help_.var);  // the bar's help topic is current
}

}  // namespace
}  // namespace guild::screen
