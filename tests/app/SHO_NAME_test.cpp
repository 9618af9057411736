// The member browse in name order on the in-memory console, over a real member file: its
// window cell for cell, the locator, the page moves, the calls of the member form for Ins,
// Enter, Ctrl-Enter and Del with the refresh after each, the empty file, pick mode and the
// exits.
#include <cstdio>
#include <string>
#include <vector>

#include "member_browse_fixture.h"

namespace guild::app::testing {
namespace {

constexpr int kFirstRow = 6;
constexpr int kRows = 17;
constexpr int kBarCol = 4;
constexpr std::uint8_t kBar = 0x07;  // the reverse of the table area's 70h

std::string member_name(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "M%02d", i);
  return text;
}

class ShoName : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    // 70 columns do not fit right of the menu item: centred; 25 rows start at row 1.
    top_ = 1;
    left_ = 6;
  }

  std::vector<std::int32_t> add_numbered(int count) {
    std::vector<std::int32_t> records;
    for (int i = 1; i <= count; ++i) records.push_back(add({member_name(i), "ANN", "B"}));
    return records;
  }

  // The last names shown in the table rows of a frame ("" for a blank row).
  std::vector<std::string> rows_in(const host::CellGrid& frame) const {
    std::vector<std::string> out;
    for (int r = 0; r < kRows; ++r) out.push_back(clip(text_in(frame, kFirstRow + r, 5, 20)));
    return out;
  }
  std::vector<std::string> rows() const { return rows_in(console_.frames().back()); }
  static std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(member_name(i));
    out.resize(kRows);
    return out;
  }
  int bar_in(const host::CellGrid& frame) const {
    return bar_row(frame, kFirstRow, kRows, kBarCol, kBar);
  }
  int bar() const { return bar_in(console_.frames().back()); }
  std::string locator_in(const host::CellGrid& frame) const { return text_in(frame, 4, 28, 20); }
};

TEST_F(ShoName, WindowMatchesItsLayoutCellForCell) {
  add({"SMITH", "JOHN", "Q", "", "", 2125551234, 7185550000});
  add({"ADAMS", "MARY", "", "", "", 0, 3125559876});
  add({"JONES", "ann", "X"});
  keys_.add({key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(console_.frames().size(), 1u);

  WindowPicture want(25, 70, 0x1F);
  want.area(6, 3, 17, 66, ' ', 0x70);
  want.area(1, 1, 1, 70, 0xDB, 0x1F);
  want.area(25, 1, 1, 70, 0xDB, 0x1F);
  want.area(2, 1, 23, 1, 0xDB, 0x1F);
  want.area(2, 70, 23, 1, 0xDB, 0x1F);
  want.area(15, 2, 3, 1, 0xDB, 0x11);
  want.text(2, 30, "Show BY NAME");
  want.area(3, 16, 1, 2, ' ', 0x11);
  want.area(3, 19, 1, 4, ' ', 0x11);
  want.text(4, 21, "LOCATE:", 0x1B);
  want.text(5, 5, "LAST NAME   FIRST,MIDDLE INTL  HOME#           WORK#");
  want.text(23, 13, "Ins to Add", 0x1B);
  want.text(23, 47, "Enter to Change", 0x1B);
  want.text(24, 13, "Del to Delete", 0x1B);
  want.text(24, 46, "Ctrl-Esc to Exit", 0x1B);
  // Rows in name order: last name, first initial, middle initial, the two telephones.
  want.text(6, 5, "ADAMS");
  want.text(6, 26, "M");
  want.text(6, 36, "(000)000-0000");
  want.text(6, 52, "(312)555-9876");
  want.text(7, 5, "JONES");
  want.text(7, 26, "a");
  want.text(7, 30, "X");
  want.text(7, 36, "(000)000-0000");
  want.text(7, 52, "(000)000-0000");
  want.text(8, 5, "SMITH");
  want.text(8, 26, "J");
  want.text(8, 30, "Q");
  want.text(8, 36, "(212)555-1234");
  want.text(8, 52, "(718)555-0000");
  // The bar on the first row, 62 columns from column 4.
  want.area(6, 4, 1, 62, 0, kBar);
  expect_window(console_.frames().front(), want);
  // The cursor waits at the locator's first position.
  const host::CursorState cursor = console_.cursors().front();
  EXPECT_EQ(cursor.shape, host::CursorShape::kUnderline);
  EXPECT_EQ(cursor.row, 4);
  EXPECT_EQ(cursor.col, 28 + left_ - 1);
}

// Each key moves the page as the scrolling tables do; the frame after it shows the rows and
// the bar (30 members M01..M30).
TEST_F(ShoName, PageKeysMoveThePageAndTheBar) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int first, last, bar;
  };
  const std::vector<Case> cases = {
      {"first page", {}, 1, 17, 1},
      {"down inside the page", {key::kDown, key::kDown}, 1, 17, 3},
      {"down on the bottom row scrolls", std::vector<int>(17, key::kDown), 2, 18, 17},
      // Only 13 members follow the page: it moves by 13.
      {"page down near the end", {key::kPgDn}, 14, 30, 1},
      {"page down at the end stays", {key::kPgDn, key::kPgDn}, 14, 30, 1},
      {"last page", {key::kCtrlPgDn}, 14, 30, 17},
      {"last page then up on the top row", {key::kCtrlPgDn, key::kPgUp}, 1, 17, 17},
      {"first page again", {key::kCtrlPgDn, key::kCtrlPgUp}, 1, 17, 1},
      {"up on the first row at the start", {key::kUp}, 1, 17, 1},
  };
  add_numbered(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k : c.keys) keys_.add({k});
    keys_.add({key::kCtrlEsc});
    run("SHO_NAME");
    std::vector<std::string> want = numbered(c.first, std::min(c.last, 30));
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(bar(), c.bar);
  }
}

