// The labels menu on the in-memory console: its picture cell for cell, letter selection and
// the procedures its items run.
#include <string>
#include <string_view>

#include "label_fixture.h"
#include "runtime/keys.h"
#include "screen/menu.h"

namespace guild::testing {
namespace {

using host::Cell;
using host::CellGrid;

// Where the window opens when the main menu's "PRINT MAILING LABELS" (row 18, column 33,
// 20 wide) is the current area: too tall to go below or above it, too wide to go right of
// it, so centred both ways.
constexpr int kTop = 2;
constexpr int kLeft = 13;

struct Item {
  int row, col;
  std::string_view text;
  std::uint8_t colour, selected;
};
constexpr Item kItems[4] = {
    {10, 17, "LABELS BY ALPHABETICAL ORDER", 0x70, 0x07},
    {12, 16, " LABELS BY ZIPCODE ORDER     ", 0x70, 0x07},
    {14, 17, "LABELS BY CLUB (ORGANIZATION)", 0x70, 0x07},
    {17, 27, "QUIT", 0x40, 0x04},
};

// The expected window, drawn from its layout; rows and columns relative to the window.
class Expected {
 public:
  Expected() {
    grid_.fill(Cell{' ', 0x07});
    area(1, 1, 22, 56, ' ', 0x30);
    area(1, 1, 1, 56, 0xDB, 0x30);
    area(22, 1, 1, 56, 0xDB, 0x30);
    area(2, 1, 20, 1, 0xDB, 0x30);
    area(2, 56, 20, 1, 0xDB, 0x30);
    area(19, 56, 2, 1, 0xDB, 0x40);
    area(2, 2, 20, 54, ' ', 0x1F);
    area(6, 17, 1, 25, ' ', 0x11);
    text(7, 18, "PRINT MAILING LABELS");
    area(9, 14, 1, 33, ' ', 0x77);
    area(10, 14, 11, 33, ' ', 0x70);
    area(16, 25, 3, 8, ' ', 0x40);
    area(16, 25, 1, 1, 0xC9, 0x40);
    area(16, 26, 1, 6, 0xCD, 0x40);
    area(16, 32, 1, 1, 0xBB, 0x40);
    area(17, 25, 1, 1, 0xBA, 0x40);
    area(17, 32, 1, 1, 0xBA, 0x40);
    area(18, 25, 1, 1, 0xC8, 0x40);
    area(18, 26, 1, 6, 0xCD, 0x40);
    area(18, 32, 1, 1, 0xBC, 0x40);
    for (const Item& it : kItems) text(it.row, it.col, it.text);
  }
  void highlight(int item) {
    const Item& it = kItems[item - 1];
    area(it.row, it.col, 1, static_cast<int>(it.text.size()), 0, it.selected);
  }
  const Cell& at(int r, int c) const { return grid_[(r - 1) * 80 + (c - 1)]; }

 private:
  Cell& cell(int r, int c) { return grid_[(kTop + r - 2) * 80 + (kLeft + c - 2)]; }
  void area(int r, int c, int rows, int cols, std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        Cell& x = cell(r + i, c + j);
        if (ch != 0) x.ch = ch;
        x.attr = attr;
      }
    }
  }
  void text(int r, int c, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      cell(r, c + static_cast<int>(i)).ch = static_cast<std::uint8_t>(s[i]);
    }
  }
  CellGrid grid_;
};

class LabelsMenu : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    screen::set_current_area(18, 33, 1, 20);
    type_when_asked();
  }
  // The item under the bar in a frame (0: none, -1: more than one).
  static int highlighted(const CellGrid& frame) {
    int found = 0;
    for (int i = 0; i < 4; ++i) {
      const Item& it = kItems[i];
      const Cell& c = frame[(kTop + it.row - 2) * 80 + (kLeft + it.col - 2)];
      if (c.attr == it.selected) found = found == 0 ? i + 1 : -1;
    }
    return found;
  }
};

TEST_F(LabelsMenu, PictureMatchesTheLayoutCellForCell) {
  later_.add({key::kEsc});
  EXPECT_EQ(run("LABELS"), -1);
  ASSERT_FALSE(console_.frames().empty());
  Expected expected;
  expected.highlight(1);
  const CellGrid& shown = console_.frames().front();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell want = expected.at(r, c);
      const Cell got = shown[(r - 1) * 80 + c - 1];
      EXPECT_EQ(got.ch, want.ch) << "row " << r << " col " << c;
      EXPECT_EQ(got.attr, want.attr) << "row " << r << " col " << c;
    }
  }
  EXPECT_EQ(console_.cursors().front().shape, host::CursorShape::kHidden);
  // The window is closed on return: the screen beneath is back.
  EXPECT_EQ(screen_row(12), std::string(80, ' '));
}

