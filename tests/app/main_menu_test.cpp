// The main menu on the in-memory console: its picture cell for cell, and its keys.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "runtime/error.h"
#include "runtime/host/clock.h"
#include "runtime/host/memory_console.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "screen/menu.h"

namespace guild {
namespace {

using host::Cell;
using host::CellGrid;

// The expected picture, drawn from the layout table of the main menu: the window (rows 1-25,
// columns 1-78) in 3Fh, the paints, shading, the frame of the menu box, the box around Quit,
// the instructions and items in the colour beneath, today's date.
class Expected {
 public:
  Expected() {
    grid_.fill(Cell{' ', 0x07});
    area(1, 1, 25, 78, ' ', 0x3F);
    area(2, 6, 1, 72, ' ', 0x1F);
    area(3, 6, 22, 73, ' ', 0x1F);
    area(25, 10, 1, 69, ' ', 0x17);
    area(6, 30, 1, 28, ' ', 0x11);
    area(1, 1, 1, 66, 0xB2, 0x3F);
    area(2, 1, 24, 5, 0xB2, 0x3F);
    area(1, 67, 1, 12, 0xB2, 0x1F);
    area(2, 28, 3, 31, 0xDB, 0x3F);
    area(24, 28, 1, 31, 0xDB, 0x3F);
    area(5, 28, 19, 1, 0xDB, 0x3F);
    area(5, 58, 19, 1, 0xDB, 0x3F);
    put(21, 39, 0xDA, 0x17);
    area(21, 40, 1, 8, 0xC4, 0x17);
    put(21, 48, 0xBF, 0x17);
    put(22, 39, 0xB3, 0x17);
    put(22, 48, 0xB3, 0x17);
    put(23, 39, 0xC0, 0x1F);
    area(23, 40, 1, 8, 0xC4, 0x1F);
    put(23, 48, 0xD9, 0x1F);
    area(25, 7, 1, 71, 0xB0, 0x17);
    text(7, 9, "Use arrow keys");
    text(9, 11, "to highlight");
    text(11, 13, "selection");
    text(13, 12, "Press ENTER");
    put(7, 24, 0x18, 0x1F);
    put(7, 26, 0x19, 0x1F);
    text(4, 65, " 5/01/91");
    for (const auto& item : kItems) text(item.row, item.col, item.text);
  }
  void highlight(int item) {
    const auto& it = kItems[item - 1];
    area(it.row, it.col, 1, static_cast<int>(std::string(it.text).size()), 0, 0x70);
  }
  const CellGrid& grid() const { return grid_; }

  struct Item {
    int row, col;
    const char* text;
  };
  static constexpr Item kItems[9] = {
      {6, 36, "Show BY NAME"},
      {8, 33, "Show BY OFFICE HELD"},
      {10, 33, "Show BY DATE JOINED"},
      {12, 34, "Show BY BIRTHDAY"},
      {14, 30, "Show BY CLUB (ORGANIZATION)"},
      {16, 31, "Update CLUB (ORGANIZATION)"},
      {18, 33, "PRINT MAILING LABELS"},
      {20, 37, "PRINT REPORTS"},
      {22, 42, "Quit"},
  };

 private:
  Cell& at(int r, int c) { return grid_[(r - 1) * 80 + (c - 1)]; }
  void put(int r, int c, std::uint8_t ch, std::uint8_t attr) { at(r, c) = Cell{ch, attr}; }
  // ch 0: keep the characters, change the colour.
  void area(int r, int c, int rows, int cols, std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        Cell& cell = at(r + i, c + j);
        if (ch != 0) cell.ch = ch;
        cell.attr = attr;
      }
    }
  }
  // Characters in the colour already there.
  void text(int r, int c, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) at(r, c + static_cast<int>(i)).ch = s[i];
  }
  CellGrid grid_;
};

class MainMenu : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    host::set_fixed_clock(host::LocalTime{1991, 5, 1, 9, 30, 0, 0});  // the date drawn above
  }

  // Runs the main menu on the scripted keys; the exit code when the program ended, -1 when
  // the menu returned.
  static int run_menu() { return run("INFO_MENU"); }

  // The item under the bar in a frame: the item drawn in 70h.
  static int highlighted(const CellGrid& frame) {
    int found = 0;
    for (int i = 0; i < 9; ++i) {
      const auto& it = Expected::kItems[i];
      if (frame[(it.row - 1) * 80 + it.col - 1].attr == 0x70) {
        EXPECT_EQ(found, 0) << "two items highlighted";
        found = i + 1;
      }
    }
    return found;
  }
};

TEST_F(MainMenu, PictureMatchesTheLayoutCellForCell) {
  keys_.add({key::kEsc});
  EXPECT_EQ(run_menu(), -1);
  ASSERT_FALSE(console_.frames().empty());
  Expected expected;
  expected.highlight(1);
  const CellGrid& shown = console_.frames().front();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell want = expected.grid()[(r - 1) * 80 + c - 1];
      const Cell got = shown[(r - 1) * 80 + c - 1];
      EXPECT_EQ(got.ch, want.ch) << "row " << r << " col " << c;
      EXPECT_EQ(got.attr, want.attr) << "row " << r << " col " << c;
    }
  }
  EXPECT_EQ(console_.cursors().front().shape, host::CursorShape::kHidden);
}

