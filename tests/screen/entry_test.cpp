// The accept loop: forward and back, visited fields, go-back symbols, repeats, complete-all,
// alert keys, required fields, pause prompts, and accepting without a screen.
#include "screen/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/pictures.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/procedures.h"
#include "screen/menu.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::frame_attr;
using testing::frame_text;
using testing::LongVar;
using testing::StringVar;

// Field 1: a stop; field 2: a name (text, 10); field 3: a date; field 4: a stop.
class Accept : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    name.set("Smith");
    open_screen(screen);
    display_fields();
    // Field 1 is a stop: an accept there would return at once; start on the name.
    select_field(2);
  }

  StringVar<10> name;
  LongVar hired{0};
  LongVar top_{3}, left_{5};
  Element els[4] = {
      EntryField{0, 0x4F, 1, 20},
      EntryField{0, 0x4F, 2, 2, 0x70, nullptr, &pictures::kText10, nullptr, &name.var},
      EntryField{0, 0x4F, 3, 2, 0x70, nullptr, &pictures::kDate, nullptr, &hired.var},
      EntryField{0, 0x4F, 1, 20},
  };
  Screen screen{
      .colour = 0x1F, .rows = 6, .cols = 30, .top = &top_.var, .left = &left_.var, .elements = els};
  // Screen coordinates of the name field.
  static constexpr int kRow = 4, kCol = 6;
};

TEST_F(Accept, StopsCompleteAtOnceAndTheFirstEditableFieldWaits) {
  type("Bob");
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(name.text(), "Bobth     ");
  EXPECT_EQ(keyboard::last_key(), key::kEnter);
  EXPECT_FALSE(current_screen()->fields[0].visited);
  EXPECT_TRUE(current_screen()->fields[1].visited);
  // While editing, the field showed in its selection colour; afterwards in its colour.
  ASSERT_FALSE(console_.frames().empty());
  EXPECT_EQ(frame_attr(console_.frames()[0], kRow, kCol), 0x70);
  EXPECT_EQ(attr_at(kRow, kCol), 0x4F);
  EXPECT_EQ(text_at(kRow, kCol, 10), "Bobth     ");
  EXPECT_EQ(current_screen()->current, 3);
}

TEST_F(Accept, EscRestoresThenSecondEscLeavesBackward) {
  keys({'X', key::kEsc});
  keys({key::kEsc});
  // Going back from field 2 passes over field 1 (not visited) and ends on it: field 1
  // completes at once with the last key Esc.
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(keyboard::last_key(), key::kEsc);
  EXPECT_EQ(name.text(), "Smith     ");
  // After the first Esc the old text was back and the cursor in the field.
  ASSERT_GE(console_.frames().size(), 3u);
  EXPECT_EQ(frame_text(console_.frames()[1], kRow, kCol, 5), "Xmith");
  EXPECT_EQ(frame_text(console_.frames()[2], kRow, kCol, 5), "Smith");
  EXPECT_EQ(console_.cursors()[2].row, kRow);
  EXPECT_EQ(console_.cursors()[2].col, kCol);
  EXPECT_EQ(text_at(kRow, kCol, 5), "Smith");
}

TEST_F(Accept, UpDiscardsWhatWasTyped) {
  keys({key::kCtrlEnd, 'J', 'o', key::kUp});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(keyboard::last_key(), key::kUp);
  EXPECT_EQ(name.text(), "Smith     ");
  EXPECT_EQ(text_at(kRow, kCol, 5), "Smith");
}

