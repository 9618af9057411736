// Mailing labels in ZIP-code order: 116-byte labels with city, state and ZIP code one column
// further left than in name order.
#include <string>

#include "label_fixture.h"
#include "runtime/keys.h"

namespace guild::testing {
namespace {

// By last name these run ABEL, MOORE, ZIMMER, the exact reverse of their ZIP order, so labels
// printed in name order cannot match the expected text.
constexpr Member kEast{"ANN", "ZIMMER", "1 MAIN ST", "NEWARK", "NJ", "07101"};
constexpr Member kWest{"BOB", "ABEL", "2 PINE RD", "SEATTLE", "WA", "98101"};
constexpr Member kMiddle{"CY", "MOORE", "3 BIRCH LN", "DENVER", "CO", "80201"};

using AreaLabels = LabelTest;

// With no labels between them, the two leading returns and the three closing ones run together as
// five.
TEST_F(AreaLabels, NoMembersPrintFiveCarriageReturns) {
  EXPECT_EQ(run("AREA_LABELS"), -1);
  EXPECT_EQ(printed(), "\r\r\r\r\r");
}

TEST_F(AreaLabels, LabelsComeInZipOrderByteForByte) {
  for (const Member& m : {kWest, kEast, kMiddle}) add_member(m);
  EXPECT_EQ(run("AREA_LABELS"), -1);
  std::string expected = "\r\r";
  for (const Member& m : {kEast, kMiddle, kWest}) expected += label_bytes(m, 2);
  expected += "\r\r\r";
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(page_count(), 1);
}

TEST_F(AreaLabels, StateAndZipSitOneColumnLeftOfTheNameOrderLabel) {
  add_member(kWest);
  EXPECT_EQ(run("NAME_LABEL"), -1);
  const std::string by_name = printed().substr(2, 117);
  // Drops the first run's output, so that the offsets below count from the start of the second
  // run.
  printer_.clear();
  EXPECT_EQ(run("AREA_LABELS"), -1);
  ASSERT_EQ(printed().size(), 2u + 116 + 3);
  const std::string by_zip = printed().substr(2, 116);
  // The city line starts at offset 74, so the state is at 96 here and at 97 in the name-order
  // label.
  const std::size_t third = 50 + 2 + 20 + 2;
  EXPECT_EQ(by_zip.substr(third + 22, 2), "WA");  // column 23
  EXPECT_EQ(by_zip.substr(third + 26, 5), "98101");
  EXPECT_EQ(by_name.substr(third + 23, 2), "WA");  // column 24
  EXPECT_EQ(by_name.substr(third + 27, 5), "98101");
  // Everything else is the same.
  EXPECT_EQ(by_zip.substr(0, third + 22), by_name.substr(0, third + 22));
  // Skipping one more byte in the longer label leaves 20 bytes on both sides: 116 - 96 and 117 -
  // 97.
  EXPECT_EQ(by_zip.substr(third + 22), by_name.substr(third + 23));
}

// The member without a ZIP code is added between the two equal ones and gets no label at all.
TEST_F(AreaLabels, MembersWithEqualZipFollowInRecordOrderAndBlankZipHasNoEntry) {
  Member second = kMiddle;
  second.last = "SECOND";
  Member no_zip = kEast;
  no_zip.zip = "";
  for (const Member& m : {kMiddle, no_zip, second}) add_member(m);
  EXPECT_EQ(run("AREA_LABELS"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kMiddle, 2) + label_bytes(second, 2) + "\r\r\r");
}

TEST_F(AreaLabels, CtrlEscStops) {
  for (const Member& m : {kWest, kEast, kMiddle}) add_member(m);
  // The key is queued before the run, yet the first label still comes out whole; two returns then
  // follow it instead of three.
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run("AREA_LABELS"), -1);
  EXPECT_EQ(printed(), "\r\r" + label_bytes(kEast, 2) + "\r\r");
}

}  // namespace
}  // namespace guild::testing
