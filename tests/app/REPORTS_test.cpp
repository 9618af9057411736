// The menu of reports on the in-memory console: its window beside the main-menu item, the
// frame, title and items cell by cell, its keys, and a listing printed from it.
#include <string>

#include "listing_fixture.h"
#include "runtime/keys.h"
#include "screen/menu.h"

namespace guild::listing_test {
namespace {

using guild::testing::frame_attr;
using guild::testing::frame_text;

// Where the window lands when the current area is the main menu's "PRINT REPORTS" item
// (row 20, column 37, 13 wide): too low to go below and too far right to go beside it, it
// ends above the item, rows 1-19, and ends at column 37, columns 5-37.
constexpr int kTop = 1;
constexpr int kLeft = 5;

struct Item {
  int row, col;
  const char* text;
  std::uint8_t colour;
};
constexpr Item kItems[6] = {
    {6, 10, "Print BY NAME", 0x1F},        {8, 8, "Print BY OFFICE HELD", 0x1F},
    {10, 8, "Print BY DATE JOINED", 0x1F}, {12, 10, "Print BY BIRTHDAY", 0x1F},
    {14, 8, "Choose CLUB to PRINT", 0x1F}, {17, 16, "QUIT", 0x1C},
};

class Reports : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    screen::set_current_area(20, 37, 1, 13);
    // Keys typed after a pause stay out of reach of the listings, which drop keys waiting
    // between members.
    keyboard::attach(&typed_);
  }
  // The keys, each after a pause.
  void type(std::initializer_list<int> codes) {
    for (int code : codes) typed_.pause(1).key(code);
  }
  host::ScriptedKeys typed_;
  const host::CellGrid& frame(int n) const { return console_.frames().at(n); }
  std::uint8_t ch(const host::CellGrid& g, int r, int c) const {
    return static_cast<std::uint8_t>(frame_text(g, kTop + r - 1, kLeft + c - 1, 1)[0]);
  }
  std::uint8_t attr(const host::CellGrid& g, int r, int c) const {
    return frame_attr(g, kTop + r - 1, kLeft + c - 1);
  }
  // The item under the bar: the one drawn in 70h.
  int highlighted(const host::CellGrid& g) const {
    int found = 0;
    for (int i = 0; i < 6; ++i) {
      if (attr(g, kItems[i].row, kItems[i].col) == 0x70) {
        EXPECT_EQ(found, 0) << "two items highlighted";
        found = i + 1;
      }
    }
    return found;
  }
};

TEST_F(Reports, TheWindowShowsItsFrameTitleAndItems) {
  type({key::kEsc});
  EXPECT_EQ(run("REPORTS"), -1);
  ASSERT_FALSE(console_.frames().empty());
  const host::CellGrid& g = frame(0);
  // The frame of full blocks in 10h: rows 1, 4 and 19 across, the sides of the others.
  for (int c = 1; c <= 33; ++c) {
    for (int r : {1, 4, 19}) {
      EXPECT_EQ(ch(g, r, c), 0xDB) << r << "," << c;
      EXPECT_EQ(attr(g, r, c), 0x10) << r << "," << c;
    }
  }
  for (int r = 2; r <= 18; ++r) {
    if (r == 4) continue;
    for (int c : {1, 33}) {
      EXPECT_EQ(ch(g, r, c), 0xDB) << r << "," << c;
      EXPECT_EQ(attr(g, r, c), 0x10) << r << "," << c;
    }
  }
  // The frame around QUIT in 1Ch.
  for (int c = 12; c <= 23; ++c) {
    for (int r : {16, 18}) {
      EXPECT_EQ(ch(g, r, c), 0xDB) << r << "," << c;
      EXPECT_EQ(attr(g, r, c), 0x1C) << r << "," << c;
    }
  }
  EXPECT_EQ(ch(g, 17, 12), 0xDB);
  EXPECT_EQ(ch(g, 17, 23), 0xDB);
  EXPECT_EQ(attr(g, 17, 23), 0x1C);
  // The title in 1Fh.
  EXPECT_EQ(frame_text(g, kTop + 1, kLeft + 9, 15), "Menu of Reports");
  EXPECT_EQ(attr(g, 2, 10), 0x1F);
  EXPECT_EQ(attr(g, 2, 3), 0x1F);
  // The items, the first under the bar.
  for (int i = 0; i < 6; ++i) {
    const Item& it = kItems[i];
    const int width = static_cast<int>(std::string(it.text).size());
    EXPECT_EQ(frame_text(g, kTop + it.row - 1, kLeft + it.col - 1, width), it.text);
    EXPECT_EQ(attr(g, it.row, it.col), i == 0 ? 0x70 : it.colour) << it.text;
  }
  // Nothing of the window outside its 33 columns.
  EXPECT_EQ(frame_attr(g, 1, kLeft - 1), 0x07);
  EXPECT_EQ(frame_attr(g, 1, kLeft + 33), 0x07);
  EXPECT_EQ(frame_attr(g, 20, kLeft), 0x07);
  EXPECT_EQ(printed(), "");
}

