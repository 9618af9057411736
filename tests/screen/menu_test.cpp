// Menus: neighbours from plain item data, and the bar driven by scripted keys on an open
// screen in the in-memory console.
#include "screen/menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/memory_console.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/options.h"
#include "runtime/picture.h"
#include "runtime/values.h"
#include "runtime/video.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::screen {
namespace {

// --- Neighbours from plain data ------------------------------------------------------------

ItemRecord at(int row, int col, int width) {
  ItemRecord r;
  r.row = row;
  r.col = col;
  r.width = width;
  return r;
}

struct Links {
  int up, down, left, right;
  bool operator==(const Links&) const = default;
};

std::vector<Links> links_of(std::vector<ItemRecord> items, bool wrap) {
  compute_neighbours(items, wrap);
  std::vector<Links> out;
  for (const ItemRecord& r : items) out.push_back({r.up, r.down, r.left, r.right});
  return out;
}

void PrintTo(const Links& l, std::ostream* os) {
  *os << "{up " << l.up << ", down " << l.down << ", left " << l.left << ", right " << l.right
      << "}";
}

TEST(MenuNeighbours, SameRowNearestOrWrapRound) {
  // Three items on row 5; a fourth on row 9 keeps up/down out of the row.
  const auto l = links_of({at(5, 30, 5), at(5, 10, 5), at(5, 50, 5)}, false);
  EXPECT_EQ(l[0].right, 2);  // 30 -> 50
  EXPECT_EQ(l[0].left, 1);   // 30 -> 10
  EXPECT_EQ(l[2].right, 1);  // rightmost -> leftmost
  EXPECT_EQ(l[1].left, 2);   // leftmost -> rightmost
  EXPECT_EQ(l[1].right, 0);
  EXPECT_EQ(l[2].left, 0);
  // Nothing above or below on any row: up and down stay empty.
  for (const Links& x : l) {
    EXPECT_EQ(x.up, -1);
    EXPECT_EQ(x.down, -1);
  }
}

TEST(MenuNeighbours, UpAndDownFollowHorizontalOverlap) {
  // A (row 5, cols 10-19); B (row 8, cols 15-24) overlaps it; C (row 6, cols 40-44) is nearer
  // in rows but does not overlap; D (row 12, cols 16-18) lies wholly inside B's columns.
  const auto l = links_of({at(5, 10, 10), at(8, 15, 10), at(6, 40, 5), at(12, 16, 3)}, false);
  EXPECT_EQ(l[0].down, 1);
  EXPECT_EQ(l[1].up, 0);
  EXPECT_EQ(l[1].down, 3);  // D inside B's columns counts as overlapping
  EXPECT_EQ(l[3].up, 1);    // the nearer of B and A
  EXPECT_EQ(l[0].up, -1);   // nothing above A
  EXPECT_EQ(l[3].down, -1);
}

TEST(MenuNeighbours, TiesGoByColumnDistanceThenSide) {
  // A at row 5, cols 20-29. B (cols 18-22) and C (cols 22-26) on row 8 are both two columns
  // away: down goes to the one on the right. From E at row 11 (cols 20-29), up goes to the
  // one on the left.
  const auto l = links_of({at(5, 20, 10), at(8, 18, 5), at(8, 22, 5), at(11, 20, 10)}, false);
  EXPECT_EQ(l[0].down, 2);
  EXPECT_EQ(l[3].up, 1);
  // A nearer column wins over the side rule: F at cols 20-24 is at distance 0.
  const auto m =
      links_of({at(5, 20, 10), at(8, 18, 5), at(8, 22, 5), at(8, 20, 1), at(11, 20, 10)}, false);
  EXPECT_EQ(m[0].down, 3);
  EXPECT_EQ(m[4].up, 3);
}

TEST(MenuNeighbours, WrapFlagJoinsTopAndBottom) {
  const std::vector<ItemRecord> column = {at(6, 30, 10), at(8, 30, 10), at(10, 30, 10)};
  const auto plain = links_of(column, false);
  EXPECT_EQ(plain[2].down, -1);
  EXPECT_EQ(plain[0].up, -1);
  EXPECT_EQ(plain[0].down, 1);
  EXPECT_EQ(plain[1].up, 0);
  const auto wrapped = links_of(column, true);
  EXPECT_EQ(wrapped[2].down, 0);  // the topmost item above
  EXPECT_EQ(wrapped[0].up, 2);    // the bottommost item below
  EXPECT_EQ(wrapped[1].down, 2);
}

TEST(MenuNeighbours, DistancePassFillsWhatIsMissing) {
  // No overlap and no shared row: everything comes from the distance pass.
  const auto l = links_of({at(5, 10, 3), at(10, 40, 3)}, false);
  EXPECT_EQ(l[0], (Links{-1, 1, 1, 1}));  // left: nothing to the left, so the nearest of all
  EXPECT_EQ(l[1], (Links{0, -1, 0, 0}));
}

TEST(MenuNeighbours, DistanceScalesRowsToTheScreensAspect) {
  // From A (row 10, col 40): B is 1 row and 30 columns away (3*3 + 30*30 = 909), C is 10 rows
  // and 2 columns away (32*32 + 2*2 = 1028). Unscaled rows would make C the nearer.
  const auto l = links_of({at(10, 40, 1), at(11, 10, 1), at(20, 38, 1)}, false);
  EXPECT_EQ(l[0].down, 1);
}

TEST(MenuNeighbours, SingleItemHasNone) {
  EXPECT_EQ(links_of({at(5, 5, 4)}, true)[0], (Links{-1, -1, -1, -1}));
  std::vector<ItemRecord> none;
  compute_neighbours(none, true);  // no items: nothing to do, nothing to break
  EXPECT_TRUE(none.empty());
}

// --- Running menus on an open screen -------------------------------------------------------

// Keeps the attribute of every cell of each frame presented, so a test can see where the
// bar was while a key was awaited.
class RecordingConsole : public host::MemoryConsole {
 public:
  void present(const host::CellGrid& cells, const host::CursorState& cursor) override {
    MemoryConsole::present(cells, cursor);
    frames.push_back(cells);
  }
  std::vector<host::CellGrid> frames;
};

struct ItemLayout {
  int row, col;
  std::string_view text;
  const Var* key = nullptr;
};

// The nine items of the roster's main menu, at their rows and columns.
const std::vector<ItemLayout> kMainItems = {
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

class MenuRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video::attach(&console_);
    video::init_video();
    keyboard::reset();
    keyboard::attach(&keys_);
    keyboard::set_sound(true);
    options::reset();
    reset_screens();
    reset_entry();
    set_item_chosen(0);
    std::memset(text_, ' ', sizeof text_);
  }
  void TearDown() override {
    reset_screens();
    reset_entry();
    keyboard::reset();
    keyboard::attach(nullptr);
    video::attach(nullptr);
  }

