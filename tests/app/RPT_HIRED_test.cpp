// The listing by date joined: exact bytes of its header and details (date picture 1 and the
// telephone), date order, members without a date left out, and its page of twenty-six.
#include <string>
#include <vector>

#include "listing_fixture.h"

namespace guild::listing_test {
namespace {

std::string header() {
  return "\n\r" + blanks(27) + "Print BY DATE_JOINED\n\n\r" + blanks(7) +
         "DATE_JOINED   LAST NAME, FIRST, MIDDLE INTL   HOMEPHON\r\n\n\r";
}

std::string detail(const Person& p, const std::string& date, const std::string& phone) {
  return blanks(7) + date + blanks(6) + pad(p.last, 20) + blanks(2) + initial(p) + " , " +
         pad(p.m, 1) + blanks(4) + phone + "\r\n\n\r";
}

using RptHired = ListingTest;

TEST_F(RptHired, MembersInDateOrderWithDateAndTelephone) {
  const std::vector<Person> members = {
      {"SMITH", "JOHN", "Q", "", "", 2125551234, 0, date_number(12, 25, 1995)},
      {"JONES", "mary", "R", "", "", 8005550199, 0, date_number(5, 1, 1991)},
      {"BROWN", "ANNE", "B", "", "", 3015550000, 0, 0},  // no date: not in the key
  };
  for (const Person& p : members) add(p);
  EXPECT_EQ(run("RPT_HIRED"), -1);
  EXPECT_EQ(header().size(), 117u);
  EXPECT_EQ(detail(members[0], "12/25/95", "(212)555-1234").size(), 69u);
  const std::string expected = "\r" + header() + detail(members[1], " 5/01/91", "(800)555-0199") +
                               detail(members[0], "12/25/95", "(212)555-1234") + "\r\r" +
                               lfs(52 - 4) + footer_bytes(1);
  EXPECT_EQ(printed(), expected);
}

TEST_F(RptHired, TwentySixToAPage) {
  std::vector<Person> members;
  for (int i = 0; i < 27; ++i) {
    members.push_back({"M", "X", "", "", "", 0, 0, date_number(1, 1 + i, 1990)});
  }
  for (auto it = members.rbegin(); it != members.rend(); ++it) add(*it);
  EXPECT_EQ(run("RPT_HIRED"), -1);
  auto date = [](int day) {
    return " 1/" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "/90";
  };
  std::string expected = "\r" + header();
  for (int i = 0; i < 26; ++i) expected += detail(members[i], date(1 + i), "(000)000-0000");
  // The page is full at its body lines: no advance before the footer.
  expected += "\r" + footer_bytes(1) + header() + detail(members[26], date(27), "(000)000-0000");
  expected += "\r\r" + lfs(50) + footer_bytes(2);
  EXPECT_EQ(printed(), expected);
}

}  // namespace
}  // namespace guild::listing_test
