// Scrolling tables on a browse-shaped window: a 17-row repeat with a point bar over a fake
// data file read in key order. A small browse loop in the fixture drives accept, the locator
// and the page moves the way the browse procedures do, so the tests script keys and look at
// the rows on the screen, the bar's row and the records the page holds.
#include "screen/scroll_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/pictures.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "screen/entry.h"
#include "screen/menu.h"
#include "screen/point_bar.h"
#include "screen/screen.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::frame_attr;
using testing::LongVar;
using testing::StringVar;

// --- A data file in memory ------------------------------------------------------------------

struct Member {
  std::string last, first;  // blank-padded to 20, as a key stores them
  std::int32_t record = 0;
};

std::string pad20(std::string_view s) {
  std::string out(s.substr(0, std::min<std::size_t>(s.size(), 20)));
  out.resize(20, ' ');
  return out;
}

// One key (last name, first name; record number among equals) over a sorted list, with the
// position rules of the record operations: SET(key) leaves both ends pending; SET(key, key, n)
// on an exact entry lets both NEXT and PREVIOUS return it; a read of the last (first) entry
// sets EOF (BOF) at once; a read past an end keeps the position and the record buffer.
class FakeFile : public TableFile {
 public:
  StringVar<20> last, first;  // the record buffer

  std::int32_t add(std::string_view last_name, std::string_view first_name = "") {
    const Member m{pad20(last_name), pad20(first_name), ++highest_};
    members_.insert(std::upper_bound(members_.begin(), members_.end(), m, less), m);
    return m.record;
  }
  void erase(std::int32_t record) {
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [record](const Member& m) { return m.record == record; });
    if (it == members_.end()) return;
    const int at = static_cast<int>(it - members_.begin());
    members_.erase(it);
    if (at < pos_) --pos_;
    if (pos_ >= static_cast<int>(members_.size())) pos_ = static_cast<int>(members_.size()) - 1;
  }
  // Puts a member into the record buffer as a read would.
  void load(std::int32_t record) {
    for (const Member& m : members_) {
      if (m.record == record) {
        last.set(m.last);
        first.set(m.first);
        current_ = record;
      }
    }
  }
  // Key order position (1-based) of a record.
  int ordinal(std::int32_t record) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].record == record) return static_cast<int>(i) + 1;
    }
    return 0;
  }
  std::int32_t record_at(int ordinal) const { return members_[ordinal - 1].record; }
  std::string name_at(int ordinal) const { return clip(members_[ordinal - 1].last); }
  int size() const { return static_cast<int>(members_.size()); }

  int searches = 0;  // SETs by key value alone (the locator's and a pick's searches)

  bool at_end() override { return members_.empty() || eof_; }
  bool at_start() override { return members_.empty() || bof_; }
  bool next() override {
    if (members_.empty()) return eof_ = true, false;
    bof_ = eof_ = pos_prev_ = false;
    int np = pos_ + 1;
    if (start_pending_) {
      start_pending_ = pos_next_ = false;
      np = 0;
    } else if (pos_next_) {
      pos_next_ = false;
      np = pos_;
    }
    if (np >= size()) return pos_prev_ = eof_ = true, false;
    read(np);
    eof_ = pos_ == size() - 1;
    return true;
  }
  bool previous() override {
    if (members_.empty()) return bof_ = true, false;
    bof_ = eof_ = pos_next_ = false;
    int np = pos_ - 1;
    if (start_pending_) {
      start_pending_ = pos_prev_ = false;
      np = size() - 1;
    } else if (pos_prev_) {
      pos_prev_ = false;
      np = pos_;
    }
    if (np < 0) return bof_ = pos_next_ = true, false;
    read(np);
    bof_ = pos_ == 0;
    return true;
  }
  void to_start() override { set_both_ends(); }
  void to_end() override { set_both_ends(); }
  void to_key(std::int32_t record) override {
    if (record == 0) ++searches;
    start_pending_ = bof_ = eof_ = pos_next_ = pos_prev_ = false;
    if (members_.empty()) {
      bof_ = eof_ = pos_next_ = pos_prev_ = true;
      pos_ = -1;
      return;
    }
    const Member v{last.text(), first.text(), record};
    int i = 0;
    while (i < size() && less(members_[i], v)) ++i;
    if (i == size()) {
      pos_ = size() - 1;
      eof_ = pos_prev_ = true;
      return;
    }
    const Member& m = members_[i];
    const bool exact =
        m.last == v.last && m.first == v.first && (record == 0 || m.record == record);
    pos_ = i;
    pos_next_ = true;
    pos_prev_ = exact;
    if (i == 0 && !exact) bof_ = true;
  }
  std::int32_t pointer() override { return current_; }
  void clear_record() override {
    last.set("");
    first.set("");
  }

 private:
  static bool less(const Member& a, const Member& b) {
    return std::tie(a.last, a.first, a.record) < std::tie(b.last, b.first, b.record);
  }
  void set_both_ends() {
    bof_ = eof_ = pos_next_ = pos_prev_ = false;
    start_pending_ = !members_.empty();
    if (members_.empty()) bof_ = eof_ = true;
  }
  void read(int at) {
    pos_ = at;
    const Member& m = members_[at];
    last.set(m.last);
    first.set(m.first);
    current_ = m.record;
  }

  std::vector<Member> members_;
  std::int32_t highest_ = 0;
  int pos_ = -1;
  bool eof_ = true, bof_ = true, start_pending_ = false, pos_next_ = false, pos_prev_ = false;
  std::int32_t current_ = 0;
};

