// Mailing labels in name order: the exact printer stream, the name line, the keyboard check.
#include <string>
#include <vector>

#include "label_fixture.h"
#include "runtime/keys.h"

namespace guild::testing {
namespace {

constexpr Member kSmith{"JOHN", "SMITH", "12 ELM STREET", "SPRINGFIELD", "IL", "62701-1234"};
constexpr Member kAdams{"MARY", "ADAMS", "4 OAK AVENUE", "BOSTON", "MA", "02101"};
constexpr Member kDoe{"", "DOE", "PO BOX 9", "AKRON", "OH", "44301"};
// Names of 20 characters fill 42 of the 50 positions of the name line.
constexpr Member kLong{"ABCDEFGHIJKLMNOPQRST",
                       "ZYXWVUTSRQPONMLKJIHG",
                       "ADDRESS OF TWENTY CH",
                       "CITY OF TWENTY CHARS",
                       "NY",
                       "1234567890"};

using NameLabel = LabelTest;

TEST_F(NameLabel, NoMembersPrintFiveCarriageReturns) {
  EXPECT_EQ(run("NAME_LABEL"), -1);
  EXPECT_EQ(printed(), "\r\r\r\r\r");
}

TEST_F(NameLabel, LabelsComeInNameOrderByteForByte) {
  for (const Member& m : {kSmith, kLong, kDoe, kAdams}) add_member(m);
  EXPECT_EQ(run("NAME_LABEL"), -1);
  std::string expected = "\r\r";
  for (const Member& m : {kAdams, kDoe, kSmith, kLong}) expected += label_bytes(m, 3);
  expected += "\r\r\r";
  EXPECT_EQ(printed(), expected);
}

TEST_F(NameLabel, LabelLayout) {
  add_member(kSmith);
  add_member(kDoe);
  EXPECT_EQ(run("NAME_LABEL"), -1);
  const std::string& out = printed();
  ASSERT_EQ(out.size(), 2u + 2 * 117 + 3);
  // The first label (DOE, blank first name) starts with two blanks.
  const std::string doe = out.substr(2, 117);
  EXPECT_EQ(doe.substr(0, 50), padded("  DOE", 50));
  const std::string smith = out.substr(2 + 117, 117);
  EXPECT_EQ(smith.substr(0, 50), padded("JOHN  SMITH", 50));
  // Third line: city at column 1, state at column 24, ZIP code at column 28.
  const std::string third = smith.substr(50 + 2 + 20 + 2, 37);
  EXPECT_EQ(third.substr(0, 11), "SPRINGFIELD");
  EXPECT_EQ(third.substr(23, 2), "IL");
  EXPECT_EQ(third.substr(27, 10), "62701-1234");
  EXPECT_EQ(smith.substr(smith.size() - 6), "\r\n\n\n\n\r");
}

TEST_F(NameLabel, ManyLabelsNeverBreakThePage) {
  std::vector<std::string> lasts;
  for (int i = 0; i < 25; ++i) {
    lasts.push_back("MEMBER" + std::to_string(10 + i));
    Member m = kSmith;
    m.last = lasts.back().c_str();
    add_member(m);
  }
  EXPECT_EQ(run("NAME_LABEL"), -1);
  EXPECT_EQ(printed().size(), 2u + 25 * 117 + 3);
  EXPECT_EQ(printed().find('\f'), std::string::npos);
  EXPECT_EQ(page_count(), 1);
  // The line counter ends after the 25 labels of six lines (and the CRs of no lines).
  EXPECT_EQ(line_count(), 1 + 25 * 6);
}

TEST_F(NameLabel, MemberWithoutAnyNameHasNoEntryInTheNameKey) {
  add_member(kSmith);
  add_member(Member{"", "", "NOWHERE", "NOWHERE", "XX", "00000"});
  EXPECT_EQ(run("NAME_LABEL"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kSmith, 3) + "\r\r\r");
}

TEST_F(NameLabel, CtrlEscStopsAfterTheLabelBeingPrinted) {
  for (const Member& m : {kSmith, kDoe, kAdams}) add_member(m);
  keys_.add({'x', key::kCtrlEsc, 'z'});
  EXPECT_EQ(run("NAME_LABEL"), -1);
  // The first label, then the close: CR before the footer and the footer's CR.
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kAdams, 3) + "\r\r");
  // The key typed after Ctrl-Esc stays waiting.
  EXPECT_EQ(keys_.remaining(), 1u);
  EXPECT_EQ(keyboard::peek_key(), 'z');
}

TEST_F(NameLabel, OtherKeysAreDroppedAndPrintingGoesOn) {
  for (const Member& m : {kSmith, kAdams}) add_member(m);
  keys_.add({'a', 'b', key::kEnter, key::kEsc});
  EXPECT_EQ(run("NAME_LABEL"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kAdams, 3) + label_bytes(kSmith, 3) + "\r\r\r");
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(NameLabel, ARunAfterAStoppedRunStartsAfresh) {
  for (const Member& m : {kSmith, kAdams}) add_member(m);
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run("NAME_LABEL"), -1);
  printer_.clear();
  EXPECT_EQ(run("NAME_LABEL"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kAdams, 3) + label_bytes(kSmith, 3) + "\r\r\r");
  EXPECT_EQ(page_count(), 1);
}

}  // namespace
}  // namespace guild::testing
