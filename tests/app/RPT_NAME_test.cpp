// The listing by name on the in-memory printer: its exact byte stream for an empty file, one
// full page and a page break, the name order, the first initial, and Ctrl-Esc.
#include <string>
#include <vector>

#include "listing_fixture.h"
#include "runtime/keys.h"

namespace guild::listing_test {
namespace {

std::string header() {
  return "\n\r" + blanks(17) + "Print BY NAME/OFFICE HELD\n\n\r" + blanks(7) +
         "LAST NAME, FIRST, MIDDLE INTL  OFFICE HELD\r\n\n\n\r";
}

std::string detail(const Person& p) {
  return "\n\r" + blanks(6) + pad(p.last, 20) + " " + initial(p) + " ,  " + pad(p.m, 1) + "   " +
         pad(p.position, 15) + "\r\n\n\n\n\r";
}

// Members named A00, A01, ... so that name order is the order of their numbers.
Person numbered(int i) {
  std::string name = "A" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  return Person{name, "JOHN", "Q", "TREASURER"};
}

using RptName = ListingTest;

TEST_F(RptName, AnEmptyFileGivesTheHeaderTheClosingAndAFullAdvance) {
  EXPECT_EQ(run("RPT_NAME"), -1);
  EXPECT_EQ(printed(), "\r" + header() + "\r" + "\r" + lfs(51) + footer_bytes(1));
  EXPECT_EQ(header().size(), 101u);
  // The start report and the listing each switch the printer to raw mode and back.
  EXPECT_EQ(printer_.raw_switches(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(page_count(), 1);
}

TEST_F(RptName, TenMembersFillOnePageAndCloseWithOneLineFeed) {
  // Added out of order: the listing follows the key.
  for (int i : {7, 2, 9, 0, 4, 1, 8, 3, 6, 5}) add(numbered(i));
  EXPECT_EQ(run("RPT_NAME"), -1);
  std::string expected = "\r" + header();
  for (int i = 0; i < 10; ++i) expected += detail(numbered(i));
  expected += "\r\r\n" + footer_bytes(1);
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(detail(numbered(0)).size(), 59u);
}

TEST_F(RptName, TheEleventhMemberStartsPageTwo) {
  for (int i = 10; i >= 0; --i) add(numbered(i));
  EXPECT_EQ(run("RPT_NAME"), -1);
  std::string expected = "\r" + header();
  for (int i = 0; i < 10; ++i) expected += detail(numbered(i));
  expected += "\r\n" + footer_bytes(1) + header() + detail(numbered(10));
  expected += "\r\r" + lfs(46) + footer_bytes(2);
  EXPECT_EQ(printed(), expected);
  // The footer's line: 64 blanks, "PAGE", three blanks and the digit.
  EXPECT_NE(printed().find(blanks(64) + "PAGE   1\r\n\r\f"), std::string::npos);
  EXPECT_EQ(page_count(), 2);
}

TEST_F(RptName, NamesSortByLastFirstAndMiddleIgnoringCaseAndShowTheFirstInitial) {
  const std::vector<Person> members = {
      {"smith", "john", "b", "President"},
      {"SMITH", "ANNE", "", "SECRETARY"},
      {"Brown", "", "C", ""},
      {"SMITH", "JOHN", "A", "JANITOR OF THE HALL"},
      {"", "", "", "NOBODY"},  // no name: no entry in the name key, not printed
  };
  for (const Person& p : members) add(p);
  EXPECT_EQ(run("RPT_NAME"), -1);
  std::string expected = "\r" + header() + detail(members[2]) + detail(members[1]) +
                         detail(members[3]) + detail(members[0]) + "\r\r" + lfs(51 - 20) +
                         footer_bytes(1);
  EXPECT_EQ(printed(), expected);
  // A blank first name prints a blank initial; a long office is cut to 15 characters.
  EXPECT_NE(printed().find("Brown                  ,  C   " + blanks(15)), std::string::npos);
  EXPECT_NE(printed().find("JANITOR OF THE \r"), std::string::npos);
}

TEST_F(RptName, CtrlEscFinishesTheDetailAndThePageAndReturns) {
  for (int i = 0; i < 5; ++i) add(numbered(i));
  // Waiting before the first check: a letter (dropped) and Ctrl-Esc; the last key stays.
  keys_.add({'x', key::kCtrlEsc, 'y'});
  EXPECT_EQ(run("RPT_NAME"), -1);
  EXPECT_EQ(printed(), "\r" + header() + detail(numbered(0)) + "\r" + lfs(46) + footer_bytes(1));
  EXPECT_EQ(keys_.remaining(), 1u);
  EXPECT_EQ(printer_.raw_switches().back(), false);
}

TEST_F(RptName, OtherKeysTypedDuringPrintingAreDropped) {
  for (int i = 0; i < 3; ++i) add(numbered(i));
  keys_.add({'a', key::kEsc, key::kEnter});
  EXPECT_EQ(run("RPT_NAME"), -1);
  EXPECT_EQ(printed(), "\r" + header() + detail(numbered(0)) + detail(numbered(1)) +
                           detail(numbered(2)) + "\r\r" + lfs(36) + footer_bytes(1));
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(RptName, ASecondRunStartsAgainOnPageOne) {
  for (int i = 0; i < 11; ++i) add(numbered(i));
  EXPECT_EQ(run("RPT_NAME"), -1);
  const std::string first = printed();
  printer_.clear();
  EXPECT_EQ(run("RPT_NAME"), -1);
  EXPECT_EQ(printed(), first);
}

}  // namespace
}  // namespace guild::listing_test
