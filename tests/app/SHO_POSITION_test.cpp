// The member browse by office held: its window cell for cell and the locator on the office.
#include <string>
#include <vector>

#include "member_browse_fixture.h"

namespace guild::app::testing {
namespace {

// Both tests script keys ending in Ctrl-Esc, run the browse over members added to a real file,
// then compare captured frames with what office order should give. Keys must be queued before the
// run, because the browse takes them from the script.
class ShoPosition : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    // (80 - 60) / 2 + 1 = 11.
    left_ = 11;  // 60 columns, centred
  }
};

TEST_F(ShoPosition, WindowMatchesItsLayoutCellForCell) {
  // Added against office order, so the expected rows below also prove the sorting.
  add({"SMITH", "JOHN", "Q", "", "TREASURER"});
  add({"ADAMS", "MARY", "R", "", "PRESIDENT"});
  keys_.add({key::kCtrlEsc});
  run("SHO_POSITION");
  ASSERT_EQ(console_.frames().size(), 1u);

  WindowPicture want(25, 60, 0x1F);
  want.area(6, 3, 17, 57, ' ', 0x70);
  want.area(1, 1, 1, 60, 0xDB, 0x1F);
  want.area(25, 1, 1, 60, 0xDB, 0x1F);
  want.area(2, 1, 23, 1, 0xDB, 0x1F);
  want.area(2, 60, 23, 1, 0xDB, 0x1F);
  want.area(15, 2, 3, 1, 0xDB, 0x11);
  want.text(2, 22, "Show BY");
  want.text(2, 30, "OFFICE HELD");
  want.area(3, 16, 1, 2, ' ', 0x11);
  want.area(3, 19, 1, 4, ' ', 0x11);
  want.text(4, 16, "L");
  want.text(4, 17, "OCATE:", 0x1B);
  want.text(5, 4, "OFFICE HELD");
  want.text(5, 22, "LAST NAME   FIRST, MIDDLE INTL");
  want.text(23, 6, "Ins to Add", 0x1B);
  want.text(23, 41, "Enter to Change", 0x1B);
  want.text(24, 6, "Del to Delete", 0x1B);
  want.text(24, 40, "Ctrl-Esc to Exit", 0x1B);
  want.text(6, 4, "PRESIDENT");
  want.text(6, 22, "ADAMS");
  want.text(6, 44, "M");
  want.text(6, 48, "R");
  want.text(7, 4, "TREASURER");
  want.text(7, 22, "SMITH");
  want.text(7, 44, "J");
  want.text(7, 48, "Q");
  // Laid down after the row texts because it recolours them. The bar covers columns 3 to 49, so
  // columns 50 to 59 of the table area keep 70h.
  want.area(6, 3, 1, 47, 0, 0x07);
  expect_window(console_.frames().front(), want);
  EXPECT_EQ(console_.cursors().front().col, 23 + left_ - 1);
}

// The office is found whatever the letter case typed; the locator holds 15 characters.
TEST_F(ShoPosition, LocatorFindsTheFirstOfficeAtOrAfterTheText) {
  const char* offices[] = {"CHAIR", "DIRECTOR", "MEMBER", "PRESIDENT", "SECRETARY", "TREASURER"};
  // Four members per office make 24, more than the 17 rows. SECRETARY starts at member 17 with
  // only 8 left from there, so the last page (members 8 to 24) shows with the bar on row 10.
  for (int copy = 0; copy < 4; ++copy) {
    for (const char* office : offices) add({"X" + std::to_string(copy), "ANN", "", "", office});
  }
  keys_.add({'s', 'E', key::kCtrlEsc});
  run("SHO_POSITION");
  const host::CellGrid& frame = console_.frames().back();
  EXPECT_EQ(clip(text_in(frame, 4, 23, 15)), "sE");
  const int bar = bar_row(frame, 6, 17, 3, 0x07);
  ASSERT_GE(bar, 1);
  EXPECT_EQ(clip(text_in(frame, 5 + bar, 4, 15)), "SECRETARY");
  // PRESIDENT just above proves the bar is on the first of the four SECRETARY rows, not a later
  // one.
  EXPECT_EQ(clip(text_in(frame, 5 + bar - 1, 4, 15)), "PRESIDENT");

  // 17 letters are typed; P and Q no longer fit.
  for (char ch : std::string("ABCDEFGHIJKLMNOPQ")) keys_.add({static_cast<unsigned char>(ch)});
  keys_.add({key::kCtrlEsc});
  run("SHO_POSITION");
  EXPECT_EQ(text_in(console_.frames().back(), 4, 23, 15), "ABCDEFGHIJKLMNO");
}

}  // namespace
}  // namespace guild::app::testing