// S, M, I typed ahead: the locator collects all three and searches once, after the I; the
// first member at or after SMI comes on the top row under the bar.
TEST_F(ShoName, TypedLettersSearchOnceForTheWholePrefix) {
  for (const char* last : {"ADAMS", "BAKER", "SMALL", "SMITH", "SMITHERS", "SNOW", "YOUNG"})
    add({last, "ANN"});
  keys_.add({'S', 'M', 'I', key::kCtrlEsc});
  run("SHO_NAME");
  const auto& frames = console_.frames();
  ASSERT_EQ(frames.size(), 4u);
  // While letters are waiting the page stays and the locator grows.
  EXPECT_EQ(rows_in(frames[1])[0], "ADAMS");
  EXPECT_EQ(clip(locator_in(frames[1])), "S");
  EXPECT_EQ(rows_in(frames[2])[0], "ADAMS");
  EXPECT_EQ(clip(locator_in(frames[2])), "SM");
  EXPECT_EQ(clip(locator_in(frames[3])), "SMI");
  // The last page holds SMITH with the bar on it (fewer than 17 follow it).
  EXPECT_EQ(rows_in(frames[3])[0], "ADAMS");
  EXPECT_EQ(rows_in(frames[3])[bar_in(frames[3]) - 1], "SMITH");
  // The cursor stands after the typed characters.
  EXPECT_EQ(console_.cursors()[3].col, 28 + 3 + left_ - 1);
}

TEST_F(ShoName, LocatedMemberBecomesTheTopRowWhenAPageFollows) {
  add_numbered(40);
  keys_.add({'M', '2', '5', key::kCtrlEsc});
  run("SHO_NAME");
  // 25..40 are only 16 members: the last page is shown, the bar on M25.
  EXPECT_EQ(rows(), numbered(24, 40));
  EXPECT_EQ(bar(), 2);

  keys_.add({'M', '1', '0', key::kCtrlEsc});
  run("SHO_NAME");
  EXPECT_EQ(rows(), numbered(10, 26));
  EXPECT_EQ(bar(), 1);
}

TEST_F(ShoName, PrefixBeyondEveryNameShowsTheLastPageOnTheLastMember) {
  add_numbered(20);
  keys_.add({'Z', key::kCtrlEsc});
  run("SHO_NAME");
  EXPECT_EQ(rows(), numbered(4, 20));
  EXPECT_EQ(bar(), 17);
}

