// The prompt before the labels of one organization: its window, the lookup of the name, the
// pick list for an unknown name, printing and asking again, and the ways out.
#include <string>

#include "label_fixture.h"
#include "runtime/keys.h"

namespace guild::testing {
namespace {

constexpr Member kRot1{"BEA", "ROSS", "2 B ST", "BANGOR", "ME", "04401", "ROTARY"};
constexpr Member kLion{"AL", "LYONS", "1 A ST", "AKRON", "OH", "44301", "LIONS"};
constexpr Member kNone{"EVE", "NOCLUB", "5 E ST", "ERIE", "PA", "16501", ""};

// A stand-in for the organization list in pick mode: records what it was called with and
// picks `g_pick` (nullptr: leaves with nothing picked).
const char* g_pick = nullptr;
int g_calls = 0;
int g_action_seen = -1;
std::string g_typed;
void pick_list() {
  ++g_calls;
  g_action_seen = app::action();
  g_typed = load(app::ORG_ORGANIZATION()).text;
  if (g_pick != nullptr) {
    assign(app::ORG_ORGANIZATION(), Value::of_text(g_pick));
    app::set_action(0);
  }
}

// The window opens below and right of a one-cell current area at row 1, column 1.
constexpr int kTop = 2;
constexpr int kLeft = 2;

class AskGuild : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    if (const ProcedureRow* row = find_procedure("FIND_CLUB")) {
      saved_module_ = row->module;
      saved_entry_ = row->entry;
    }
    register_procedure("GUILD20", "FIND_CLUB", &pick_list);
    g_pick = nullptr;
    g_calls = 0;
    g_action_seen = -1;
    g_typed.clear();
    for (const Member& m : {kRot1, kLion, kNone}) add_member(m);
    add_organization("LIONS");
    add_organization("ROTARY");
    app::clear_guild_record();
    screen::set_current_area(1, 1, 1, 1);
    type_when_asked();
  }
  void TearDown() override {
    if (saved_entry_ != nullptr) register_procedure(saved_module_, "FIND_CLUB", saved_entry_);
    LabelTest::TearDown();
  }
  void type(const std::string& text) {
    for (char c : text) later_.add({static_cast<unsigned char>(c)});
  }
  // The name field as shown in a frame.
  static std::string name_shown(const host::CellGrid& frame) {
    return frame_text(frame, kTop + 3, kLeft + 29, 25);
  }

  std::string saved_module_;
  ProcedureEntry saved_entry_ = nullptr;
};

