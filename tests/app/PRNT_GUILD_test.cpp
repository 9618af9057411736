// Mailing labels for one organization: selection by the club key, the club name kept in the
// record buffer, members without a club.
#include <string>

#include "label_fixture.h"
#include "runtime/keys.h"

namespace guild::testing {
namespace {

constexpr Member kLion1{"AL", "LYONS", "1 A ST", "AKRON", "OH", "44301", "LIONS"};
constexpr Member kRot1{"BEA", "ROSS", "2 B ST", "BANGOR", "ME", "04401", "ROTARY"};
constexpr Member kZonta{"CAL", "ZANE", "3 C ST", "CAMDEN", "NJ", "08101", "ZONTA"};
constexpr Member kRot2{"DON", "ADLER", "4 D ST", "DOVER", "DE", "19901", "ROTARY"};
constexpr Member kNone1{"EVE", "NOCLUB", "5 E ST", "ERIE", "PA", "16501", ""};
constexpr Member kNone2{"FAY", "ALSONO", "6 F ST", "FARGO", "ND", "58102", ""};

class PrntGuild : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    for (const Member& m : {kLion1, kRot1, kNone1, kZonta, kRot2, kNone2}) add_member(m);
    app::clear_guild_record();
  }
};

TEST_F(PrntGuild, OnlyTheMembersOfTheOrganizationInRecordOrder) {
  set_club("ROTARY");
  EXPECT_EQ(run("PRNT_GUILD"), -1);
  // Equal club values follow each other in record-number order.
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kRot1, 3) + label_bytes(kRot2, 3) + "\r\r\r");
  EXPECT_EQ(club(), padded("ROTARY", 25));
  EXPECT_EQ(page_count(), 1);
}

TEST_F(PrntGuild, TheRestOfTheBufferIsClearedBeforePositioning) {
  // A last name left in the buffer must not move the start past the organization's members.
  assign(app::GLD_LAST(), Value::of_text("ZZZZ"));
  set_club("LIONS");
  EXPECT_EQ(run("PRNT_GUILD"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kLion1, 3) + "\r\r\r");
  EXPECT_EQ(club(), padded("LIONS", 25));
}

TEST_F(PrntGuild, OrganizationWithoutMembersPrintsFiveCarriageReturns) {
  struct Case {
    const char* club;
  };
  // Between two organizations, before the first and after the last.
  for (const Case& c : {Case{"MASONS"}, Case{"ELKS"}, Case{"ZZ TOP CLUB"}}) {
    printer_.clear();
    set_club(c.club);
    EXPECT_EQ(run("PRNT_GUILD"), -1) << c.club;
    EXPECT_EQ(printed(), "\r\r\r\r\r") << c.club;
    EXPECT_EQ(club(), padded(c.club, 25)) << c.club;
  }
}

TEST_F(PrntGuild, LastOrganizationEndsAtTheEndOfTheFile) {
  set_club("ZONTA");
  EXPECT_EQ(run("PRNT_GUILD"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kZonta, 3) + "\r\r\r");
  EXPECT_EQ(club(), padded("ZONTA", 25));
}

TEST_F(PrntGuild, BlankClubPrintsTheMembersWithoutAClub) {
  set_club("");
  EXPECT_EQ(run("PRNT_GUILD"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kNone1, 3) + label_bytes(kNone2, 3) + "\r\r\r");
  EXPECT_EQ(club(), padded("", 25));
}

TEST_F(PrntGuild, CtrlEscStopsAndKeepsTheClub) {
  set_club("ROTARY");
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run("PRNT_GUILD"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kRot1, 3) + "\r\r");
  EXPECT_EQ(club(), padded("ROTARY", 25));
}

TEST_F(PrntGuild, ActionIsLeftAsTheCallerSetIt) {
  app::set_action(2);
  set_club("LIONS");
  EXPECT_EQ(run("PRNT_GUILD"), -1);
  EXPECT_EQ(app::action(), 2);
}

}  // namespace
}  // namespace guild::testing