TEST_F(LabelsMenu, LettersSkipTheLeadingBlankOfTheZipItem) {
  later_.add({'l', 'L', 'l', 'q', key::kDown, key::kEsc});
  EXPECT_EQ(run("LABELS"), -1);
  ASSERT_EQ(console_.frames().size(), 6u);
  EXPECT_EQ(highlighted(console_.frames()[0]), 1);
  EXPECT_EQ(highlighted(console_.frames()[1]), 2);
  EXPECT_EQ(highlighted(console_.frames()[2]), 3);
  EXPECT_EQ(highlighted(console_.frames()[3]), 1);
  EXPECT_EQ(highlighted(console_.frames()[4]), 4);
  EXPECT_EQ(highlighted(console_.frames()[5]), 1);  // Down on QUIT wraps round
  EXPECT_EQ(printed(), "");
}

TEST_F(LabelsMenu, ItemsPrintTheirLabelsAndComeBackOnTheItemChosen) {
  const Member m{"JOHN", "SMITH", "12 ELM STREET", "SPRINGFIELD", "IL", "62701"};
  add_member(m);
  struct Case {
    int downs;
    std::string bytes;
  };
  for (const Case& c : {Case{0, "\r\r" + label_bytes(m, 3) + "\r\r\r"},
                        Case{1, "\r\r" + label_bytes(m, 2) + "\r\r\r"}}) {
    printer_.clear();
    screen::set_current_area(18, 33, 1, 20);
    const std::size_t before = console_.frames().size();
    for (int i = 0; i < c.downs; ++i) later_.add({key::kDown});
    later_.add({key::kEnter, key::kEsc});
    EXPECT_EQ(run("LABELS"), -1);
    EXPECT_EQ(printed(), c.bytes) << c.downs;
    // The last wait was on the menu again, on the item chosen.
    ASSERT_GT(console_.frames().size(), before);
    EXPECT_EQ(highlighted(console_.frames().back()), c.downs + 1);
  }
}

TEST_F(LabelsMenu, QuitEscAndCtrlEscReturn) {
  struct Case {
    std::initializer_list<int> keys;
    int item;
  };
  for (const Case& c : {Case{{key::kEnd, key::kEnter}, 4}, Case{{'q', key::kEnter}, 4},
                        Case{{key::kDown, key::kCtrlEsc}, 2}, Case{{key::kEsc}, 1}}) {
    screen::set_current_area(18, 33, 1, 20);
    later_.add(c.keys);
    EXPECT_EQ(run("LABELS"), -1);
    EXPECT_EQ(later_.remaining(), 0u);
    EXPECT_EQ(highlighted(console_.frames().back()), c.item);
  }
  EXPECT_EQ(printed(), "");
}

TEST_F(LabelsMenu, CtrlEnterChoosesTheHighlightedItem) {
  later_.add({key::kCtrlEnter, key::kEsc});
  EXPECT_EQ(run("LABELS"), -1);
  EXPECT_EQ(printed(), "\r\r\r\r\r");
  EXPECT_EQ(highlighted(console_.frames().back()), 1);
}

TEST_F(LabelsMenu, ClubItemOpensThePromptOverTheMenu) {
  later_.add({key::kDown, key::kDown, key::kEnter, key::kEsc, key::kEsc});
  EXPECT_EQ(run("LABELS"), -1);
  ASSERT_GE(console_.frames().size(), 3u);
  const CellGrid& prompt = console_.frames()[console_.frames().size() - 2];
  bool found = false;
  for (int r = 1; r <= 25; ++r) {
    if (frame_text(prompt, r).find(" Print Labels for which CLUB") != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found);
  // The menu is under it, and shows again after it.
  EXPECT_EQ(highlighted(console_.frames().back()), 3);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace guild::testing

namespace guild::testing {
namespace {

// A procedure that ends on Esc or Ctrl-Esc brings the labels menu back, not the main menu.
TEST_F(LabelsMenu, MenuComesBackAfterAStoppedPrintOrALeftPrompt) {
  const Member m{"JOHN", "SMITH", "12 ELM STREET", "SPRINGFIELD", "IL", "62701"};
  add_member(m);
  add_member(Member{"ANN", "ADAMS", "1 MAIN ST", "NEWARK", "NJ", "07101"});
  // Ctrl-Esc is seen by the keyboard check after the first label; Esc then leaves the menu.
  keyboard::attach(&keys_);
  keys_.add({key::kEnter, key::kCtrlEsc, key::kEsc});
  EXPECT_EQ(run("LABELS"), -1);
  EXPECT_EQ(printed().size(), 2u + 117 + 2);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(highlighted(console_.frames().back()), 1);
}

}  // namespace
}  // namespace guild::testing