TEST_F(AskGuild, WindowShowsTheQuestionAndTheClubInTheBuffer) {
  set_club("ROTARY");
  later_.add({key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  ASSERT_FALSE(console_.frames().empty());
  const host::CellGrid& f = console_.frames().front();
  const auto row = [&](int r, int c, int n) {
    return frame_text(f, kTop + r - 1, kLeft + c - 1, n);
  };
  const auto attr = [&](int r, int c) { return frame_attr(f, kTop + r - 1, kLeft + c - 1); };
  EXPECT_EQ(row(1, 1, 56), "\xC9" + std::string(54, '\xCD') + "\xBB");
  EXPECT_EQ(row(5, 1, 56), "\xCC" + std::string(54, '\xCD') + "\xB9");
  EXPECT_EQ(row(9, 1, 56), "\xC8" + std::string(54, '\xCD') + "\xBC");
  for (int r : {2, 3, 4, 6, 7, 8}) {
    EXPECT_EQ(row(r, 1, 1), "\xBA") << r;
    EXPECT_EQ(row(r, 56, 1), "\xBA") << r;
    EXPECT_EQ(attr(r, 1), 0x1F) << r;
    EXPECT_EQ(attr(r, 56), 0x1F) << r;
  }
  EXPECT_EQ(row(3, 2, 54), padded(" Print Labels for which CLUB", 54));
  EXPECT_EQ(row(4, 2, 28), "       or ORGANIZATION ?    ");
  EXPECT_EQ(row(7, 7, 44), "Type in any letter & ENTER for Pop-Up Table ");
  EXPECT_EQ(name_shown(f), padded("ROTARY", 25));
  // Colours: the frame and texts in 1Fh, the paints in 3Bh, the hint in 0Fh on 0Bh, the
  // name field in its selection colour while it is edited.
  EXPECT_EQ(attr(1, 1), 0x1F);
  EXPECT_EQ(attr(3, 2), 0x1F);
  EXPECT_EQ(attr(3, 55), 0x1F);
  EXPECT_EQ(attr(2, 2), 0x3B);
  EXPECT_EQ(attr(2, 55), 0x3B);
  EXPECT_EQ(attr(4, 55), 0x3B);
  EXPECT_EQ(attr(4, 29), 0x1F);
  EXPECT_EQ(attr(4, 30), 0x71);
  EXPECT_EQ(attr(4, 54), 0x71);
  EXPECT_EQ(attr(7, 7), 0x0F);
  EXPECT_EQ(attr(7, 6), 0x0B);
  EXPECT_EQ(attr(8, 2), 0x0B);
  // Esc in the untouched name field leaves at once; nothing printed.
  EXPECT_EQ(later_.remaining(), 0u);
  EXPECT_EQ(printed(), "");
}

TEST_F(AskGuild, AnExactNamePrintsAndAsksForTheNext) {
  type("ROTARY");
  later_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kRot1, 3) + "\r\r\r");
  EXPECT_EQ(g_calls, 0);
  // Asked again with the name just used; the labels left ACTION at 2.
  EXPECT_EQ(name_shown(console_.frames().back()), padded("ROTARY", 25));
  EXPECT_EQ(club(), padded("ROTARY", 25));
  EXPECT_EQ(app::action(), 2);
}

// The organization key ignores letter case: a name typed in another case finds the
// organization, which then stands in the field as stored, and its members get labels.
TEST_F(AskGuild, ANameInAnotherCaseIsTakenAsStored) {
  type("rotary");
  later_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kRot1, 3) + "\r\r\r");
  EXPECT_EQ(club(), padded("ROTARY", 25));
}

TEST_F(AskGuild, AnUnknownNameOpensThePickListAndPrintsThePick) {
  g_pick = "LIONS";
  later_.add({'A', key::kEnter, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_action_seen, 4);
  EXPECT_EQ(g_typed, padded("A", 25));
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kLion, 3) + "\r\r\r");
  EXPECT_EQ(name_shown(console_.frames().back()), padded("LIONS", 25));
}

TEST_F(AskGuild, NothingPickedAsksForTheNameAgain) {
  app::set_action(1);
  later_.add({'A', key::kEnter, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(club(), padded("A", 25));
  EXPECT_EQ(name_shown(console_.frames().back()), padded("A", 25));
  EXPECT_EQ(app::action(), 1);  // put back after the pick list
}

TEST_F(AskGuild, ABlankNamePrintsTheMembersWithoutAClub) {
  later_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kNone, 3) + "\r\r\r");
}

TEST_F(AskGuild, DeleteActionLeavesWithoutPrinting) {
  app::set_action(3);
  later_.add({key::kEnter});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(app::action(), 0);
}

TEST_F(AskGuild, CtrlEscLeavesFromTheNameField) {
  type("ROT");
  later_.add({key::kCtrlEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(g_calls, 0);
}

TEST_F(AskGuild, CtrlEnterTakesTheNameTypedSoFar) {
  type("LIONS");
  later_.add({key::kCtrlEnter, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kLion, 3) + "\r\r\r");
}

TEST_F(AskGuild, FirstEscAfterTypingRestoresTheOldName) {
  set_club("LIONS");
  later_.add({'X', key::kEsc, key::kEsc});
  EXPECT_EQ(run("ASK_GUILD"), -1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(club(), padded("LIONS", 25));
  EXPECT_EQ(later_.remaining(), 0u);
}

}  // namespace
}  // namespace guild::testing