TEST_F(MainMenu, LettersMoveWithoutChoosingAndDownOnQuitWraps) {
  keys_.add({'P', 'P', 'q', key::kDown, key::kEsc});
  EXPECT_EQ(run_menu(), -1);
  ASSERT_EQ(console_.frames().size(), 5u);
  EXPECT_EQ(highlighted(console_.frames()[0]), 1);
  EXPECT_EQ(highlighted(console_.frames()[1]), 7);  // PRINT MAILING LABELS
  EXPECT_EQ(highlighted(console_.frames()[2]), 8);  // PRINT REPORTS
  EXPECT_EQ(highlighted(console_.frames()[3]), 9);  // Quit
  EXPECT_EQ(highlighted(console_.frames()[4]), 1);  // wrapped to Show BY NAME
}

TEST_F(MainMenu, QuitAndCtrlEscReturn) {
  keys_.add({key::kEnd, key::kEnter});
  EXPECT_EQ(run_menu(), -1);
  EXPECT_EQ(screen::item_chosen(), 9);

  keys_.add({key::kDown, key::kCtrlEsc});
  EXPECT_EQ(run_menu(), -1);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEsc);
}

TEST_F(MainMenu, OpensOnTheItemChosenLastAfterQuitting) {
  // The menu text is a local of the procedure: it is emptied at every start, so a new call
  // starts on the first item again.
  keys_.add({key::kEnd, key::kEnter, key::kEsc});
  EXPECT_EQ(run_menu(), -1);
  EXPECT_EQ(run_menu(), -1);
  EXPECT_EQ(highlighted(console_.frames().back()), 1);
}

// Puts a procedure's entry back when a test has replaced it.
class EntryRestorer {
 public:
  explicit EntryRestorer(const char* name) : name_(name) {
    const ProcedureRow* row = find_procedure(name);
    if (row != nullptr) {
      module_ = row->module;
      entry_ = row->entry;
    }
  }
  ~EntryRestorer() { register_procedure(module_, name_, entry_); }

 private:
  std::string name_;
  std::string module_ = "GUILD02";
  ProcedureEntry entry_ = nullptr;
};

int g_hired_calls = 0;
void hired_stand_in() {
  ++g_hired_calls;
}

// An item whose procedure the program does not have halts with error 20 naming it.
TEST_F(MainMenu, ChoosingAMissingProcedureHaltsWithItsName) {
  EntryRestorer restore("SHO_HIRED");
  register_procedure("GUILD02", "SHO_HIRED", nullptr);
  keys_.add({key::kDown, key::kDown, key::kEnter, key::kEnter, key::kEnter});
  EXPECT_EQ(run_menu(), 255);
  EXPECT_EQ(error_code(), kRunTimeHalt);
  const std::string text = dump();
  EXPECT_NE(text.find("SHO_HIRED"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR CODE:20 PROCEDURE OR FUNCTION NOT FOUND"), std::string::npos) << text;
}

TEST_F(MainMenu, CtrlEnterChoosesTheHighlightedItemAsEnterDoes) {
  EntryRestorer restore("SHO_HIRED");
  register_procedure("GUILD02", "SHO_HIRED", &hired_stand_in);
  g_hired_calls = 0;
  keys_.add({key::kDown, key::kDown, key::kCtrlEnter, key::kEsc});
  EXPECT_EQ(run_menu(), -1);
  EXPECT_EQ(g_hired_calls, 1);
}

// A procedure left with Esc or Ctrl-Esc brings the menu back on its item; only the
// operator's own Esc in the menu ends it.
void hired_left_with(int last) {
  ++g_hired_calls;
  keyboard::set_last_key(last);
}
void hired_left_with_esc() {
  hired_left_with(key::kEsc);
}
void hired_left_with_ctrl_esc() {
  hired_left_with(key::kCtrlEsc);
}

TEST_F(MainMenu, TheMenuComesBackAfterAProcedureLeftWithEscOrCtrlEsc) {
  EntryRestorer restore("SHO_HIRED");
  for (ProcedureEntry entry : {&hired_left_with_esc, &hired_left_with_ctrl_esc}) {
    register_procedure("GUILD02", "SHO_HIRED", entry);
    g_hired_calls = 0;
    const std::size_t frames_before = console_.frames().size();
    keyboard::set_last_key(0);  // as at the program's start
    keys_.add({key::kDown, key::kDown, key::kEnter, key::kEsc});
    EXPECT_EQ(run_menu(), -1);
    EXPECT_EQ(g_hired_calls, 1);
    // The frame read before the final Esc shows the menu with the bar on the item chosen.
    ASSERT_GE(console_.frames().size() - frames_before, 4u);
    EXPECT_EQ(highlighted(console_.frames().back()), 3);
  }
}

}  // namespace
}  // namespace guild