TEST_F(Accept, BackToAVisitedFieldAndOnAgain) {
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  // Up in the date goes back to the name, which was visited.
  keys({key::kUp, 'Z', key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(name.text(), "Zmith     ");
  EXPECT_FALSE(current_screen()->fields[2].visited);
  keys({'0', '1', '0', '2', '9', '1', key::kEnter});
  EXPECT_EQ(accept(), 3);
  EXPECT_EQ(hired.get(), date_number(1, 2, 1991));
  // The stops complete at once, each returning; after the last field the loop wraps round.
  EXPECT_EQ(accept(), 4);
  EXPECT_EQ(accept(), 1);
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
}

TEST_F(Accept, SelectingAFarFieldForgetsTheFieldsBetween) {
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  select_field(4);
  EXPECT_EQ(accept(), 4);
  EXPECT_FALSE(current_screen()->fields[2].visited);
  select_field(3);
  keys({key::kUp, key::kEnter});
  // Back from 3: field 2 was visited and is edited again.
  EXPECT_EQ(accept(), 2);
}

TEST_F(Accept, AlertKeyCompletesAsEnterWithoutStoring) {
  alert(key::kCtrlEnter);
  keys({key::kCtrlEnd, 'N', 'e', 'w', key::kCtrlEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEnter);
  EXPECT_TRUE(alert_hit());
  EXPECT_EQ(name.text(), "Smith     ");  // the variable keeps its value
  ASSERT_TRUE(current_screen()->fields[1].saved[0]);
  EXPECT_EQ(*current_screen()->fields[1].saved[0], "New       ");
  update_from_saved();
  EXPECT_EQ(name.text(), "New       ");
}

TEST_F(Accept, CtrlEnterThatIsNoAlertKeyIsRefused) {
  keys({key::kCtrlEnter, key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(keyboard::last_key(), key::kEnter);
}

TEST_F(Accept, CompleteAllPassesEveryRemainingField) {
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  const int delivered = keys_.delivered();
  select_field(-16384);
  select_field(-1);
  EXPECT_EQ(accept(), 2);  // starts again on the field just returned
  EXPECT_EQ(accept(), 3);
  EXPECT_EQ(accept(), 4);
  // Past the last field the pass ends; the stop of field 1 returns, then field 2 waits.
  EXPECT_FALSE(current_screen()->complete_all);
  EXPECT_EQ(keys_.delivered(), delivered);
  EXPECT_EQ(keyboard::last_key(), 0);
  EXPECT_EQ(accept(), 1);
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(keys_.delivered(), delivered + 1);
}

TEST_F(Accept, CompleteAllSentBackToAnEarlierFieldStops) {
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  select_field(-1);
  EXPECT_EQ(accept(), 3);
  // The procedure refuses the value and selects an earlier field: the operator gets it.
  select_field(2);
  EXPECT_FALSE(current_screen()->complete_all);
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
}

TEST_F(Accept, AlertRanges) {
  alert(2051, 2049);  // given the wrong way round: F1..F3
  EXPECT_TRUE(is_alert(2049));
  EXPECT_TRUE(is_alert(2050));
  EXPECT_TRUE(is_alert(2051));
  EXPECT_FALSE(is_alert(2052));
  alert();
  EXPECT_FALSE(is_alert(2050));
  for (int i = 0; i < 16; ++i) alert(3000 + i);
  alert(4000);  // the list is full: ignored
  EXPECT_TRUE(is_alert(3015));
  EXPECT_FALSE(is_alert(4000));
}

TEST_F(Accept, WaitKeyLeavesTheAlertKeyAsLastKey) {
  alert(key::kCtrlEsc);
  keys({key::kCtrlEsc});
  EXPECT_EQ(wait_key(), key::kCtrlEsc);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEsc);
  keys({'q'});
  EXPECT_EQ(read_field_key(), 'q');
  EXPECT_FALSE(alert_hit());
}

// --- Required fields -------------------------------------------------------------------------

class Required : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    open_screen(screen);
  }
  StringVar<6> code;
  LongVar top_{1}, left_{1};
  Element els[1] = {
      EntryField{kRequired, 0x4F, 2, 3, 0x70, nullptr, &pictures::kText10, nullptr, &code.var}};
  Screen screen{
      .colour = 0x1F, .rows = 4, .cols = 20, .top = &top_.var, .left = &left_.var, .elements = els};
};

TEST_F(Required, BlankValueShowsTheBarUntilAKeyThenEditsAgain) {
  keys({key::kEnter, 'A', key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(code.text(), "A     ");
  EXPECT_EQ(bells(), 1);
  // The wait for the key showed six full blocks (the field's width, cut to the variable) in
  // the selection colour, with the cursor hidden; the key was then typed into the field.
  ASSERT_GE(console_.frames().size(), 3u);
  const auto& bar = console_.frames()[1];
  EXPECT_EQ(frame_text(bar, 2, 3, 7), std::string(6, '\xDB') + " ");
  EXPECT_EQ(frame_attr(bar, 2, 3), 0x70);
  EXPECT_EQ(console_.cursors()[1].shape, host::CursorShape::kHidden);
  EXPECT_EQ(keys_.delivered(), 3);
}

TEST_F(Required, AlertKeyLeavesWithoutTheCheck) {
  alert(key::kCtrlEnter);
  keys({key::kCtrlEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEnter);
}

TEST_F(Required, CompleteAllStopsOnABlankRequiredField) {
  select_field(-1);
  keys({'B', key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(code.text(), "B     ");
  EXPECT_FALSE(current_screen()->complete_all);
  EXPECT_EQ(bells(), 1);
}

// --- Going back: field 1, go-back symbols, repeats ---------------------------------------------

TEST_F(Accept, GoingBackFromFieldOneStaysWithTheBell) {
  StringVar<4> a;
  LongVar top(10), left(10);
  const Element only[] = {
      EntryField{0, 0x4F, 1, 1, 0x70, nullptr, &pictures::kText2, nullptr, &a.var}};
  Screen s{
      .colour = 0x1F, .rows = 2, .cols = 10, .top = &top.var, .left = &left.var, .elements = only};
  open_screen(s);
  keys({key::kUp, 'k', key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(a.text(), "k   ");
}

TEST_F(Accept, GoBackSymbolNamesTheTarget) {
  StringVar<4> a, b, c;
  LongVar back(1);  // field 1
  LongVar top(10), left(10);
  const Element form[] = {
      EntryField{0, 0x4F, 1, 1, 0x70, nullptr, &pictures::kText2, nullptr, &a.var},
      EntryField{0, 0x4F, 2, 1, 0x70, nullptr, &pictures::kText2, nullptr, &b.var},
      EntryField{0, 0x4F, 3, 1, 0x70, nullptr, &pictures::kText2, &back.var, &c.var},
  };
  Screen s{
      .colour = 0x1F, .rows = 4, .cols = 10, .top = &top.var, .left = &left.var, .elements = form};
  open_screen(s);
  keys({'a', key::kEnter});
  EXPECT_EQ(accept(), 1);
  keys({'b', key::kEnter});
  EXPECT_EQ(accept(), 2);
  keys({key::kEsc, 'x', key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(a.text(), "x   ");
  EXPECT_EQ(b.text(), "b   ");
}

class RepeatEntry : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    index.set(1);
    open_screen(screen);
    select_field(2);
  }
  StringVar<3> cell;
  LongVar index{1};
  LongVar top_{1}, left_{1};
  Element els[3] = {
      EntryField{0, 0x4F, 1, 10},
      Repeat{.rows = 3, .cols = 1, .row_step = 1, .index = &index.var, .elements = 1},
      EntryField{0, 0x4F, 2, 2, 0x70, nullptr, &pictures::kText2, nullptr, &cell.var},
  };
  Screen screen{
      .colour = 0x1F, .rows = 6, .cols = 20, .top = &top_.var, .left = &left_.var, .elements = els};
};

TEST_F(RepeatEntry, ForwardStepsThroughOccurrencesAndBackReturns) {
  keys({'a', key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(index.get(), 1);
  EXPECT_TRUE(current_screen()->repeat_advance);
  EXPECT_EQ(current_screen()->current, 2);
  keys({'b', key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(index.get(), 2);
  EXPECT_EQ(text_at(2, 2, 2), "a ");
  EXPECT_EQ(text_at(3, 2, 2), "b ");
  // In occurrence 3, Up goes back to occurrence 2.
  keys({key::kUp, key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(index.get(), 2);
  ASSERT_GE(console_.cursors().size(), 4u);
  EXPECT_EQ(console_.cursors()[3].row, 3);
  // The last occurrence completes on to the field after the repeat (wrapping to field 1).
  keys({'c', key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(index.get(), 3);
  EXPECT_FALSE(current_screen()->repeat_advance);
  EXPECT_EQ(current_screen()->current, 3);
}

// --- Pause prompts ------------------------------------------------------------------------------

class Pause : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    open_screen(screen);
    video::write_text(2, 2, "under", 0x1F);
  }
  LongVar top_{1}, left_{1};
  Element els[2] = {
      EntryField{0, 0x4F, 1, 10},
      PausePrompt{0, 0x4E, 2, 2, 0x70, nullptr, nullptr, nullptr, "PRESS"},
  };
  Screen screen{
      .colour = 0x1F, .rows = 4, .cols = 20, .top = &top_.var, .left = &left_.var, .elements = els};
};

TEST_F(Pause, ShowsThePromptAndRestoresTheArea) {
  select_field(2);
  keys({'y'});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(keyboard::last_key(), 'y');
  EXPECT_EQ(frame_text(console_.frames().back(), 2, 2, 5), "PRESS");
  EXPECT_EQ(frame_attr(console_.frames().back(), 2, 2), 0x4E);
  EXPECT_EQ(text_at(2, 2, 5), "under");
  EXPECT_EQ(attr_at(2, 2), 0x1F);
}

TEST_F(Pause, EscLeavesBackward) {
  select_field(2);
  keys({key::kEsc});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(keyboard::last_key(), key::kEsc);
}

TEST_F(Pause, CompleteAllDoesNotWait) {
  select_field(2);
  select_field(-1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(keys_.delivered(), 0);
}

// --- Without a screen ----------------------------------------------------------------------------

TEST_F(Accept, AcceptWithoutAnOpenScreenHalts) {
  close_screens_to(0);
  const auto folder =
      std::filesystem::temp_directory_path() / ("guild_entry_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  set_dump_file((folder / "KORVENT.DMP").string());
  keys({key::kEnter, key::kEnter, key::kEnter});
  int exit_code = -1;
  try {
    accept();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  EXPECT_EQ(exit_code, 255);
  std::ifstream in(folder / "KORVENT.DMP", std::ios::binary);
  const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(dump.find("ERROR CODE:58 NO OPEN SCREEN"), std::string::npos) << dump;
  reset_halt_state();
  std::filesystem::remove_all(folder);
}

TEST_F(Accept, NoFieldsReturnsZero) {
  LongVar top(1), left(1);
  Screen bare{.colour = 0x1F, .rows = 2, .cols = 5, .top = &top.var, .left = &left.var};
  open_screen(bare);
  EXPECT_EQ(accept(), 0);
}

// --- Menus, point bars and procedure returns
// ------------------------------------

namespace menus {

using namespace std::string_view_literals;

// The shape of a main menu: two stops, then a wrapping menu of three items.
class MenuInAccept : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    open_screen(screen);
  }

  StringVar<32> choice;
  LongVar top_{1}, left_{1};
  Element els[6] = {
      EntryField{kFromBeneath, 0, 4, 73},
      EntryField{kFromBeneath, 0, 4, 73},
      Menu{kFromBeneath | kWrap | kSelectReverse, 0, 4, 73, 0, nullptr, nullptr, nullptr,
           &choice.var, 3},
      MenuItem{kHasText, 0x1F, 6, 36, 0x70, nullptr, nullptr, 0, "Show BY NAME"},
      MenuItem{kHasText, 0x1F, 8, 33, 0x70, nullptr, nullptr, 0, "PRINT MAILING LABELS"},
      MenuItem{kHasText, 0x1F, 10, 42, 0x70, nullptr, nullptr, 0, "Quit"},
  };
  Screen screen{.colour = 0x3F,
                .rows = 25,
                .cols = 78,
                .top = &top_.var,
                .left = &left_.var,
                .elements = els};
};

TEST_F(MenuInAccept, StopsThenTheMenuChooses) {
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(accept(), 2);
  select_field(3);
  keys({key::kDown, key::kEnter});
  EXPECT_EQ(accept(), 3);
  EXPECT_EQ(item_chosen(), 2);
  EXPECT_EQ(choice.text().substr(0, 21), "PRINT MAILING LABELS ");
  // The item shows in its colour again, its text unchanged.
  EXPECT_EQ(text_at(8, 33, 20), "PRINT MAILING LABELS");
  EXPECT_EQ(attr_at(8, 33), 0x1F);
}

TEST_F(MenuInAccept, EscGoesBackPastTheStops) {
  select_field(3);
  keys({key::kEsc});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(keyboard::last_key(), key::kEsc);
  EXPECT_EQ(item_chosen(), 0);
}

TEST_F(MenuInAccept, AlertThenCompleteAllChoosesTheHighlightedItem) {
  alert(key::kCtrlEnter);
  select_field(3);
  keys({key::kDown, key::kCtrlEnter});
  EXPECT_EQ(accept(), 3);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEnter);
  EXPECT_EQ(item_chosen(), 0);
  update_from_saved();
  select_field(-16384);
  select_field(-1);
  const int delivered = keys_.delivered();
  EXPECT_EQ(accept(), 3);
  EXPECT_EQ(keys_.delivered(), delivered);
  EXPECT_EQ(item_chosen(), 2);
  EXPECT_EQ(keyboard::last_key(), 0);
}

TEST_F(Accept, PointBarsRunInTheAcceptLoop) {
  LongVar n(1), top(1), left(1);
  const Element table[] = {
      EntryField{0, 0x4F, 1, 1},
      Repeat{.rows = 3, .cols = 1, .row_step = 1, .index = &n.var, .elements = 1},
      PointBar{kSelectReverse, 0x70, 2, 2, 0, nullptr, nullptr, &n.var, 1, 10},
  };
  Screen s{
      .colour = 0x1F, .rows = 5, .cols = 20, .top = &top.var, .left = &left.var, .elements = table};
  open_screen(s);
  for (int row = 2; row <= 4; ++row) show(Value::of_text("A ROW"), row, 2);
  select_field(2);
  keys({key::kEnter});
  EXPECT_EQ(accept(), 2);
  // The bar waited on its first row for the key that completed it.
  EXPECT_EQ(keys_.delivered(), 1);
  EXPECT_EQ(item_chosen(), 1);
  // A point bar never steps the repeat on by itself.
  EXPECT_FALSE(current_screen()->repeat_advance);
  EXPECT_EQ(n.get(), 1);
}

const Screen kLeftOpen{.colour = 0x4F, .rows = 5, .cols = 20};
void SCR_LEAVES_OPEN() {
  open_screen(kLeftOpen);
  open_screen(kLeftOpen);
}

TEST_F(Accept, ProcedureReturnClosesTheScreensItLeftOpen) {
  register_procedure("SCRTEST", "SCR_LEAVES_OPEN", &SCR_LEAVES_OPEN);
  const host::CellGrid before = video::cells();
  const int depth = screen_depth();
  call_procedure("SCR_LEAVES_OPEN");
  EXPECT_EQ(screen_depth(), depth);
  EXPECT_TRUE(video::cells() == before);
  reset_activations();
}

}  // namespace menus
}  // namespace
}  // namespace guild::screen
