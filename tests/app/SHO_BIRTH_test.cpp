// The member browse by birthday: its boxed window cell for cell, the 12-row page and the
// locator that takes month and day as four digits.
#include <cstdio>
#include <string>
#include <vector>

#include "member_browse_fixture.h"

namespace guild::app::testing {
namespace {

constexpr int kFirstRow = 8;
constexpr int kRows = 12;

class ShoBirth : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    left_ = 15;  // 51 columns, centred
  }
  // One member per day from 1 December: B01 born 1201, B02 1202, ...
  void add_december(int count) {
    for (int i = 1; i <= count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "B%02d", i);
      add({name, "ANN", "", "", "", 0, 0, 0, 1200.0 + i});
    }
  }
  std::vector<std::string> names_in(const host::CellGrid& frame) const {
    std::vector<std::string> out;
    for (int r = 0; r < kRows; ++r) out.push_back(clip(text_in(frame, kFirstRow + r, 12, 20)));
    return out;
  }
  int bar_in(const host::CellGrid& frame) const {
    return bar_row(frame, kFirstRow, kRows, 3, 0x71);
  }
};

TEST_F(ShoBirth, WindowMatchesItsLayoutCellForCell) {
  add({"SMITH", "JOHN", "Q", "", "", 0, 0, 0, 704});
  add({"ADAMS", "MARY", "R", "", "", 0, 0, 0, 1225});
  keys_.add({key::kCtrlEsc});
  run("SHO_BIRTH");
  ASSERT_EQ(console_.frames().size(), 1u);

  WindowPicture want(25, 51, 0x1F);
  want.put(1, 1, 0xC9, 0x1F);
  want.area(1, 2, 1, 49, 0xCD, 0x1F);
  want.put(1, 51, 0xBB, 0x1F);
  want.area(2, 1, 23, 1, 0xBA, 0x1F);
  want.area(2, 51, 23, 1, 0xBA, 0x1F);
  want.put(7, 1, 0xCC, 0x1F);
  want.area(7, 2, 1, 49, 0xCD, 0x1F);
  want.put(7, 51, 0xB9, 0x1F);
  want.put(25, 1, 0xC8, 0x1F);
  want.area(25, 2, 1, 49, 0xCD, 0x1F);
  want.put(25, 51, 0xBC, 0x1F);
  want.area(15, 2, 3, 1, 0xDB, 0x11);
  want.text(2, 17, "Show Birthdays");
  want.area(3, 16, 1, 2, ' ', 0x11);
  want.area(3, 19, 1, 4, ' ', 0x11);
  want.text(4, 3, "Birthdate", 0x1B);
  want.text(4, 15, "LOCATE:", 0x1B);
  want.text(6, 3, "Mon/Day  Last Name  First, Middle Intl");
  want.text(22, 6, "Insert to Add");
  want.text(22, 28, "Enter to Change");
  want.text(23, 6, "Del to Delete");
  want.text(23, 26, "Control-Escape to Exit");
  // In birthday order: month and day, last name, first initial, middle initial.
  want.text(8, 4, "0704");
  want.text(8, 12, "SMITH");
  want.text(8, 34, "J");
  want.text(8, 39, "Q");
  want.text(9, 4, "1225");
  want.text(9, 12, "ADAMS");
  want.text(9, 34, "M");
  want.text(9, 39, "R");
  // The bar on the first row, 38 columns from column 3, in the reverse of 1Fh.
  want.area(8, 3, 1, 38, 0, 0x71);
  expect_window(console_.frames().front(), want);
}

TEST_F(ShoBirth, PagesHoldTwelveMembers) {
  add_december(30);
  keys_.add({key::kPgDn, key::kCtrlPgDn, key::kCtrlEsc});
  run("SHO_BIRTH");
  const auto& frames = console_.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(names_in(frames[0]).front(), "B01");
  EXPECT_EQ(names_in(frames[0]).back(), "B12");
  EXPECT_EQ(names_in(frames[1]).front(), "B13");
  EXPECT_EQ(names_in(frames[1]).back(), "B24");
  EXPECT_EQ(names_in(frames[2]).front(), "B19");
  EXPECT_EQ(names_in(frames[2]).back(), "B30");
  EXPECT_EQ(bar_in(frames[2]), 12);
}

// 1, 2, 2, 5 puts the bar on the first member born on 25 December or later; typing beyond
// four digits is ignored.
TEST_F(ShoBirth, LocatorTakesMonthAndDay) {
  add_december(30);
  add({"JULY", "ANN", "", "", "", 0, 0, 0, 704});
  keys_.add({'1', '2', '2', '5', '9', key::kCtrlEsc});
  run("SHO_BIRTH");
  const host::CellGrid& frame = console_.frames().back();
  EXPECT_EQ(text_in(frame, 4, 23, 4), "1225");
  const int bar = bar_in(frame);
  ASSERT_GE(bar, 1);
  EXPECT_EQ(names_in(frame)[static_cast<std::size_t>(bar - 1)], "B25");

  // Two digits are a month: 0, 8 searches from 1 August, past JULY (0704).
  keys_.add({'0', '8', key::kCtrlEsc});
  run("SHO_BIRTH");
  const host::CellGrid& second = console_.frames().back();
  EXPECT_EQ(names_in(second).front(), "B01");
  EXPECT_EQ(bar_in(second), 1);
}

}  // namespace
}  // namespace guild::app::testing
