// The member browse by date joined: its window cell for cell and the locator that takes a
// typed date.
#include <string>
#include <vector>

#include "member_browse_fixture.h"

namespace guild::app::testing {
namespace {

constexpr int kFirstRow = 6;
constexpr int kRows = 17;

class ShoHired : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    left_ = 13;  // 55 columns, centred
  }
  // Members who joined on day `first` + i of 1990 (standard date numbers).
  void add_joined(int count) {
    for (int i = 0; i < count; ++i) {
      add({"J" + std::to_string(100 + i), "ANN", "", "", "", 0, 0, date_number(1, 1, 1990) + i});
    }
  }
  std::vector<std::string> names_in(const host::CellGrid& frame) const {
    std::vector<std::string> out;
    for (int r = 0; r < kRows; ++r) out.push_back(clip(text_in(frame, kFirstRow + r, 18, 20)));
    return out;
  }
  int bar_in(const host::CellGrid& frame) const {
    return bar_row(frame, kFirstRow, kRows, 3, 0x07);
  }
};

TEST_F(ShoHired, WindowMatchesItsLayoutCellForCell) {
  add({"SMITH", "JOHN", "Q", "", "", 0, 0, date_number(5, 1, 1991)});
  add({"ADAMS", "MARY", "R", "", "", 0, 0, date_number(12, 25, 1985)});
  keys_.add({key::kCtrlEsc});
  run("SHO_HIRED");
  ASSERT_EQ(console_.frames().size(), 1u);

  WindowPicture want(25, 55, 0x1F);
  want.area(6, 3, 17, 53, ' ', 0x70);
  want.area(1, 1, 1, 55, 0xDB, 0x1F);
  want.area(25, 1, 1, 55, 0xDB, 0x1F);
  want.area(2, 1, 23, 1, 0xDB, 0x1F);
  want.area(2, 55, 23, 1, 0xDB, 0x1F);
  want.area(15, 2, 3, 1, 0xDB, 0x11);
  want.text(2, 19, "Show BY");
  want.text(2, 27, "DATE JOINED");
  want.area(3, 16, 1, 2, ' ', 0x11);
  want.area(3, 19, 1, 4, ' ', 0x11);
  want.text(4, 18, "LOCATE:", 0x1B);
  want.text(5, 4, "DATE");
  want.text(5, 9, "JOINED");
  want.text(5, 18, "LAST NAME  FIRST, MIDDLE INTL");
  want.text(23, 5, "Ins to Add", 0x1B);
  want.text(23, 35, "Enter to Change", 0x1B);
  want.text(24, 5, "Del to Delete", 0x1B);
  want.text(24, 35, "Ctrl-Esc to Exit", 0x1B);
  // In order of the date joined: date, last name, first initial, middle initial.
  want.text(6, 4, "12/25/85");
  want.text(6, 18, "ADAMS");
  want.text(6, 39, "M");
  want.text(6, 43, "R");
  want.text(7, 4, " 5/01/91");
  want.text(7, 18, "SMITH");
  want.text(7, 39, "J");
  want.text(7, 43, "Q");
  want.area(6, 3, 1, 42, 0, 0x07);
  expect_window(console_.frames().front(), want);
  EXPECT_EQ(console_.cursors().front().col, 25 + left_ - 1);
}

// A typed date is shown as typed and searched as the date it stands for; an incomplete date
// stands for 0 and starts at the first member.
TEST_F(ShoHired, LocatorSearchesByTheTypedDate) {
  struct Case {
    const char* typed;
    const char* top;  // the member on the bar
  };
  add_joined(40);
  for (const Case& c : {Case{"1/15/90", "J114"}, Case{"01/03/90", "J102"}, Case{"1/15", "J100"},
                        Case{"12/31/89", "J100"}}) {
    SCOPED_TRACE(c.typed);
    for (const char* p = c.typed; *p; ++p) keys_.add({static_cast<unsigned char>(*p)});
    keys_.add({key::kCtrlEsc});
    run("SHO_HIRED");
    const host::CellGrid& frame = console_.frames().back();
    EXPECT_EQ(clip(text_in(frame, 4, 25, 8)), c.typed);
    const int bar = bar_in(frame);
    ASSERT_GE(bar, 1);
    EXPECT_EQ(names_in(frame)[static_cast<std::size_t>(bar - 1)], c.top);
  }
}

// A two-digit year typed in the locator is the latest such year not after today: 06/01/05
// finds the member of 2005, not the first member after 1905, and 06/01/50 the first after
// 1950 (a window fixed at 1969-2068 went to 2050, past every member).
TEST_F(ShoHired, LocatorReadsTwoDigitYearsAsTheLatestNotAfterToday) {
  host::set_fixed_clock(host::LocalTime{2027, 1, 2, 12, 0, 0, 0});
  struct Case {
    const char* typed;
    const char* top;
  };
  add({"Y1975", "ANN", "", "", "", 0, 0, date_number(6, 1, 1975)});
  add({"Y1990", "ANN", "", "", "", 0, 0, date_number(1, 1, 1990)});
  add({"Y2005", "ANN", "", "", "", 0, 0, date_number(6, 1, 2005)});
  add({"Y2010", "ANN", "", "", "", 0, 0, date_number(1, 1, 2010)});
  for (const Case& c :
       {Case{"06/01/05", "Y2005"}, Case{"06/01/75", "Y1975"}, Case{"01/01/95", "Y2005"},
        Case{"06/02/05", "Y2010"}, Case{"06/01/50", "Y1975"}}) {
    SCOPED_TRACE(c.typed);
    for (const char* p = c.typed; *p; ++p) keys_.add({static_cast<unsigned char>(*p)});
    keys_.add({key::kCtrlEsc});
    run("SHO_HIRED");
    const host::CellGrid& frame = console_.frames().back();
    const int bar = bar_in(frame);
    ASSERT_GE(bar, 1);
    EXPECT_EQ(names_in(frame)[static_cast<std::size_t>(bar - 1)], c.top);
  }
}

}  // namespace
}  // namespace guild::app::testing
