// The listing by office held: exact bytes of its header and details (telephone picture and
// rule), the office order, members without an office left out, and its page of seventeen.
#include <string>
#include <vector>

#include "listing_fixture.h"

namespace guild::listing_test {
namespace {

std::string header() {
  return "\n\r" + blanks(27) + "Print BY OFFICE HELD\n\n\r" + blanks(7) +
         "OFFICE HELD:      LAST NAME, FIRST, MIDDLE INTL   HOMEPHON\r\n\n\r";
}

std::string detail(const Person& p, const std::string& phone) {
  return blanks(5) + pad(p.position, 15) + blanks(5) + pad(p.last, 20) + blanks(2) + initial(p) +
         " ,  " + pad(p.m, 1) + "   " + phone + "\n\n\r" + std::string(81, '-') + "\r\n\r";
}

using RptPosition = ListingTest;

TEST_F(RptPosition, MembersInOfficeOrderWithTheirHomeTelephone) {
  const std::vector<Person> members = {
      {"SMITH", "JOHN", "Q", "TREASURER", "", 2125551234},
      {"JONES", "", "", "president", "", 0},
      {"BROWN", "ANNE", "B", "", "", 3015550000},  // no office: not in the key
  };
  for (const Person& p : members) add(p);
  EXPECT_EQ(run("RPT_POSITION"), -1);
  EXPECT_EQ(header().size(), 121u);
  EXPECT_EQ(detail(members[0], "(212)555-1234").size(), 156u);
  // A telephone number of 0 prints as zeros in the pattern.
  const std::string expected = "\r" + header() + detail(members[1], "(000)000-0000") +
                               detail(members[0], "(212)555-1234") + "\r\r" + lfs(52 - 6) +
                               footer_bytes(1);
  EXPECT_EQ(printed(), expected);
}

TEST_F(RptPosition, SeventeenToAPage) {
  std::vector<Person> members;
  for (int i = 0; i < 18; ++i) {
    members.push_back(
        {"M" + std::to_string(i), "X", "", "OFFICE " + std::string(1, static_cast<char>('A' + i))});
  }
  for (auto it = members.rbegin(); it != members.rend(); ++it) add(*it);
  EXPECT_EQ(run("RPT_POSITION"), -1);
  std::string expected = "\r" + header();
  for (int i = 0; i < 17; ++i) expected += detail(members[i], "(000)000-0000");
  expected += "\r\n" + footer_bytes(1) + header() + detail(members[17], "(000)000-0000");
  expected += "\r\r" + lfs(49) + footer_bytes(2);
  EXPECT_EQ(printed(), expected);
}

}  // namespace
}  // namespace guild::listing_test