  // A full screen: field 1 a stop (an entry field without picture), field 2 the menu.
  void open_menu(std::uint16_t flags, const std::vector<ItemLayout>& items) {
    elements_.clear();
    elements_.push_back(EntryField{kFromBeneath, 0x07, 1, 1});
    Menu menu{static_cast<std::uint16_t>(flags | kFromBeneath), 0x07, 1, 1};
    menu.variable = &variable_;
    menu.items = static_cast<std::uint16_t>(items.size());
    elements_.push_back(menu);
    for (const ItemLayout& s : items) {
      MenuItem item{kHasText, 0x1F, static_cast<std::uint8_t>(s.row),
                    static_cast<std::uint8_t>(s.col), 0x70};
      item.key = s.key;
      item.text = s.text;
      elements_.push_back(item);
    }
    screen_ = Screen{};
    screen_.colour = 0x07;
    screen_.elements = elements_;
    open_screen(screen_);
  }

  // Runs the menu (field 2) once with the keys given.
  int run(std::initializer_list<int> keys) {
    for (int k : keys) keys_.key(k);
    OpenScreen* open = current_screen();
    return run_menu(*open, *open->field(2), 2);
  }

  std::string variable() const { return std::string(reinterpret_cast<const char*>(text_), 32); }
  void set_variable(std::string_view text) { assign(variable_, Value::of_text(text)); }
  static std::string padded(std::string_view text) {
    std::string s(text);
    s.resize(32, ' ');
    return s;
  }

  RecordingConsole console_;
  host::ScriptedKeys keys_;
  std::uint8_t text_[32];
  Var variable_ = Var::string(text_, 32);
  std::vector<Element> elements_;
  Screen screen_;
};

