// The member browse by club: its window cell for cell and the locator on the club.
#include <string>
#include <vector>

#include "member_browse_fixture.h"

namespace guild::app::testing {
namespace {

class ShoClub : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    left_ = 6;  // 70 columns, centred
  }
};

TEST_F(ShoClub, WindowMatchesItsLayoutCellForCell) {
  add({"SMITH", "JOHN", "Q", "ROTARY"});
  add({"ADAMS", "MARY", "R", "LIONS CLUB"});
  keys_.add({key::kCtrlEsc});
  run("SHO_CLUB");
  ASSERT_EQ(console_.frames().size(), 1u);

  WindowPicture want(25, 70, 0x1F);
  want.area(6, 3, 17, 66, ' ', 0x70);
  want.area(1, 1, 1, 70, 0xDB, 0x1F);
  want.area(25, 1, 1, 70, 0xDB, 0x1F);
  want.area(2, 1, 23, 1, 0xDB, 0x1F);
  want.area(2, 70, 23, 1, 0xDB, 0x1F);
  want.area(15, 2, 3, 1, 0xDB, 0x11);
  want.text(2, 23, "Show By CLUB (ORGANIZATION)");
  want.area(3, 16, 1, 2, ' ', 0x11);
  want.area(3, 19, 1, 4, ' ', 0x11);
  want.text(4, 21, "LOCATE:", 0x1B);
  want.text(5, 5, "CLUB (ORGANIZATION)              LAST NAME   FIRST,MIDDLE INTL");
  want.text(23, 13, "Ins to Add", 0x1B);
  want.text(23, 47, "Enter to Change", 0x1B);
  want.text(24, 13, "Del to Delete", 0x1B);
  want.text(24, 46, "Ctrl-Esc to Exit", 0x1B);
  // Club, last name, first initial, and the middle initial at column 61.
  want.text(6, 5, "LIONS CLUB");
  want.text(6, 36, "ADAMS");
  want.text(6, 57, "M");
  want.text(6, 61, "R");
  want.text(7, 5, "ROTARY");
  want.text(7, 36, "SMITH");
  want.text(7, 57, "J");
  want.text(7, 61, "Q");
  want.area(6, 4, 1, 59, 0, 0x07);
  expect_window(console_.frames().front(), want);
  EXPECT_EQ(console_.cursors().front().col, 29 + left_ - 1);
}

TEST_F(ShoClub, LocatorFindsTheFirstClubAtOrAfterTheText) {
  for (int i = 0; i < 10; ++i) {
    for (const char* club : {"ELKS", "KIWANIS", "LIONS", "ROTARY"})
      add({"C" + std::to_string(i), "ANN", "", club});
  }
  keys_.add({'K', 'I', key::kEnter, key::kCtrlEsc});
  form_script_ = {gives_up()};
  run("SHO_CLUB");
  ASSERT_EQ(form_calls_.size(), 1u);
  // The first KIWANIS member heads the page and is the one Enter hands to the form.
  EXPECT_EQ(form_calls_[0].last, "C0");
  const host::CellGrid& frame = console_.frames()[2];
  EXPECT_EQ(clip(text_in(frame, 6, 5, 25)), "KIWANIS");
  EXPECT_EQ(bar_row(frame, 6, 17, 4, 0x07), 1);
}

}  // namespace
}  // namespace guild::app::testing