TEST_F(Reports, QuitEscAndCtrlEscReturn) {
  type({key::kUp, key::kEnter});  // the bar wraps up onto QUIT
  EXPECT_EQ(run("REPORTS"), -1);
  EXPECT_EQ(screen::item_chosen(), 6);
  EXPECT_EQ(highlighted(console_.frames().back()), 6);

  type({key::kDown, key::kCtrlEsc});
  EXPECT_EQ(run("REPORTS"), -1);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEsc);
  EXPECT_EQ(screen::screen_depth(), 0);
  EXPECT_EQ(printed(), "");
}

TEST_F(Reports, PrintByNamePrintsAndComesBackOnThatItem) {
  add({"SMITH", "JOHN", "Q", "TREASURER"});
  type({key::kEnter, key::kEsc});
  EXPECT_EQ(run("REPORTS"), -1);
  const std::string detail =
      "\n\r" + blanks(6) + pad("SMITH", 20) + " J ,  Q   " + pad("TREASURER", 15) + "\r\n\n\n\n\r";
  EXPECT_NE(printed().find(detail), std::string::npos);
  EXPECT_EQ(printed().substr(0, 4), "\r\n\r ");
  ASSERT_FALSE(console_.frames().empty());
  EXPECT_EQ(highlighted(console_.frames().back()), 1);
}

// Each listing item calls its own listing: the header title tells which one printed.
TEST_F(Reports, EachListingItemPrintsItsListing) {
  struct Case {
    int downs;
    const char* title;
  };
  for (const Case& c : {Case{1, "Print BY OFFICE HELD"}, Case{2, "Print BY DATE_JOINED"},
                        Case{3, "Print BY BIRTHDAY"}}) {
    printer_.clear();
    // Between two calls the main menu reads a key of its own, so Ctrl-Esc is not the last
    // key any more when the menu of reports opens again.
    keyboard::set_last_key(0);
    for (int i = 0; i < c.downs; ++i) type({key::kDown});
    type({key::kEnter, key::kCtrlEsc});
    EXPECT_EQ(run("REPORTS"), -1);
    EXPECT_NE(printed().find(c.title), std::string::npos) << c.title;
    EXPECT_EQ(printed().find("Print BY NAME/OFFICE HELD"), std::string::npos) << c.title;
  }
}

TEST_F(Reports, CtrlEnterChoosesTheHighlightedItemAsEnterDoes) {
  type({key::kDown, key::kDown, key::kDown, key::kCtrlEnter, key::kEsc});
  EXPECT_EQ(run("REPORTS"), -1);
  EXPECT_NE(printed().find("Print BY BIRTHDAY"), std::string::npos);
}

}  // namespace
}  // namespace guild::listing_test
