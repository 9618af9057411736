// The roster of one organization: the heading block, its members only in key order, the page
// of fourteen without form feeds, Ctrl-Esc, and the name left in GLD:CLUB.
#include <string>
#include <vector>

#include "listing_fixture.h"
#include "runtime/keys.h"

namespace guild::listing_test {
namespace {

std::string heading(const std::string& club) {
  return blanks(22) + "ROSTER FOR " + pad(club, 25) + "\n\n\r" +
         "LAST NAME:             FIRST NAME:             HOME PHONE:     WORK PHONE:\r\n\r";
}

std::string entry(const Person& p, const std::string& home, const std::string& work) {
  return "\n\r" + pad(p.last, 20) + blanks(3) + pad(p.first, 20) + blanks(4) + home + blanks(3) +
         work + "\r\n\n\n\r";
}

std::string zero_phones(const Person& p) {
  return entry(p, "(000)000-0000", "(000)000-0000");
}

using RptGuild = ListingTest;

TEST_F(RptGuild, AnOrganizationWithoutMembersPrintsTheFixedSectionsOnly) {
  add({"SMITH", "JOHN", "", "", "KIWANIS"});
  set_club("ROTARY");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(heading("ROTARY").size(), 138u);
  EXPECT_EQ(printed(), heading("ROTARY") + "\r" + "\r" + "\r" + lfs(59) + "\r");
  EXPECT_EQ(club(), pad("ROTARY", 25));
}

TEST_F(RptGuild, OnlyTheMembersOfTheOrganizationInRecordOrderWithTheirTelephones) {
  const std::vector<Person> members = {
      {"ZEBRA", "ANNE", "", "", "ROTARY", 2125551234, 8005550199},
      {"ABLE", "BOB", "", "", "KIWANIS"},
      {"MILLER", "", "", "", "ROTARY", 0, 3015550000},
      {"ADAMS", "CAROL", "", "", "SOROPTIMISTS"},
  };
  for (const Person& p : members) add(p);
  set_club("ROTARY");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(entry(members[0], "(212)555-1234", "(800)555-0199").size(), 83u);
  EXPECT_EQ(printed(), heading("ROTARY") + "\r" +
                           entry(members[0], "(212)555-1234", "(800)555-0199") +
                           entry(members[2], "(000)000-0000", "(301)555-0000") + "\r" + "\r" +
                           lfs(59 - 8) + "\r");
  // Stopped at the first member of the next organization: the name is back in GLD:CLUB.
  EXPECT_EQ(club(), pad("ROTARY", 25));
}

TEST_F(RptGuild, FifteenMembersBreakAfterFourteenWithCarriageReturnsOnly) {
  std::vector<Person> members;
  for (int i = 0; i < 15; ++i) members.push_back({"M" + std::to_string(i), "X", "", "", "LIONS"});
  add({"AARDVARK", "", "", "", "ELKS"});
  for (const Person& p : members) add(p);
  add({"ZZ", "", "", "", "MOOSE"});
  set_club("LIONS");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  std::string expected = heading("LIONS") + "\r";
  for (int i = 0; i < 14; ++i) expected += zero_phones(members[i]);
  expected += "\r\n\n\n\r\r" + zero_phones(members[14]) + "\r\r" + lfs(55) + "\r";
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(printed().find('\f'), std::string::npos);
  EXPECT_EQ(page_count(), 2);
  EXPECT_EQ(club(), pad("LIONS", 25));
}

TEST_F(RptGuild, TheLastOrganizationInKeyOrderEndsAtTheEndOfTheFile) {
  add({"ONE", "", "", "", "ELKS"});
  add({"TWO", "", "", "", "ZONTA"});
  set_club("ZONTA");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(printed(), heading("ZONTA") + "\r" + zero_phones({"TWO"}) + "\r\r" + lfs(55) + "\r");
  EXPECT_EQ(club(), pad("ZONTA", 25));
}

TEST_F(RptGuild, CtrlEscStopsAfterTheEntryBeingPrinted) {
  for (int i = 0; i < 4; ++i) add({"M" + std::to_string(i), "X", "", "", "LIONS"});
  keys_.add({'q', key::kCtrlEsc});
  set_club("LIONS");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(printed(), heading("LIONS") + "\r" + zero_phones({"M0", "X"}) + "\r" + lfs(55) + "\r");
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(club(), pad("LIONS", 25));
}

// Members without a club have no entry in the club key; for a blank name the roster reads
// the member file in record order and lists every member whose club is blank.
TEST_F(RptGuild, ABlankNameListsTheMembersWithoutAClub) {
  add({"NOCLUB", "X"});
  add({"SMITH", "X", "", "", "ELKS"});
  add({"ALSO", "Y"});
  set_club("");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(printed(), heading("") + "\r" + zero_phones({"NOCLUB", "X"}) +
                           zero_phones({"ALSO", "Y"}) + "\r\r" + lfs(59 - 8) + "\r");
  EXPECT_EQ(club(), blanks(25));
}

// The last member read for a blank name may belong to a club: the blank name is put back all
// the same, so the prompt asks again for the organization it printed.
TEST_F(RptGuild, ABlankNameIsBackInTheClubWhenTheLastMemberHasOne) {
  add({"NOCLUB", "X"});
  add({"SMITH", "X", "", "", "ELKS"});
  set_club("");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(printed(),
            heading("") + "\r" + zero_phones({"NOCLUB", "X"}) + "\r\r" + lfs(59 - 4) + "\r");
  EXPECT_EQ(club(), blanks(25));
}

// The whole member record but the club is cleared before printing.
TEST_F(RptGuild, TheRecordIsClearedButTheClubKept) {
  assign(app::GLD_LAST(), Value::of_text("LEFTOVER"));
  set_club("NONE");
  EXPECT_EQ(run("RPT_GUILD"), -1);
  EXPECT_EQ(load(app::GLD_LAST()).text, blanks(20));
  EXPECT_EQ(club(), pad("NONE", 25));
}

}  // namespace
}  // namespace guild::listing_test
