// The organization list: its window cell for cell, paging, the pick for a caller, and adding,
// changing and deleting through the form.
#include <string>
#include <vector>

#include "app/organization_fixture.h"
#include "runtime/keys.h"

namespace guild::testing {
namespace {

// The window opens at row 2, column 2 (see the fixture): window cell (r, c) is screen cell
// (r + 1, c + 1). List row i is window row 6 + i; names start at window column 3.
constexpr int kTop = 2, kLeft = 2;
constexpr int kRows = 10;
int screen_row_of(int list_row) {
  return kTop + 6 + list_row - 1;
}
constexpr int kNameCol = kLeft + 2;
constexpr std::uint8_t kBarColour = 0x02;  // the reverse of the green beneath the bar
constexpr std::uint8_t kListColour = 0x0F;

std::vector<std::string> list_of(const host::CellGrid& frame) {
  std::vector<std::string> out;
  for (int i = 1; i <= kRows; ++i)
    out.push_back(clip(frame_text(frame, screen_row_of(i), kNameCol, 25)));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The list row under the bar (0: none); a second highlighted row fails the test.
int bar_of(const host::CellGrid& frame) {
  int found = 0;
  for (int i = 1; i <= kRows; ++i) {
    if (frame_attr(frame, screen_row_of(i), kNameCol) == kBarColour) {
      EXPECT_EQ(found, 0) << "two rows under the bar";
      found = i;
    }
  }
  return found;
}

bool shows(const host::CellGrid& frame, const std::string& text) {
  for (int r = 1; r <= 25; ++r) {
    if (frame_text(frame, r).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string club(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "CLUB %02d", i);
  return text;
}
std::vector<std::string> clubs(int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back(club(i));
  return out;
}

class FindClub : public OrganizationTest {
 protected:
  void add_clubs(int count) {
    for (int i = 1; i <= count; ++i) records_.push_back(add(club(i)));
  }
  int run_list() { return run("FIND_CLUB"); }
  const host::CellGrid& last_frame() const { return console_.frames().back(); }
  std::vector<std::int32_t> records_;
};

// The expected window, element by element.
class ExpectedWindow {
 public:
  ExpectedWindow() {
    area(1, 1, 22, 31, ' ', 0x30);
    area(5, 2, 14, 29, ' ', 0x20);
    area(2, 2, 1, 1, ' ', 0x70);
    area(7, 3, 1, 26, ' ', 0x0F);
    for (int r : {1, 5, 17, 22}) area(r, 1, 1, 31, 0xDB, 0x30);
    for (int r = 2; r <= 21; ++r) {
      if (r == 5 || r == 17) continue;
      area(r, 1, 1, 1, 0xDB, 0x30);
      area(r, 31, 1, 1, 0xDB, 0x30);
    }
    area(7, 2, 1, 1, 0xDB, 0x30);
    area(2, 2, 1, 29, ' ', 0x70);
    area(4, 2, 1, 29, ' ', 0x70);
    text(3, 2, " CHANGE CLUB (ORGANIZATION)  ", 0x70);
    area(6, 2, 1, 29, ' ', 0x0F);
    area(8, 2, 9, 29, ' ', 0x0F);
    area(7, 29, 1, 2, ' ', 0x0F);
    text(18, 2, "        \x18 \x19 to select", 0x40);
    text(19, 2, "  Ins to Add   Del to Delete ", 0x40);
    text(20, 2, "       Enter to change       ", 0x40);
    area(21, 2, 1, 29, ' ', 0x40);
  }
  // The list after its first fill: the table area blanked (the cell before the first row
  // too), the names, the bar.
  void list(const std::vector<std::string>& names, int bar) {
    area(7, 2, 10, 27, ' ', 0);
    for (std::size_t i = 0; i < names.size(); ++i) text(7 + static_cast<int>(i), 3, names[i], 0);
    if (bar > 0) area(6 + bar, 2, 1, 27, 0, kBarColour);
  }
  host::Cell at(int r, int c) const {
    return grid_[static_cast<std::size_t>((r - 1) * 31 + c - 1)];
  }

 private:
  host::Cell& cell(int r, int c) { return grid_[static_cast<std::size_t>((r - 1) * 31 + c - 1)]; }
  // ch or attr 0: kept.
  void area(int r, int c, int rows, int cols, std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        if (ch != 0) cell(r + i, c + j).ch = ch;
        if (attr != 0) cell(r + i, c + j).attr = attr;
      }
    }
  }
  void text(int r, int c, const std::string& s, std::uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      host::Cell& x = cell(r, c + static_cast<int>(i));
      x.ch = static_cast<std::uint8_t>(s[i]);
      if (attr != 0) x.attr = attr;
    }
  }
  std::array<host::Cell, 22 * 31> grid_{};
};

TEST_F(FindClub, WindowMatchesTheLayoutCellForCell) {
  add_all({"ROTARY", "KIWANIS", "ELKS"});
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  ASSERT_EQ(console_.frames().size(), 1u);
  ExpectedWindow expected;
  expected.list({"ELKS", "KIWANIS", "ROTARY"}, 1);
  const host::CellGrid& shown = frame(0);
  for (int r = 1; r <= 22; ++r) {
    for (int c = 1; c <= 31; ++c) {
      const host::Cell want = expected.at(r, c);
      const int sr = r + kTop - 1, sc = c + kLeft - 1;
      const host::Cell got = shown[static_cast<std::size_t>((sr - 1) * 80 + sc - 1)];
      EXPECT_EQ(got.ch, want.ch) << "window row " << r << " col " << c;
      EXPECT_EQ(got.attr, want.attr) << "window row " << r << " col " << c;
    }
  }
  // Nothing outside the window is touched; the cursor is hidden.
  EXPECT_EQ(frame_text(shown, 1), std::string(80, ' '));
  EXPECT_EQ(frame_text(shown, 2, 33, 48), std::string(48, ' '));
  EXPECT_EQ(console_.cursors().front().shape, host::CursorShape::kHidden);
  // The window is gone after the return.
  EXPECT_EQ(screen_row(8, 4, 7), "       ");
}

TEST_F(FindClub, BarAndPagesMoveThroughTheList) {
  add_clubs(25);
  struct Step {
    int key;
    int first, last;  // clubs shown after the key
    int bar;
  };
  const std::vector<Step> steps = {
      {key::kDown, 1, 10, 2},       {key::kEnd, 1, 10, 10},     {key::kDown, 2, 11, 10},
      {key::kDown, 3, 12, 10},      {key::kPgDn, 13, 22, 10},   {key::kPgDn, 16, 25, 10},
      {key::kDown, 16, 25, 10},     {key::kHome, 16, 25, 1},    {key::kUp, 15, 24, 1},
      {key::kPgUp, 5, 14, 1},       {key::kPgUp, 1, 10, 1},     {key::kUp, 1, 10, 1},
      {key::kCtrlPgDn, 16, 25, 10}, {key::kCtrlPgUp, 1, 10, 1},
  };
  for (const Step& s : steps) keys_.add({s.key});
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  ASSERT_EQ(console_.frames().size(), steps.size() + 1);
  EXPECT_EQ(list_of(frame(0)), clubs(1, 10));
  EXPECT_EQ(bar_of(frame(0)), 1);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(list_of(frame(i + 1)), clubs(steps[i].first, steps[i].last)) << "after key " << i;
    EXPECT_EQ(bar_of(frame(i + 1)), steps[i].bar) << "after key " << i;
  }
}

TEST_F(FindClub, ShortListKeepsTheBarOnFilledRows) {
  add_clubs(3);
  keys_.add({key::kDown, key::kDown, key::kDown, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  ASSERT_EQ(console_.frames().size(), 4u);
  EXPECT_EQ(bar_of(frame(2)), 3);
  // Down from the last filled row passes the blank rows; the bar comes back to row 1.
  EXPECT_EQ(list_of(frame(3)), clubs(1, 3));
  EXPECT_EQ(bar_of(frame(3)), 1);
}

TEST_F(FindClub, EscAndCtrlEscLeaveTheActionCodeAsItWas) {
  add_clubs(2);
  for (int action : {0, 4}) {
    for (int leave : {key::kEsc, key::kCtrlEsc}) {
      app::set_action(action);
      keys_.add({key::kDown, leave});
      EXPECT_EQ(run_list(), -1);
      EXPECT_EQ(app::action(), action) << leave;
      EXPECT_EQ(keys_.remaining(), 0u);
    }
  }
}

TEST_F(FindClub, PickReturnsTheNameUnderTheBar) {
  add_all({"ROTARY", "KIWANIS", "ELKS", "MOOSE"});
  app::set_action(app::kActionPick);
  // The caller's text is not an organization: the list opens at the next name, MOOSE.
  set_name("LIONS");
  files::get(app::ORGANZTN(), 0);
  keys_.add({key::kDown, key::kEnter});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(list_of(frame(0)), (std::vector<std::string>{"ELKS", "KIWANIS", "MOOSE", "ROTARY"}));
  EXPECT_EQ(bar_of(frame(0)), 3);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(name_in_buffer(), "ROTARY");
  EXPECT_EQ(files::pointer(app::ORGANZTN()), 1);
}

TEST_F(FindClub, PickStartsOnTheCurrentRecordOrTheNextName) {
  add_clubs(30);
  struct Case {
    const char* name;
    bool read;  // the caller read the record (it is the current record)
    int first, bar;
  };
  const std::vector<Case> cases = {
      {"CLUB 05", true, 5, 1},    // becomes the top row
      {"CLUB 07X", false, 8, 1},  // the next name
      {"club 12", false, 12, 1},  // letter case does not count
      {"CLUB 27", true, 21, 7},   // near the end: the last page with the bar on it
      {"ZZZ", false, 21, 1},      // after every name: the last page, the bar where it was
      {"", false, 1, 1},          // a blank name: the first page
  };
  for (const Case& c : cases) {
    const std::size_t first_frame = console_.frames().size();
    app::set_action(app::kActionPick);
    set_name(c.name);
    if (c.read) {
      files::get(app::ORGANZTN(), files::key_of(app::ORGANZTN(), app::kOrgByOrganztn));
      ASSERT_EQ(error_code(), 0) << c.name;
    } else {
      files::get(app::ORGANZTN(), 0);
    }
    keys_.add({key::kEsc});
    EXPECT_EQ(run_list(), -1);
    EXPECT_EQ(list_of(frame(first_frame)), clubs(c.first, c.first + 9)) << c.name;
    EXPECT_EQ(bar_of(frame(first_frame)), c.bar) << c.name;
    EXPECT_EQ(app::action(), app::kActionPick) << c.name;
  }
}

TEST_F(FindClub, CtrlEnterInPickModeOpensTheChangeForm) {
  add_all({"ELKS", "KIWANIS"});
  app::set_action(app::kActionPick);
  set_name("ELKS");
  files::get(app::ORGANZTN(), 0);
  // Ctrl-Enter on KIWANIS: the form opens and waits; Ctrl-Home blanks the name, the new
  // one is typed and Enter saves. Back in the list, Esc ends it without a pick.
  keys_.add({key::kDown, key::kCtrlEnter, key::kCtrlHome});
  for (char ch : std::string("LIONS")) keys_.add({ch});
  keys_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ELKS", "LIONS"}));
  EXPECT_EQ(app::action(), app::kActionPick);
  // The list was refilled with the changed name under the bar.
  EXPECT_EQ(list_of(last_frame()), (std::vector<std::string>{"ELKS", "LIONS"}));
  EXPECT_EQ(bar_of(last_frame()), 2);
}

// Ctrl-Enter on the bar of the list called from the main menu opens the form as Enter does:
// it waits, and leaving it writes nothing.
TEST_F(FindClub, CtrlEnterOnTheBarOpensTheFormWhichWritesNothingWhenLeft) {
  add_all({"ELKS", "KIWANIS"});
  const std::string before = guild::testing::read_file(folder_ / "ORGANZTN.DAT") +
                             guild::testing::read_file(folder_ / "ORGANZTN.K01");
  keys_.add({key::kDown, key::kCtrlEnter, key::kCtrlEsc, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(keys_.remaining(), 0u);
  ASSERT_EQ(console_.frames().size(), 4u);
  // The third key was read by the form, which showed KIWANIS in its field.
  auto form_row = [](const host::CellGrid& f) {
    for (int r = 1; r <= 25; ++r) {
      if (frame_text(f, r).find("CLUB :") != std::string::npos) return frame_text(f, r);
    }
    return std::string();
  };
  EXPECT_EQ(form_row(frame(1)), "");
  EXPECT_NE(form_row(frame(2)).find("KIWANIS"), std::string::npos) << form_row(frame(2));
  EXPECT_EQ(guild::testing::read_file(folder_ / "ORGANZTN.DAT") +
                guild::testing::read_file(folder_ / "ORGANZTN.K01"),
            before);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ELKS", "KIWANIS"}));
}

TEST_F(FindClub, EnterChangesAndTheListFollowsTheNewName) {
  add_all({"ELKS", "KIWANIS", "MOOSE"});
  keys_.add({key::kEnter, key::kCtrlHome});
  for (char ch : std::string("ROTARY")) keys_.add({ch});
  keys_.add({key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"KIWANIS", "MOOSE", "ROTARY"}));
  EXPECT_EQ(list_of(last_frame()), (std::vector<std::string>{"KIWANIS", "MOOSE", "ROTARY"}));
  EXPECT_EQ(bar_of(last_frame()), 3);
  // The list's own caller sees the action code it called with.
  EXPECT_EQ(app::action(), 0);
}

TEST_F(FindClub, EscInTheFormKeepsTheListAndItsPage) {
  add_clubs(12);
  // Enter opens the form on CLUB 03; Esc there leaves the form; the list goes on.
  keys_.add({key::kDown, key::kDown, key::kEnter, key::kEsc, key::kDown, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(keys_.remaining(), 0u);
  ASSERT_EQ(console_.frames().size(), 6u);
  EXPECT_EQ(list_of(frame(4)), clubs(1, 10));
  EXPECT_EQ(bar_of(frame(4)), 3);
  EXPECT_EQ(bar_of(frame(5)), 4);
  EXPECT_EQ(names_in_file(), clubs(1, 12));
}

TEST_F(FindClub, DeleteKeepsTheBarOnItsRow) {
  add_clubs(5);
  keys_.add({key::kDown, key::kDown, key::kDel, key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{club(1), club(2), club(4), club(5)}));
  EXPECT_EQ(list_of(last_frame()), (std::vector<std::string>{club(1), club(2), club(4), club(5)}));
  EXPECT_EQ(bar_of(last_frame()), 3);
}

TEST_F(FindClub, DeleteAbandonedChangesNothing) {
  add_clubs(3);
  keys_.add({key::kDel, key::kEsc, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), clubs(1, 3));
  EXPECT_EQ(list_of(last_frame()), clubs(1, 3));
}

TEST_F(FindClub, InsAddsAndPutsTheBarOnTheNewName) {
  add_clubs(12);
  keys_.add({key::kIns});
  for (char ch : std::string("CLUB 07A")) keys_.add({ch});
  keys_.add({key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  std::vector<std::string> want = clubs(1, 12);
  want.insert(want.begin() + 7, "CLUB 07A");
  EXPECT_EQ(names_in_file(), want);
  // Fewer than a page from the new name to the end: the last page, the new name under the
  // bar.
  EXPECT_EQ(list_of(last_frame()), std::vector<std::string>(want.begin() + 3, want.end()));
  EXPECT_EQ(bar_of(last_frame()), 5);
}

TEST_F(FindClub, InsWithAnExistingNameIsRefused) {
  add_clubs(3);
  keys_.add({key::kIns});
  for (char ch : std::string("club 02")) keys_.add({ch});
  keys_.add({key::kEnter, key::kEsc, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), clubs(1, 3));
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(console_.bells(), 1);
  // The form asked for the name again with the reason on its message line.
  ASSERT_EQ(console_.frames().size(), 11u);
  EXPECT_TRUE(shows(frame(9), "CREATES DUPLICATE ENTRY"));
  EXPECT_EQ(list_of(frame(10)), clubs(1, 3));
}

TEST_F(FindClub, EmptyFileOpensTheFormAndLeavingItEndsTheList) {
  app::set_action(app::kActionPick);
  keys_.add({key::kEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), std::vector<std::string>{});
  EXPECT_EQ(app::action(), app::kActionPick);
  // The form was up over the list when the key was read.
  ASSERT_EQ(console_.frames().size(), 1u);
  EXPECT_TRUE(shows(frame(0), "CLUB :"));
}

TEST_F(FindClub, EmptyFileFirstAddShowsIt) {
  for (char ch : std::string("ELKS")) keys_.add({ch});
  keys_.add({key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), std::vector<std::string>{"ELKS"});
  EXPECT_EQ(list_of(last_frame()), std::vector<std::string>{"ELKS"});
  EXPECT_EQ(bar_of(last_frame()), 1);
}

TEST_F(FindClub, RenamingLeavesTheMembersClubAlone) {
  ASSERT_EQ(files::create(app::GUILD()), 0);
  app::clear_guild_record();
  assign(app::GLD_LAST(), Value::of_text("SMITH"));
  assign(app::GLD_CLUB(), Value::of_text("ROTARY"));
  files::add(app::GUILD());
  ASSERT_EQ(error_code(), 0);
  add("ROTARY");
  keys_.add({key::kEnter, key::kCtrlHome});
  for (char ch : std::string("ROTARY INTL")) keys_.add({ch});
  keys_.add({key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run_list(), -1);
  EXPECT_EQ(names_in_file(), std::vector<std::string>{"ROTARY INTL"});
  app::clear_guild_record();
  files::get(app::GUILD(), 1);
  ASSERT_EQ(error_code(), 0);
  EXPECT_EQ(clip(load(app::GLD_CLUB()).text), "ROTARY");
}

}  // namespace
}  // namespace guild::testing