// --- The browse ---------------------------------------------------------------------------

// Member names in key order: "M01", "M02", ... so that row texts tell the ordinal.
std::string member_name(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "M%02d", i);
  return text;
}

class ScrollTableTest : public testing::ScreenTest {
 protected:
  static constexpr int kFirstRow = 6;  // window row of table row 1 (the window is at 1, 1)
  static constexpr int kNameCol = 5;

  void SetUp() override {
    ScreenTest::SetUp();
    set_error_code(0);
  }
  void TearDown() override {
    MemoryTable::set_memory_limit(limit_);
    ScreenTest::TearDown();
  }

  void fill_file(int count) {
    for (int i = 1; i <= count; ++i) file_.add(member_name(i), "ANN");
  }

  // Opens the window (rows 6.. hold the table) and fills the first page, as a browse starts.
  void start(int rows = 17) {
    rows_ = rows;
    elements_ = {
        Paint{0, 0x70, kFirstRow, 3, static_cast<std::uint8_t>(rows), 66},
        ConstantText{kHasText, 0x1B, 4, 21, "LOCATE:"},
        ScreenString{kFromBeneath, 0, 4, 28, 20},
        EntryField{kFromBeneath, 0, 4, 48},
        EntryField{kFromBeneath, 0, 4, 48},
        Repeat{.rows = static_cast<std::uint8_t>(rows),
               .cols = 1,
               .row_step = 1,
               .index = &n_.var,
               .first_field = 3,
               .last_field = 3,
               .elements = 3},
        PointBar{kFromBeneath | kSelectReverse, 0, kFirstRow, 4, 0, nullptr, &two_.var, &n_.var, 1,
                 62},
        ScreenString{kFromBeneath, 0, kFirstRow, kNameCol, 20},
        ScreenString{kFromBeneath, 0, kFirstRow, 26, 1},
    };
    screen_ = Screen{.colour = 0x1F,
                     .rows = 25,
                     .cols = 70,
                     .top = &one_.var,
                     .left = &one_.var,
                     .elements = elements_};
    shown_[0] = {&row_last_.var, &elements_[7]};
    shown_[1] = {&row_initial_.var, &elements_[8]};
    layout_.rows = rows;
    locator_layout_.element = &elements_[2];
    table_.emplace(layout_, memory_, file_);
    locator_ = Locator(locator_layout_);
    open_screen(screen_);
    n_.set(1);
    table_->fill_first_page();
  }