TEST_F(MenuRunTest, BlankVariableStartsOnItemOneAndTheChoiceIsRemembered) {
  open_menu(kWrap, kMainItems);
  EXPECT_EQ(run({key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(variable(), padded("Show BY NAME"));
  // The next run starts on the item chosen last.
  EXPECT_EQ(run({key::kDown, key::kDown, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 3);
  EXPECT_EQ(variable(), padded("Show BY DATE JOINED"));
  EXPECT_EQ(run({key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 3);
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(MenuRunTest, TheBarIsPaintedInTheSelectionColourWhileWaiting) {
  open_menu(kWrap, kMainItems);
  const std::size_t before = console_.frames.size();
  run({key::kDown, key::kEnter});
  ASSERT_EQ(console_.frames.size(), before + 2);
  auto attr = [](const host::CellGrid& g, int row, int col) {
    return g[static_cast<std::size_t>((row - 1) * 80 + col - 1)].attr;
  };
  const host::CellGrid& first = console_.frames[before];
  const host::CellGrid& second = console_.frames[before + 1];
  EXPECT_EQ(attr(first, 6, 36), 0x70);
  EXPECT_EQ(attr(first, 6, 47), 0x70);  // the item's last cell
  EXPECT_EQ(attr(first, 6, 48), 0x07);  // and no further
  EXPECT_EQ(attr(first, 8, 33), 0x1F);
  EXPECT_EQ(attr(second, 6, 36), 0x1F);  // painted back
  EXPECT_EQ(attr(second, 8, 33), 0x70);
  // After the menu, no item keeps the bar.
  EXPECT_EQ(video::read_attribute(8, 33), 0x1F);
  EXPECT_EQ(host::row_text(video::cells(), 8, 33, 19), "Show BY OFFICE HELD");
}

TEST_F(MenuRunTest, LettersMoveRoundTheListWithoutChoosing) {
  open_menu(kWrap, kMainItems);
  EXPECT_EQ(run({'P', 'p', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 8);  // PRINT MAILING LABELS, then PRINT REPORTS
  // From item 8, "s" goes round to item 1, the next item beginning with S after it.
  EXPECT_EQ(run({'s', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(run({'s', 'S', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 3);
  EXPECT_EQ(console_.bells(), 0);
}

TEST_F(MenuRunTest, ALetterNoItemBeginsWithBeepsAndStays) {
  open_menu(kWrap, kMainItems);
  EXPECT_EQ(run({key::kDown, 'z', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
  EXPECT_EQ(console_.bells(), 1);
  // Only the current item begins with the letter: the bar stays there, no bell.
  EXPECT_EQ(run({'u', 'u', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 6);
  EXPECT_EQ(console_.bells(), 1);
}

TEST_F(MenuRunTest, WrapFlagJoinsTheEnds) {
  open_menu(kWrap, kMainItems);
  // Down on Quit goes to the first item; Up on the first goes to Quit.
  EXPECT_EQ(run({key::kEnd, key::kDown, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(run({key::kUp, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 9);
  // Tab after the last item: item 1; Shift-Tab before the first: the last.
  EXPECT_EQ(run({key::kTab, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(run({key::kShiftTab, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 9);
  EXPECT_EQ(run({key::kHome, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
}

TEST_F(MenuRunTest, WithoutWrapTheEndsLeaveTheMenu) {
  std::vector<ItemLayout> column;
  static const std::string texts[] = {"One", "Two",   "Three", "Four", "Five",
                                      "Six", "Seven", "Eight", "Nine"};
  for (int i = 0; i < 9; ++i) column.push_back({6 + 2 * i, 30, texts[i]});
  open_menu(0, column);
  set_variable("Two");
  // Down on the last item completes forward with nothing chosen; the variable keeps its value.
  EXPECT_EQ(run({key::kEnd, key::kDown}), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(variable(), padded("Two"));
  // Up on the first item leaves it backward.
  EXPECT_EQ(run({key::kHome, key::kUp}), 1);
  EXPECT_EQ(item_chosen(), 0);
  // Tab after the last completes forward, Shift-Tab before the first leaves backward.
  EXPECT_EQ(run({key::kEnd, key::kTab}), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(run({key::kHome, key::kShiftTab}), 1);
  EXPECT_EQ(item_chosen(), 0);
  // Esc leaves backward from anywhere.
  EXPECT_EQ(run({key::kDown, key::kEsc}), 1);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(variable(), padded("Two"));
}

TEST_F(MenuRunTest, LeftAndRightOnOneRowWrapRound) {
  open_menu(0, {{3, 5, "File"}, {3, 15, "Edit"}, {3, 25, "View"}});
  EXPECT_EQ(run({key::kRight, key::kRight, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 3);
  EXPECT_EQ(run({key::kRight, key::kEnter}), 3);  // rightmost -> leftmost
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(run({key::kLeft, key::kEnter}), 3);  // leftmost -> rightmost
  EXPECT_EQ(item_chosen(), 3);
}

TEST_F(MenuRunTest, ASingleItem) {
  open_menu(0, {{5, 10, "Only"}});
  // Left and Right find no other item and stay; Enter chooses.
  EXPECT_EQ(run({key::kLeft, key::kRight, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(run({key::kDown}), 3);  // no wrap: forward, nothing chosen
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(run({key::kUp}), 1);
  EXPECT_EQ(run({key::kTab}), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(console_.bells(), 0);
}

TEST_F(MenuRunTest, DownWithWrapAndNothingBelowChooses) {
  open_menu(kWrap, {{5, 10, "Only"}});
  EXPECT_EQ(run({key::kDown}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(variable(), padded("Only"));
}

TEST_F(MenuRunTest, BlankItemsAreSkippedByEveryMove) {
  // Item 1 and item 3 are all blanks.
  open_menu(
      kWrap,
      {{5, 10, "    "}, {7, 10, "Alpha"}, {9, 10, "     "}, {11, 10, "Beta"}, {13, 10, "Gamma"}});
  EXPECT_EQ(run({key::kEnter}), 3);  // starts past the blank item 1
  EXPECT_EQ(item_chosen(), 2);
  const struct {
    int key;
    int expected;
  } moves[] = {{key::kDown, 4}, {key::kTab, 4}, {key::kHome, 2}, {key::kUp, 5}};
  for (const auto& m : moves) {
    set_variable("Alpha");
    EXPECT_EQ(run({m.key, key::kEnter}), 3) << "key " << m.key;
    EXPECT_EQ(item_chosen(), m.expected) << "key " << m.key;
  }
  set_variable("Beta");
  EXPECT_EQ(run({key::kUp, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
  set_variable("Beta");
  EXPECT_EQ(run({key::kShiftTab, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
}

TEST_F(MenuRunTest, EndOnABlankLastItemMovesBack) {
  open_menu(0, {{5, 10, "Alpha"}, {7, 10, "Beta"}, {9, 10, "    "}});
  EXPECT_EQ(run({key::kEnd, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
}

TEST_F(MenuRunTest, AMenuOfBlankItemsCompletesAtOnce) {
  open_menu(0, {{5, 10, "   "}, {7, 10, "  "}});
  set_item_chosen(7);
  EXPECT_EQ(run({}), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(console_.bells(), 0);
}

TEST_F(MenuRunTest, SelectionKeySymbolsAndLeadingBlanks) {
  std::uint8_t x_bytes[4], blank_bytes[4];
  const Var x_key = Var::long_(x_bytes), blank_key = Var::long_(blank_bytes);
  assign(x_key, Value::of('X'));
  assign(blank_key, Value::of(' '));
  // Item 2 is selected by its symbol's value X, not by the E of its text; item 3's symbol is
  // a blank, so it is never selected by letter; item 4's text begins after two blanks.
  open_menu(0, {{5, 10, "Alpha"},
                {7, 10, "Exit", &x_key},
                {9, 10, "Blank key", &blank_key},
                {11, 10, "  Zip"}});
  EXPECT_EQ(run({'x', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
  EXPECT_EQ(run({'e', 'b', key::kEnter}), 3);  // neither matches: two bells
  EXPECT_EQ(item_chosen(), 2);
  EXPECT_EQ(console_.bells(), 2);
  EXPECT_EQ(run({'z', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 4);
  EXPECT_EQ(variable(), padded("  Zip"));
}

TEST_F(MenuRunTest, ChooseAtOnceFlag) {
  open_menu(kChooseAtOnce, kMainItems);
  EXPECT_EQ(run({'q'}), 3);
  EXPECT_EQ(item_chosen(), 9);
  EXPECT_EQ(variable(), padded("Quit"));
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(MenuRunTest, LettersAreUpperCasedBothWays) {
  open_menu(0, {{5, 10, "alpha"}, {7, 10, "beta"}});
  EXPECT_EQ(run({'B', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
  EXPECT_EQ(run({'a', key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 1);
  EXPECT_EQ(national_upper('q'), 'Q');
  EXPECT_EQ(national_upper('Q'), 'Q');
  EXPECT_EQ(national_upper('1'), '1');
  EXPECT_EQ(national_upper(0x84), 0x84);  // not in the built-in alphabets
}

TEST_F(MenuRunTest, NationalAlphabetsOfTheOptionsFile) {
  // An options file whose alphabets add 84h (lower) and 8Eh (upper) after z and Z.
  options::Block block = options::block();
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8E";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz\x84";
  std::memcpy(block.data() + 256, upper.data(), upper.size());
  std::memcpy(block.data() + 307, lower.data(), lower.size());
  const std::string path = ::testing::TempDir() + "menu_test_OPTIONS.CTL";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::uint8_t header[4] = {0x86, 0xA7, 0x00, 0x00};
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(options::load_from(path));
  EXPECT_EQ(national_upper(0x84), 0x8E);
  EXPECT_EQ(national_upper('z'), 'Z');
  open_menu(0, {{5, 10, "Apfel"}, {7, 10, "\x8Epfel"}});
  EXPECT_EQ(run({0x84, key::kEnter}), 3);
  EXPECT_EQ(item_chosen(), 2);
  options::reset();
  std::remove(path.c_str());
  EXPECT_EQ(national_upper(0x84), 0x84);
}

TEST_F(MenuRunTest, AnAlertKeyCompletesWithoutChoosingButSavesTheItem) {
  open_menu(kWrap, kMainItems);
  alert(key::kCtrlEnter);
  EXPECT_EQ(run({key::kDown, key::kDown, key::kCtrlEnter}), 3);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEnter);
  EXPECT_EQ(variable(), padded(""));
  // The saved copy holds the highlighted item, so update-from-saved starts there next.
  const FieldRecord* menu = current_screen()->field(2);
  ASSERT_FALSE(menu->saved.empty());
  ASSERT_TRUE(menu->saved[0].has_value());
  EXPECT_EQ(*menu->saved[0], "Show BY DATE JOINED");
  update_from_saved(2);
  EXPECT_EQ(variable(), padded("Show BY DATE JOINED"));
}

TEST_F(MenuRunTest, AcceptRunsTheMenuThroughTheHooks) {
  open_menu(kWrap, kMainItems);
  // Field 1, the stop, completes at once; the next accept runs the menu.
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(keys_.delivered(), 0);
  keys_.key('p').key(key::kEnter);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(item_chosen(), 7);
  EXPECT_EQ(keyboard::last_key(), key::kEnter);
  // Round again: the stop, then the menu starting on item 7; Esc goes back past the stop
  // field, which completes at once and sees the Esc.
  EXPECT_EQ(accept(), 1);
  keys_.key(key::kEsc);
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(keyboard::last_key(), key::kEsc);
  EXPECT_EQ(item_chosen(), 0);
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(MenuRunTest, CompleteAllChoosesTheStartingItemWithoutAKey) {
  open_menu(kWrap, kMainItems);
  set_variable("PRINT REPORTS");
  select_field(-1);
  EXPECT_EQ(run({}), 3);
  EXPECT_EQ(item_chosen(), 8);
  EXPECT_EQ(keys_.delivered(), 0);
}

TEST_F(MenuRunTest, TheCurrentAreaFollowsTheBar) {
  open_menu(kWrap, kMainItems);
  run({key::kDown, key::kEnter});
  const Area area = current_area();
  EXPECT_EQ(area.row, 8);
  EXPECT_EQ(area.col, 33);
  EXPECT_EQ(area.height, 1);
  EXPECT_EQ(area.width, 19);
}

}  // namespace
}  // namespace guild::screen
