// The roster prompt on the in-memory console: its window, a known name printing at once and
// asked again, an unknown name sent to the organization list in pick mode (a stand-in here),
// a blank name, the delete action, and the ways out.
#include <functional>
#include <string>

#include "listing_fixture.h"
#include "runtime/keys.h"

namespace guild::listing_test {
namespace {

using guild::testing::frame_attr;
using guild::testing::frame_text;

// The window for a current area at row 14, column 12, 20 wide: it goes below the area (rows
// 15-23) and, too wide to go beside it, is centred across (columns 13-68).
constexpr int kTop = 15;
constexpr int kLeft = 13;

// What the organization list does when the prompt calls it.
std::function<void()> g_find_club;
void FIND_CLUB_STAND_IN() {
  if (g_find_club) g_find_club();
}

std::string roster_heading(const std::string& club) {
  return blanks(22) + "ROSTER FOR " + pad(club, 25) + "\n\n\r";
}

class AskOrganztn : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    screen::set_current_area(14, 12, 1, 20);
    keyboard::attach(&typed_);
    if (const ProcedureRow* row = find_procedure("FIND_CLUB")) {
      saved_module_ = row->module;
      saved_entry_ = row->entry;
    }
    register_procedure("GUILD20", "FIND_CLUB", &FIND_CLUB_STAND_IN);
    g_find_club = nullptr;
    add_organization("ROTARY");
    add_organization("KIWANIS");
    add({"SMITH", "JOHN", "", "", "ROTARY"});
    add({"JONES", "MARY", "", "", "KIWANIS"});
    app::clear_guild_record();
  }
  void TearDown() override {
    register_procedure(saved_module_, "FIND_CLUB", saved_entry_);
    g_find_club = nullptr;
    ListingTest::TearDown();
  }
  // Each key after a pause, so that the printing does not drop it as typed ahead.
  void type(std::initializer_list<int> codes) {
    for (int code : codes) typed_.pause(1).key(code);
  }
  void type(const std::string& text) {
    for (char c : text) typed_.pause(1).key(static_cast<unsigned char>(c));
  }
  std::string name_shown(const host::CellGrid& g) const {
    return frame_text(g, kTop + 3, kLeft + 29, 25);
  }
  int rosters_printed() const {
    int n = 0;
    for (std::size_t at = printed().find("ROSTER FOR"); at != std::string::npos;
         at = printed().find("ROSTER FOR", at + 1)) {
      ++n;
    }
    return n;
  }

  host::ScriptedKeys typed_;
  std::string saved_module_ = "GUILD20";
  ProcedureEntry saved_entry_ = nullptr;
};