  // One pass of the browse's main loop.
  void step() {
    alert();
    alert(key::kCtrlEsc);
    alert(key::kCtrlEnter);
    const int field = accept();
    const int key = keyboard::last_key();
    if (key == key::kCtrlEsc) {
      done_ = true;
      return;
    }
    if (field == 1) {
      if (key == key::kEsc) done_ = true;
      return;
    }
    if (field == 2) {
      select_field(key == key::kEsc ? 1 : 3);
      locator_.set_length(0);
      locator_.place_cursor();
      return;
    }
    if (field != 3) return;
    table_->locate_by_prefix(locator_, key);
    switch (key) {
      case key::kEnter:
      case key::kCtrlEnter:
        table_->table().get(n_.get());
        chosen_.push_back(row_record_.get());
        break;
      case key::kDel:
        table_->table().get(n_.get());
        file_.erase(row_record_.get());
        table_->refresh_after_delete();
        break;
      case key::kIns: {
        const std::int32_t added = file_.add(to_add_, "NEW");
        file_.load(added);
        table_->refresh_on(added);
        break;
      }
      default:
        table_->navigate(key);
        break;
    }
    // Back onto the bar, so the locator keeps what was typed (the stops before the bar
    // would otherwise run after every key).
    select_field(3);
  }

  void run(std::initializer_list<int> codes) {
    for (int c : codes) keys_.key(c);
    run_script();
  }
  void run_script() {
    while (!done_ && keys_.remaining() > 0) step();
  }

  // The names shown in the table rows (blank rows as "").
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < rows_; ++r) out.push_back(clip(text_at(kFirstRow + r, kNameCol, 20)));
    return out;
  }
  // The rows a page of members first..last shows, blank rows after them.
  std::vector<std::string> page(int first, int last) const {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(member_name(i));
    out.resize(static_cast<std::size_t>(rows_));
    return out;
  }
  // The records the memory table holds, in order.
  std::vector<std::int32_t> entries() {
    std::vector<std::int32_t> out;
    for (int i = 1; i <= table_->count(); ++i) {
      table_->table().get(i);
      out.push_back(row_record_.get());
    }
    return out;
  }
  std::string locator_text() const { return text_at(4, 28, 20); }

  FakeFile file_;
  LongVar n_{0}, one_{1}, two_{2};
  StringVar<20> row_last_, row_first_;
  StringVar<1> row_initial_;
  LongVar row_record_;
  MemoryTable memory_{row_last_.var, row_initial_.var, row_first_.var, row_record_.var};
  const ColumnCopy from_record_[3] = {{&file_.last.var, &row_last_.var},
                                      {&file_.first.var, &row_initial_.var},
                                      {&file_.first.var, &row_first_.var}};
  const ColumnCopy keys_back_[2] = {{&row_last_.var, &file_.last.var},
                                    {&row_first_.var, &file_.first.var}};
  ColumnShow shown_[2];
  TableLayout layout_{.bar_field = 3,
                      .index = &n_.var,
                      .rows = 17,
                      .row_record = &row_record_.var,
                      .from_record = from_record_,
                      .keys = keys_back_,
                      .shown = shown_};
  std::optional<ScrollTable> table_;
  LocatorLayout locator_layout_{nullptr, 20, nullptr};
  Locator locator_{locator_layout_};

  int rows_ = 17;
  std::vector<Element> elements_;
  Screen screen_;
  bool done_ = false;
  std::vector<std::int32_t> chosen_;
  std::string to_add_ = "NEWCOMER";
  std::size_t limit_ = MemoryTable::memory_limit();
};

// --- First page and short files ------------------------------------------------------------

TEST_F(ScrollTableTest, FiveRecordsShowFiveRowsAndTwelveBlankOnes) {
  fill_file(5);
  start();
  EXPECT_EQ(rows(), page(1, 5));
  EXPECT_EQ(table_->count(), 5);
  EXPECT_EQ(n_.get(), 1);
  EXPECT_EQ(text_at(kFirstRow, 26, 1), "A");  // the first initial column
  // Blanks keep the table colour.
  EXPECT_EQ(attr_at(kFirstRow + 16, 10), 0x70);
}