TEST_F(ShoName, BackspaceRemovesTheLastLetterAndOtherKeysEmptyTheLocator) {
  add_numbered(40);
  keys_.add({'M', '3', 'X', key::kBackspace, key::kCtrlPgUp, key::kCtrlEsc});
  run("SHO_NAME");
  const auto& frames = console_.frames();
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(clip(locator_in(frames[2])), "M3");
  EXPECT_EQ(clip(locator_in(frames[3])), "M3X");
  EXPECT_EQ(rows_in(frames[3])[0], "M01");
  // M3 searched after the Backspace: M30..M40 end the file, so the last page with the bar
  // on M30.
  EXPECT_EQ(clip(locator_in(frames[4])), "M3");
  EXPECT_EQ(rows_in(frames[4]), numbered(24, 40));
  EXPECT_EQ(bar_in(frames[4]), 7);
  EXPECT_EQ(rows_in(frames[5]), numbered(1, 17));
  // Ctrl-PgUp went to the first page and emptied the locator.
  EXPECT_EQ(clip(locator_in(frames[5])), "");
  EXPECT_EQ(console_.cursors()[5].col, 28 + left_ - 1);
}

TEST_F(ShoName, EnterCallsTheFormWithChangeAndShowsTheChangedMember) {
  const auto records = add_numbered(20);
  form_script_ = {changes_last_to("M155")};
  keys_.add({key::kDown, key::kDown, key::kEnter, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(form_calls_[0].action, kActionChange);
  EXPECT_EQ(form_calls_[0].record, records[2]);
  EXPECT_EQ(form_calls_[0].last, "M03");
  // The changed member is located; fewer than 17 members follow it in name order, so the
  // last page is shown with the bar on it.
  std::vector<std::string> last_page;
  for (int i = 5; i <= 15; ++i) last_page.push_back(member_name(i));
  last_page.push_back("M155");
  for (int i = 16; i <= 20; ++i) last_page.push_back(member_name(i));
  EXPECT_EQ(rows(), last_page);
  EXPECT_EQ(bar(), 12);
  EXPECT_EQ(action(), 0);
}

TEST_F(ShoName, AbandonedChangeLeavesThePageAsItWas) {
  add_numbered(20);
  form_script_ = {gives_up()};
  keys_.add({key::kPgDn, key::kDown, key::kEnter, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  const auto& frames = console_.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(rows_in(frames[3]), rows_in(frames[2]));
  EXPECT_EQ(bar_in(frames[3]), 2);
  // The browse's own caller sees the action code it called with.
  EXPECT_EQ(action(), 0);
}

TEST_F(ShoName, CtrlEnterOnTheBarActsAsEnter) {
  const auto records = add_numbered(5);
  form_script_ = {gives_up()};
  keys_.add({key::kDown, key::kCtrlEnter, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(form_calls_[0].action, kActionChange);
  EXPECT_EQ(form_calls_[0].record, records[1]);
}

TEST_F(ShoName, DeletingKeepsTheBarOnTheSameRow) {
  add_numbered(40);
  form_script_ = {deletes()};
  keys_.add({key::kPgDn, key::kDown, key::kDown, key::kDown, key::kDel, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(form_calls_[0].action, kActionDelete);
  EXPECT_EQ(form_calls_[0].last, "M21");
  // The page of 18..34 loses M21 and gains M35; row 4 now shows M22.
  std::vector<std::string> want = numbered(18, 34);
  want.erase(want.begin() + 3);
  want.push_back("M35");
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(bar(), 4);
}

TEST_F(ShoName, AbandonedDeleteChangesNothing) {
  add_numbered(5);
  form_script_ = {gives_up()};
  keys_.add({key::kDel, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(rows(), numbered(1, 5));
  files::set(files::key_of(GUILD(), kGldByName));
  int count = 0;
  for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) ++count;
  EXPECT_EQ(count, 5);
}

TEST_F(ShoName, InsCallsTheFormOnABlankNewRecordAndShowsTheNewMember) {
  add_numbered(30);
  form_script_ = {adds({"M075", "NEW"})};
  keys_.add({key::kCtrlPgDn, key::kIns, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(form_calls_[0].action, kActionAdd);
  EXPECT_EQ(form_calls_[0].record, 0);
  EXPECT_EQ(form_calls_[0].last, "");
  std::vector<std::string> want = {"M075"};
  for (int i = 8; i <= 23; ++i) want.push_back(member_name(i));
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(bar(), 1);
}

TEST_F(ShoName, AbandonedAddLeavesThePage) {
  add_numbered(30);
  form_script_ = {gives_up()};
  keys_.add({key::kPgDn, key::kIns, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(rows(), numbered(14, 30));
  EXPECT_EQ(bar(), 1);
}

// An empty file opens the form at once to add; giving up ends the browse without a key.
TEST_F(ShoName, EmptyFileLeftEmptyEndsTheBrowse) {
  form_script_ = {gives_up()};
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(form_calls_[0].action, kActionAdd);
  EXPECT_EQ(form_calls_[0].record, 0);
  EXPECT_EQ(screen::screen_depth(), 0);
}

TEST_F(ShoName, EmptyFileGetsItsFirstMemberUnderTheBar) {
  form_script_ = {adds({"FIRST", "ANN"})};
  keys_.add({key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  std::vector<std::string> want = {"FIRST"};
  want.resize(17);
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(bar(), 1);
}

// Esc on the bar goes back through the two stops, which end the browse; so does Ctrl-Esc.
TEST_F(ShoName, EscAndCtrlEscEndTheBrowse) {
  add_numbered(3);
  for (int k : {key::kEsc, key::kCtrlEsc}) {
    SCOPED_TRACE(k);
    keys_.add({key::kDown, k});
    run("SHO_NAME");
    EXPECT_EQ(screen::screen_depth(), 0);
    EXPECT_TRUE(form_calls_.empty());
  }
}

// Called with the pick action the browse opens on the member in the record buffer, and
// Enter returns it there with the action code 0.
TEST_F(ShoName, PickModeStartsOnTheCallersMemberAndEnterPicksTheBarMember) {
  const auto records = add_numbered(30);
  files::get(GUILD(), records[19]);
  ASSERT_EQ(error_code(), 0);
  set_action(kActionPick);
  keys_.add({key::kDown, key::kEnter});
  run("SHO_NAME");
  EXPECT_TRUE(form_calls_.empty());
  EXPECT_EQ(action(), kActionDone);
  EXPECT_EQ(clip(load(GLD_LAST()).text), "M21");
  const auto& frames = console_.frames();
  // M20 is the first row of its page, or on the last page with the bar on it.
  EXPECT_EQ(rows_in(frames[0])[bar_in(frames[0]) - 1], "M20");
}

TEST_F(ShoName, PickModeWithoutARecordNumberStartsAtTheKeyValue) {
  add_numbered(30);
  clear_guild_record();
  files::get(GUILD(), 0);
  put_text(GLD_LAST(), "M05");
  set_action(kActionPick);
  keys_.add({key::kCtrlEsc});
  run("SHO_NAME");
  EXPECT_EQ(rows(), numbered(5, 21));
  EXPECT_EQ(bar(), 1);
  // Leaving without a pick keeps the pick action for the caller.
  EXPECT_EQ(action(), kActionPick);
}

TEST_F(ShoName, CtrlEnterInPickModeChangesInsteadOfPicking) {
  const auto records = add_numbered(5);
  files::get(GUILD(), records[0]);
  set_action(kActionPick);
  form_script_ = {gives_up()};
  keys_.add({key::kCtrlEnter, key::kCtrlEsc});
  run("SHO_NAME");
  ASSERT_EQ(form_calls_.size(), 1u);
  EXPECT_EQ(form_calls_[0].action, kActionChange);
  EXPECT_EQ(action(), kActionPick);
}

}  // namespace
}  // namespace guild::app::testing
