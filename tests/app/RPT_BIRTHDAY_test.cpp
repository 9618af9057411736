// The listing by birthday: exact bytes of its header and details (the four-digit birthday and
// the rule of stars), birthday order with a birthday of 0 first, and its page of thirteen.
#include <string>
#include <vector>

#include "listing_fixture.h"

namespace guild::listing_test {
namespace {

std::string header() {
  return "\n\r" + blanks(28) + "Print BY BIRTHDAY\n\n\r" + blanks(8) +
         "BIRTHDAY   LAST NAME, FIRST MIDDLE INTL  HOMEPHONE\r\n\n\r";
}

std::string detail(const Person& p, const std::string& birthday, const std::string& phone) {
  return blanks(8) + birthday + blanks(7) + pad(p.last, 20) + blanks(2) + initial(p) + " ,  " +
         pad(p.m, 1) + "   " + phone + "\n\n\r" + std::string(81, '*') + "\r\n\n\r";
}

using RptBirthday = ListingTest;

TEST_F(RptBirthday, MembersInBirthdayOrderAndABirthdayOfZeroFirst) {
  const std::vector<Person> members = {
      {"SMITH", "JOHN", "Q", "", "", 2125551234, 0, 0, 1225},
      {"JONES", "MARY", "", "", "", 0, 0, 0, 704},
      {"BROWN", "", "B", "", "", 3015550000, 0, 0, 0},
  };
  for (const Person& p : members) add(p);
  EXPECT_EQ(run("RPT_BIRTHDAY"), -1);
  EXPECT_EQ(header().size(), 112u);
  EXPECT_EQ(detail(members[0], "1225", "(212)555-1234").size(), 151u);
  const std::string expected = "\r" + header() + detail(members[2], "0000", "(301)555-0000") +
                               detail(members[1], "0704", "(000)000-0000") +
                               detail(members[0], "1225", "(212)555-1234") + "\r\r" + lfs(52 - 12) +
                               footer_bytes(1);
  EXPECT_EQ(printed(), expected);
}

TEST_F(RptBirthday, ThirteenToAPage) {
  std::vector<Person> members;
  for (int i = 0; i < 14; ++i) members.push_back({"M", "X", "", "", "", 0, 0, 0, 101 + i});
  for (auto it = members.rbegin(); it != members.rend(); ++it) add(*it);
  EXPECT_EQ(run("RPT_BIRTHDAY"), -1);
  auto day = [](int n) { return "0" + std::to_string(n); };
  std::string expected = "\r" + header();
  for (int i = 0; i < 13; ++i) expected += detail(members[i], day(101 + i), "(000)000-0000");
  // The page is full at its body lines: no advance before the footer.
  expected += "\r" + footer_bytes(1) + header() + detail(members[13], day(114), "(000)000-0000");
  expected += "\r\r" + lfs(48) + footer_bytes(2);
  EXPECT_EQ(printed(), expected);
}

}  // namespace
}  // namespace guild::listing_test