TEST_F(ScrollTableTest, DownFromTheLastOfFiveCompletesOnRowSeventeenThenTheBarIsBackOnRowOne) {
  fill_file(5);
  start();
  // Four Downs reach row 5; the fifth runs over the blank rows and completes on row 17.
  run({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown});
  EXPECT_EQ(n_.get(), 17);
  EXPECT_EQ(keyboard::last_key(), key::kDown);
  EXPECT_EQ(rows(), page(1, 5));  // the line down found nothing further
  run({key::kEnter});
  EXPECT_EQ(n_.get(), 1);
  EXPECT_EQ(chosen_, (std::vector<std::int32_t>{file_.record_at(1)}));
  // The bar was painted on row 1 while Enter was awaited.
  EXPECT_EQ(frame_attr(console_.frames().back(), kFirstRow, 4), 0x07);
}

TEST_F(ScrollTableTest, ExactlySeventeenRecordsPageDownReadsNothingNew) {
  fill_file(17);
  start();
  run({key::kDown, key::kDown, key::kPgDn});
  EXPECT_EQ(rows(), page(1, 17));
  EXPECT_EQ(n_.get(), 3);
  run({key::kCtrlPgDn});
  EXPECT_EQ(rows(), page(1, 17));
  EXPECT_EQ(n_.get(), 17);
}

TEST_F(ScrollTableTest, EmptyFileBarCompletesAtOnceAndMovesDoNothing) {
  start();
  EXPECT_EQ(table_->count(), 0);
  select_field(3);
  EXPECT_EQ(accept(), 3);  // no key was scripted: none was read
  for (int key : {key::kDown, key::kUp, key::kPgDn, key::kPgUp, key::kCtrlPgDn, key::kCtrlPgUp}) {
    EXPECT_TRUE(table_->navigate(key));
    EXPECT_EQ(table_->count(), 0);
  }
  table_->refresh_after_delete();
  EXPECT_EQ(table_->count(), 0);
  EXPECT_EQ(rows(), page(1, 0));
}

// --- Line moves ----------------------------------------------------------------------------

TEST_F(ScrollTableTest, DownOnRowSeventeenScrollsOneLineWhileRecordsRemain) {
  fill_file(19);
  start();
  // Sixteen Downs reach row 17; the seventeenth completes the bar there and scrolls.
  for (int i = 0; i < 17; ++i) keys_.key(key::kDown);
  run_script();
  EXPECT_EQ(rows(), page(2, 18));
  EXPECT_EQ(n_.get(), 17);
  run({key::kDown});
  EXPECT_EQ(rows(), page(3, 19));
  EXPECT_EQ(entries().front(), file_.record_at(3));
  EXPECT_EQ(entries().back(), file_.record_at(19));
  // At the end of the file the page stays.
  run({key::kDown});
  EXPECT_EQ(rows(), page(3, 19));
  EXPECT_EQ(table_->count(), 17);
  EXPECT_EQ(n_.get(), 17);
  // Scrolling moves characters only: the table colours stay where they were.
  for (int r = 0; r < 17; ++r) EXPECT_EQ(attr_at(kFirstRow + r, kNameCol), 0x70) << r;
}