TEST_F(AskOrganztn, TheWindowShowsItsFrameTextsAndTheClubInTheRecord) {
  set_club("LIONS");
  type({key::kCtrlEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  const host::CellGrid& g = console_.frames().at(0);
  auto ch = [&](int r, int c) {
    return static_cast<std::uint8_t>(frame_text(g, kTop + r - 1, kLeft + c - 1, 1)[0]);
  };
  auto attr = [&](int r, int c) { return frame_attr(g, kTop + r - 1, kLeft + c - 1); };
  struct Line {
    int row;
    std::uint8_t left, middle, right;
  };
  for (const Line& l :
       {Line{1, 0xC9, 0xCD, 0xBB}, Line{5, 0xCC, 0xCD, 0xB9}, Line{9, 0xC8, 0xCD, 0xBC}}) {
    EXPECT_EQ(ch(l.row, 1), l.left) << l.row;
    EXPECT_EQ(ch(l.row, 56), l.right) << l.row;
    for (int c = 2; c <= 55; ++c) EXPECT_EQ(ch(l.row, c), l.middle) << l.row << "," << c;
    EXPECT_EQ(attr(l.row, 1), 0x1F);
    EXPECT_EQ(attr(l.row, 30), 0x1F);
  }
  for (int r : {2, 3, 4, 6, 7, 8}) {
    EXPECT_EQ(ch(r, 1), 0xBA) << r;
    EXPECT_EQ(ch(r, 56), 0xBA) << r;
    EXPECT_EQ(attr(r, 56), 0x1F) << r;
  }
  EXPECT_EQ(frame_text(g, kTop + 2, kLeft + 1, 54), pad(" Print Roster for which CLUB", 54));
  EXPECT_EQ(frame_text(g, kTop + 3, kLeft + 1, 28), "       or ORGANIZATION ?    ");
  EXPECT_EQ(frame_text(g, kTop + 6, kLeft + 6, 44), "Type in any letter & ENTER for Pop-Up Table ");
  EXPECT_EQ(attr(3, 2), 0x1F);
  EXPECT_EQ(attr(7, 7), 0x0F);
  // The paints: row 2 and the column beside the name field in 3Bh; the lower half in the
  // screen colour.
  EXPECT_EQ(attr(2, 2), 0x3B);
  EXPECT_EQ(attr(2, 50), 0x3B);
  EXPECT_EQ(attr(4, 55), 0x3B);
  EXPECT_EQ(attr(6, 2), 0x0B);
  EXPECT_EQ(attr(8, 40), 0x0B);
  // The name field shows the club in the record, under the selection colour while edited.
  EXPECT_EQ(name_shown(g), pad("LIONS", 25));
  EXPECT_EQ(attr(4, 30), 0x71);
  EXPECT_EQ(frame_attr(g, kTop - 1, kLeft), 0x07);
  EXPECT_EQ(frame_attr(g, kTop, kLeft + 56), 0x07);
  EXPECT_EQ(printed(), "");
}

TEST_F(AskOrganztn, AKnownNamePrintsAtOnceAndIsAskedAgain) {
  type("ROTARY");
  type({key::kEnter, key::kEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(rosters_printed(), 1);
  EXPECT_EQ(printed().substr(0, roster_heading("ROTARY").size()), roster_heading("ROTARY"));
  EXPECT_NE(printed().find(pad("SMITH", 20)), std::string::npos);
  EXPECT_EQ(printed().find("JONES"), std::string::npos);
  // Asked again with the name just used; the printing left ACTION at 2.
  EXPECT_EQ(name_shown(console_.frames().back()), pad("ROTARY", 25));
  EXPECT_EQ(club(), pad("ROTARY", 25));
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_EQ(screen::screen_depth(), 0);
}

TEST_F(AskOrganztn, ANameInOtherLetterCaseTakesTheStoredName) {
  type("kiwanis");
  type({key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(printed().substr(0, roster_heading("KIWANIS").size()), roster_heading("KIWANIS"));
  EXPECT_NE(printed().find(pad("JONES", 20)), std::string::npos);
}

TEST_F(AskOrganztn, AnUnknownNameOpensTheListInPickModeAndPrintsThePick) {
  int calls = 0;
  g_find_club = [&] {
    ++calls;
    EXPECT_EQ(app::action(), app::kActionPick);
    // The organization buffer holds the text typed.
    EXPECT_EQ(load(app::ORG_ORGANIZATION()).text, pad("A", 25));
    assign(app::ORG_ORGANIZATION(), Value::of_text("ROTARY"));
    app::set_action(app::kActionDone);
  };
  app::set_action(7);
  type({'A', key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rosters_printed(), 1);
  EXPECT_EQ(printed().substr(0, roster_heading("ROTARY").size()), roster_heading("ROTARY"));
  EXPECT_EQ(name_shown(console_.frames().back()), pad("ROTARY", 25));
}

TEST_F(AskOrganztn, NothingPickedAsksTheNameAgainWithNothingPrinted) {
  int calls = 0;
  g_find_club = [&] { ++calls; };  // Esc in the list: ACTION stays 4
  app::set_action(7);
  type({'A', key::kEnter});
  // Back in the name field, still holding the letter: Ctrl-Esc leaves.
  type({key::kCtrlEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(club(), pad("A", 25));
  EXPECT_EQ(name_shown(console_.frames().back()), pad("A", 25));
  EXPECT_EQ(app::action(), 7);
}

TEST_F(AskOrganztn, ABlankNamePrintsTheFixedSectionsWithoutAskingTheList) {
  int calls = 0;
  g_find_club = [&] { ++calls; };
  type({key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(printed().substr(0, roster_heading("").size()), roster_heading(""));
  EXPECT_EQ(printed().find("SMITH"), std::string::npos);
}

TEST_F(AskOrganztn, TheDeleteActionLeavesWithoutPrinting) {
  app::set_action(app::kActionDelete);
  type("ROTARY");
  type({key::kEnter});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(app::action(), app::kActionDone);
}

TEST_F(AskOrganztn, EscInTheUntouchedFieldLeaves) {
  set_club("ROTARY");
  type({key::kEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(typed_.remaining(), 0u);
}

TEST_F(AskOrganztn, CtrlEnterTakesTheNameTypedAndPrints) {
  type("ROT");
  type({key::kBackspace, key::kBackspace, key::kBackspace});
  type("KIWANIS");
  type({key::kCtrlEnter, key::kCtrlEsc});
  EXPECT_EQ(run("ASK_ORGANZTN"), -1);
  EXPECT_EQ(rosters_printed(), 1);
  EXPECT_EQ(printed().substr(0, roster_heading("KIWANIS").size()), roster_heading("KIWANIS"));
}

}  // namespace
}  // namespace guild::listing_test