TEST_F(ScrollTableTest, UpOnRowOneScrollsBackAndStopsAtTheStart) {
  fill_file(30);
  start();
  run({key::kCtrlPgDn});
  ASSERT_EQ(rows(), page(14, 30));
  run({key::kHome, key::kUp});
  EXPECT_EQ(rows(), page(13, 29));
  EXPECT_EQ(n_.get(), 1);
  EXPECT_EQ(entries().front(), file_.record_at(13));
  EXPECT_EQ(table_->count(), 17);
  run({key::kCtrlPgUp, key::kUp});
  EXPECT_EQ(rows(), page(1, 17));
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(ScrollTableTest, LineMovesKeepEntriesAndRowsInStep) {
  fill_file(25);
  start();
  // Down to the bottom, four lines down, two lines up, each one checked against the table.
  for (int i = 0; i < 17; ++i) keys_.key(key::kDown);
  run_script();
  for (int i = 0; i < 3; ++i) run({key::kDown});
  run({key::kHome, key::kUp, key::kUp});
  EXPECT_EQ(rows(), page(3, 19));
  const std::vector<std::int32_t> held = entries();
  ASSERT_EQ(held.size(), 17u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(held[i], file_.record_at(3 + i)) << i;
}

// --- Pages ----------------------------------------------------------------------------------

TEST_F(ScrollTableTest, PageMovesGoAsFarAsThereAreRecordsAndKeepTheBarRow) {
  fill_file(40);
  start();
  run({key::kDown, key::kDown, key::kDown, key::kDown, key::kPgDn});
  EXPECT_EQ(rows(), page(18, 34));
  EXPECT_EQ(n_.get(), 5);
  run({key::kPgDn});
  EXPECT_EQ(rows(), page(24, 40));
  run({key::kPgDn});
  EXPECT_EQ(rows(), page(24, 40));
  run({key::kPgUp});
  EXPECT_EQ(rows(), page(7, 23));
  run({key::kPgUp});
  EXPECT_EQ(rows(), page(1, 17));
  EXPECT_EQ(n_.get(), 5);
  EXPECT_EQ(table_->count(), 17);
}

TEST_F(ScrollTableTest, CtrlPgDnOnThirtyRecordsShowsFourteenToThirtyWithTheBarOnRowSeventeen) {
  fill_file(30);
  start();
  run({key::kDown, key::kCtrlPgDn});
  EXPECT_EQ(rows(), page(14, 30));
  EXPECT_EQ(n_.get(), 17);
  run({key::kCtrlPgUp});
  EXPECT_EQ(rows(), page(1, 17));
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(ScrollTableTest, LastPageOfAShortFileBlanksTheRowsBelow) {
  fill_file(4);
  start();
  run({key::kCtrlPgDn});
  EXPECT_EQ(rows(), page(1, 4));
  EXPECT_EQ(n_.get(), 4);
}

TEST_F(ScrollTableTest, TwelveRowPageMovesByTwelve) {
  fill_file(30);
  start(12);
  EXPECT_EQ(rows(), page(1, 12));
  run({key::kPgDn});
  EXPECT_EQ(rows(), page(13, 24));
  run({key::kPgDn});
  EXPECT_EQ(rows(), page(19, 30));
  run({key::kCtrlPgDn});
  EXPECT_EQ(n_.get(), 12);
  // Down on the bottom row of twelve scrolls nothing more at the end.
  run({key::kDown});
  EXPECT_EQ(rows(), page(19, 30));
}

// --- Locator ---------------------------------------------------------------------------------

class LocatorTest : public ScrollTableTest {
 protected:
  void SetUp() override {
    ScrollTableTest::SetUp();
    for (const char* name :
         {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS",     "FOX",   "GRANT", "HALL",  "IRWIN",
          "JONES", "KING",  "LEE",   "MOORE", "NASH",      "OWEN",  "PRICE", "QUINN", "REED",
          "SMALL", "SMITH", "SNOW",  "TATE",  "UNDERWOOD", "VANCE", "WEST",  "YOUNG"}) {
      file_.add(name, "ANN");
    }
    start();
  }
  int row_of(std::string_view name) const {
    const auto r = rows();
    return static_cast<int>(std::find(r.begin(), r.end(), name) - r.begin()) + 1;
  }
};

TEST_F(LocatorTest, TypingQuicklySearchesOnceAfterTheLastLetter) {
  const int before = file_.searches;
  run({'S', 'M'});
  EXPECT_EQ(file_.searches, before + 1);
  EXPECT_EQ(locator_text(), pad20("SM"));
  EXPECT_EQ(video::cursor_row(), 4);
  EXPECT_EQ(video::cursor_col(), 30);
  // SMALL is the 19th of 26: fewer than 17 remain from it, so the last page shows, bar on it.
  EXPECT_EQ(rows().front(), "JONES");
  EXPECT_EQ(rows().back(), "YOUNG");
  EXPECT_EQ(n_.get(), row_of("SMALL"));
  EXPECT_EQ(n_.get(), 10);
}

TEST_F(LocatorTest, TypingSlowlySearchesAfterEveryLetter) {
  const int before = file_.searches;
  keys_.key('S').pause(1000).key('M').pause(1000).key('I');
  run_script();
  EXPECT_EQ(file_.searches, before + 3);
  EXPECT_EQ(locator_text(), pad20("SMI"));
  EXPECT_EQ(n_.get(), row_of("SMITH"));
}

TEST_F(LocatorTest, TheLocatedRecordBecomesTheTopRow) {
  run({'C', 'L'});
  EXPECT_EQ(rows().front(), "CLARK");
  EXPECT_EQ(rows().back(), "SMALL");
  EXPECT_EQ(n_.get(), 1);
  // A prefix between two names goes to the next one.
  run({key::kBackspace, key::kBackspace, 'D', 'Z'});
  EXPECT_EQ(rows().front(), "EVANS");
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(LocatorTest, APrefixBeyondEveryNameShowsTheLastPageWithTheBarOnTheLast) {
  run({'Z', 'Z'});
  EXPECT_EQ(rows().back(), "YOUNG");
  EXPECT_EQ(n_.get(), 17);
}

TEST_F(LocatorTest, BackspaceWithAnEmptyLocatorChangesNothing) {
  const auto shown = rows();
  const int before = file_.searches;
  run({key::kDown, key::kDown, key::kBackspace});
  EXPECT_EQ(rows(), shown);
  EXPECT_EQ(n_.get(), 3);
  EXPECT_EQ(file_.searches, before);
  EXPECT_EQ(locator_.length(), 0);
  EXPECT_EQ(locator_text(), pad20(""));
}

TEST_F(LocatorTest, BackspaceShortensThePrefixAndSearchesAgain) {
  run({'S', 'N'});
  EXPECT_EQ(n_.get(), row_of("SNOW"));
  run({key::kBackspace});
  EXPECT_EQ(locator_text(), pad20("S"));
  EXPECT_EQ(locator_.length(), 1);
  EXPECT_EQ(n_.get(), row_of("SMALL"));
  EXPECT_EQ(video::cursor_col(), 29);
}

TEST_F(LocatorTest, ANavigationKeyEmptiesTheLocatorAndStillMoves) {
  run({'C', 'L'});
  ASSERT_EQ(rows().front(), "CLARK");
  const int before = file_.searches;
  run({key::kPgDn});
  EXPECT_EQ(locator_.length(), 0);
  EXPECT_EQ(locator_text(), pad20(""));
  EXPECT_EQ(file_.searches, before);
  EXPECT_EQ(rows().front(), "JONES");  // paged on from CLARK as far as the file goes
  EXPECT_EQ(video::cursor_col(), 28);
}

TEST_F(LocatorTest, TheLocatorTakesAtMostItsSize) {
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWX")) keys_.key(c);
  run_script();
  EXPECT_EQ(locator_.length(), 20);
  EXPECT_EQ(locator_text(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(video::cursor_col(), 48);
}

TEST_F(LocatorTest, OtherKeyFieldsAreBlankForTheSearch) {
  // SMITH is keyed with first name ANN; a first name left in the buffer must not push the
  // search past it.
  file_.first.set("ZZZ");
  run({'S', 'M', 'I', 'T', 'H'});
  EXPECT_EQ(rows()[static_cast<std::size_t>(n_.get() - 1)], "SMITH");
  EXPECT_EQ(n_.get(), row_of("SMITH"));
}

TEST(LocatorPicture, AFormattedLocatorIsDeformattedIntoTheKeyField) {
  testing::RecordingConsole console;
  host::ScriptedKeys keys;
  video::attach(&console);
  video::init_video();
  keyboard::reset();
  keyboard::attach(&keys);
  reset_screens();
  LongVar one(1), birthday(0);
  const Element elements[] = {FormattedValue{0, 0x1F, 2, 5, &pictures::kFourDigits}};
  const Screen s{.colour = 0x1F,
                 .rows = 5,
                 .cols = 20,
                 .top = &one.var,
                 .left = &one.var,
                 .elements = elements};
  open_screen(s);
  Locator locator({&elements[0], 4, &pictures::kFourDigits});
  // No key waits, so every key asks for a search.
  for (int c : {'1', '2', '2', '5'}) EXPECT_TRUE(locator.key(c, &birthday.var));
  EXPECT_EQ(birthday.get(), 1225);
  EXPECT_EQ(host::row_text(video::cells(), 2, 5, 4), "1225");
  // A fifth digit does not fit.
  locator.key('9', &birthday.var);
  EXPECT_EQ(locator.length(), 4);
  EXPECT_EQ(birthday.get(), 1225);
  reset_screens();
  keyboard::attach(nullptr);
  video::attach(nullptr);
}

// --- Refresh after the form -------------------------------------------------------------------

TEST_F(ScrollTableTest, DeletingTheRecordOnRowFourKeepsTheBarOnRowFour) {
  fill_file(30);
  start();
  run({key::kDown, key::kDown, key::kDown, key::kDel});
  EXPECT_EQ(n_.get(), 4);
  std::vector<std::string> expected;
  for (int i = 1; i <= 18; ++i) {
    if (i != 4) expected.push_back(member_name(i));
  }
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(rows()[3], member_name(5));
  EXPECT_EQ(table_->count(), 17);
}

TEST_F(ScrollTableTest, DeletingTheTopRowStartsThePageWithTheNextRecord) {
  fill_file(40);
  start();
  run({key::kPgDn});
  ASSERT_EQ(rows(), page(18, 34));
  run({key::kDel});
  EXPECT_EQ(rows(), page(19, 35));
  EXPECT_EQ(n_.get(), 1);
  // Near the end, the page that follows is short and the last page shows instead: the bar
  // stays on row 1, which now holds the record before the deleted one's successor.
  run({key::kCtrlPgDn});
  ASSERT_EQ(rows(), page(24, 40));
  run({key::kHome, key::kDel});
  EXPECT_EQ(rows().front(), member_name(23));
  EXPECT_EQ(rows()[1], member_name(25));
  EXPECT_EQ(rows().back(), member_name(40));
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(ScrollTableTest, DeletingInAShortFileBlanksTheRowLeftOver) {
  fill_file(5);
  start();
  run({key::kDown, key::kDown, key::kDown, key::kDel});
  EXPECT_EQ(n_.get(), 4);
  EXPECT_EQ(rows(), (std::vector<std::string>{"M01", "M02", "M03", "M05", "", "", "", "", "", "",
                                              "", "", "", "", "", "", ""}));
  EXPECT_EQ(table_->count(), 4);
}

TEST_F(ScrollTableTest, AnAddedRecordBecomesTheTopRowWithTheBarOnIt) {
  fill_file(40);
  start();
  to_add_ = "M10A";
  run({key::kDown, key::kIns});
  EXPECT_EQ(rows().front(), "M10A");
  EXPECT_EQ(rows()[1], "M11");
  EXPECT_EQ(n_.get(), 1);
  // Near the end the last page shows, with the bar on the new record.
  to_add_ = "M38A";
  run({key::kIns});
  EXPECT_EQ(rows().back(), "M40");
  EXPECT_EQ(n_.get(), 17 - 2);
  EXPECT_EQ(rows()[14], "M38A");
  // The redisplay cleared the record buffer.
  EXPECT_EQ(file_.last.text(), pad20(""));
}

TEST_F(ScrollTableTest, TheLocatedRecordPullsTheBarOnlyOnce) {
  fill_file(40);
  start();
  to_add_ = "M00";
  run({key::kIns});
  ASSERT_EQ(rows().front(), "M00");
  ASSERT_EQ(n_.get(), 1);
  // A later redisplay with that record still on the page leaves the bar where it is.
  run({key::kDown, key::kDown, key::kPgUp});
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"M00", "M01", "M02", "M03", "M04", "M05", "M06", "M07", "M08",
                                      "M09", "M10", "M11", "M12", "M13", "M14", "M15", "M16"}));
  EXPECT_EQ(n_.get(), 3);
  EXPECT_EQ(table_->locate(), 0);
}

TEST_F(ScrollTableTest, EnterAndCtrlEnterReportTheRecordOnTheBar) {
  fill_file(20);
  start();
  run({key::kDown, key::kEnter, key::kDown, key::kCtrlEnter});
  EXPECT_EQ(chosen_, (std::vector<std::int32_t>{file_.record_at(2), file_.record_at(3)}));
  EXPECT_EQ(n_.get(), 3);
}

TEST_F(ScrollTableTest, EscFromTheBarGoesBackToTheFirstStopAndEndsTheBrowse) {
  fill_file(3);
  start();
  run({key::kDown, key::kEsc, key::kEnter});
  EXPECT_TRUE(done_);
  EXPECT_EQ(keys_.remaining(), 1u);
  EXPECT_EQ(current_field(), 1);
  EXPECT_EQ(n_.get(), 1);  // Esc leaves N as it was before the accept
}

TEST_F(ScrollTableTest, CtrlEscOnTheBarEndsTheBrowse) {
  fill_file(3);
  start();
  run({key::kDown, key::kCtrlEsc, key::kEnter});
  EXPECT_TRUE(done_);
  EXPECT_EQ(keys_.remaining(), 1u);
  EXPECT_EQ(chosen_.size(), 0u);
  EXPECT_EQ(n_.get(), 2);  // an alert key completes the bar where it stands
  EXPECT_EQ(item_chosen(), 0);
}

// --- Positioning at a record ------------------------------------------------------------------

TEST_F(ScrollTableTest, LocateByValueFindsEvenTheFirstRecordOfTheKey) {
  fill_file(30);
  start();
  run({key::kPgDn});
  // A pick with a key value below every record: the first record must be on the top row.
  file_.last.set("A");
  table_->set_locate(0);
  table_->locate_record();
  EXPECT_EQ(rows(), page(1, 17));
  EXPECT_EQ(n_.get(), 1);
  // And a value in the middle.
  file_.last.set("M07");
  table_->locate_record();
  EXPECT_EQ(rows(), page(7, 23));
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(ScrollTableTest, LocateAnExactRecordAmongEqualNames) {
  for (int i = 0; i < 20; ++i) file_.add("SAME", "ANN");
  start();
  const std::int32_t wanted = file_.record_at(3);
  file_.load(wanted);
  table_->refresh_on(wanted);
  EXPECT_EQ(entries().front(), wanted);
  EXPECT_EQ(n_.get(), 1);
  const std::int32_t near_end = file_.record_at(18);
  file_.load(near_end);
  table_->refresh_on(near_end);
  EXPECT_EQ(entries().back(), file_.record_at(20));
  table_->table().get(n_.get());
  EXPECT_EQ(row_record_.get(), near_end);
}

TEST_F(ScrollTableTest, RunningOutOfMemoryShowsWhatFits) {
  fill_file(30);
  MemoryTable::set_memory_limit(MemoryTable::memory_in_use() + 5 * memory_.entry_size());
  start();
  EXPECT_EQ(table_->count(), 5);
  EXPECT_EQ(rows(), page(1, 5));
  run({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown});
  EXPECT_EQ(n_.get(), 17);
  run({key::kEnter});
  EXPECT_EQ(chosen_, (std::vector<std::int32_t>{file_.record_at(1)}));
}

}  // namespace
}  // namespace guild::screen
