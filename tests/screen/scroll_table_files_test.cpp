// Scrolling tables over a real organization file: the page steps through the record
// operations (SET, NEXT, PREVIOUS, POINTER, EOF, BOF), on a ten-row list shaped like the
// organization list, in a private folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "files/file_halt.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "screen/memory_table.h"
#include "screen/point_bar.h"
#include "screen/scroll_table.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::LongVar;
using testing::StringVar;

// Runs a ten-row scrolling table over a real keyed file and compares the rows on the screen with
// the records expected there. The table moves through the file by way of a small adapter that
// forwards to the record operations, and keeps its page in a memory table of names and record
// numbers. One variable, the row index, is shared by the repeat, the bar and the table layout. A
// test adds its records first, then calls start(), which builds the window and fills the first
// page. A halt in the file layer is turned into an exception, which fails the test.
struct Halted {
  std::string context;
  int code = 0;
};
void throwing_halt(const std::string& context, int code) {
  throw Halted{context, code};
}

// The organization file in key order, as a browse hands it to the table.
class OrganizationFile : public TableFile {
 public:
  bool at_end() override { return files::eof(app::ORGANZTN()) != 0; }
  bool at_start() override { return files::bof(app::ORGANZTN()) != 0; }
  // The record operation reports its outcome through the error code, so the code has to be read
  // straight after the call. previous() works in the same way.
  bool next() override {
    files::next(app::ORGANZTN());
    return error_code() == 0;
  }
  bool previous() override {
    files::previous(app::ORGANZTN());
    return error_code() == 0;
  }
  // Both ends use the same SET on the key. The read that follows decides the end: NEXT starts from
  // the first record and PREVIOUS from the last.
  void to_start() override { files::set(key()); }
  void to_end() override { files::set(key()); }
  void to_key(std::int32_t record) override {
    // Record 0 means locating by the key value in the record buffer alone. Any other number is
    // passed along with that value to name a particular record.
    if (record == 0) {
      files::set(key(), key());
    } else {
      files::set(key(), key(), record);
    }
  }
  std::int32_t pointer() override { return files::pointer(app::ORGANZTN()); }
  void clear_record() override { app::clear_organztn_record(); }

 private:
  static files::Key key() { return files::key_of(app::ORGANZTN(), 1); }
};

// Two digits with a leading zero make the text order equal to the number order, so CLUB 09 sorts
// before CLUB 10.
std::string club(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "CLUB %02d", i);
  return text;
}

class OrganizationTable : public testing::ScreenTest {
 protected:
  static constexpr int kRows = 10;
  static constexpr int kFirstRow = 7;

  void SetUp() override {
    ScreenTest::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // chosen.
    char pattern[] = "/tmp/guild_tables_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    // The file is created relative to the working directory, so the move into the private folder
    // has to come before files::create.
    std::filesystem::current_path(dir_);
    files::set_halt_hook(&throwing_halt);
    app::clear_organztn_record();
    set_error_code(0);
    ASSERT_EQ(files::create(app::ORGANZTN()), 0);
  }
  void TearDown() override {
    // Files are closed and the old working directory is restored before the folder is deleted. The
    // error_code form of remove_all keeps a failed removal from throwing.
    files::close_all_files();
    files::set_halt_hook(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ScreenTest::TearDown();
  }

  // Clears the record buffer first so that nothing from an earlier record gets into the new one.
  // Returns the new record's number.
  std::int32_t add(const std::string& name) {
    app::clear_organztn_record();
    assign(app::ORG_ORGANIZATION(), Value::of_text(name));
    files::add(app::ORGANZTN());
    EXPECT_EQ(error_code(), 0) << name;
    return files::pointer(app::ORGANZTN());
  }
  void add_clubs(int count) {
    // Club i ends up at records_[i - 1]; tests use this to find a record by its club number.
    for (int i = 1; i <= count; ++i) records_.push_back(add(club(i)));
  }

  void start() {
    // The two plain entry fields are fields 1 and 2, which makes the bar field 3, the number given
    // as bar_field in the layout. The repeat covers the bar and the string after it, one pair for
    // each of the ten rows.
    elements_ = {
        Paint{0, 0x20, 5, 2, 14, 29},
        EntryField{kFromBeneath, 0, 21, 5},
        EntryField{kFromBeneath, 0, 21, 5},
        Repeat{.rows = kRows, .cols = 1, .row_step = 1, .index = &n_.var, .elements = 2},
        PointBar{kFromBeneath | kSelectReverse, 0, kFirstRow, 2, 0, nullptr, &two_.var, &n_.var, 1,
                 27},
        ScreenString{kFromBeneath, 0, kFirstRow, 3, 25},
    };
    screen_ = Screen{.colour = 0x30,
                     .rows = 22,
                     .cols = 31,
                     .top = &one_.var,
                     .left = &one_.var,
                     .elements = elements_};
    // Points into elements_, so it is set after the vector has been filled, and the vector must
    // not be reassigned while the table is in use.
    shown_[0] = {&row_name_.var, &elements_[5]};
    table_.emplace(layout_, memory_, file_);
    open_screen(screen_);
    n_.set(1);
    table_->fill_first_page();
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    // Trailing blanks are clipped, so an unused row compares equal to an empty string.
    for (int r = 0; r < kRows; ++r) out.push_back(clip(text_at(kFirstRow + r, 3, 25)));
    return out;
  }
  static std::vector<std::string> page(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(club(i));
    // Pads a short page with empty rows; page(1, 0) is ten empty rows.
    out.resize(kRows);
    return out;
  }
  std::vector<std::int32_t> entries() {
    std::vector<std::int32_t> out;
    for (int i = 1; i <= table_->count(); ++i) {
      // Reading an entry loads it into the row variables, so this overwrites row_name_ and
      // row_record_.
      table_->table().get(i);
      out.push_back(row_record_.get());
    }
    return out;
  }

  std::string dir_;
  std::filesystem::path old_cwd_;
  std::vector<std::int32_t> records_;

  OrganizationFile file_;
  LongVar n_{0}, one_{1}, two_{2};
  StringVar<25> row_name_;
  LongVar row_record_;
  MemoryTable memory_{row_name_.var, row_record_.var};
  const Var org_ = app::ORG_ORGANIZATION();
  // Each pair names the source and then the destination; keys_back_ below copies the other way,
  // from the row to the record buffer.
  const ColumnCopy from_record_[1] = {{&org_, &row_name_.var}};
  const ColumnCopy keys_back_[1] = {{&row_name_.var, &org_}};
  ColumnShow shown_[1];
  TableLayout layout_{.bar_field = 3,
                      .index = &n_.var,
                      .rows = kRows,
                      .row_record = &row_record_.var,
                      .from_record = from_record_,
                      .keys = keys_back_,
                      .shown = shown_};
  // Optional because the table can't be built until start() has run. Being declared after the
  // layout, memory table and file it was built from, it is destroyed before them.
  std::optional<ScrollTable> table_;
  std::vector<Element> elements_;
  Screen screen_;
};

TEST_F(OrganizationTable, EmptyFileGivesAnEmptyPage) {
  start();
  EXPECT_EQ(table_->count(), 0);
  EXPECT_EQ(rows(), page(1, 0));
  table_->last_page();
  EXPECT_EQ(table_->count(), 0);
  table_->line_down();
  table_->page_up();
  EXPECT_EQ(table_->count(), 0);
}

TEST_F(OrganizationTable, FirstPageAndItsRecordNumbers) {
  add_clubs(25);
  start();
  EXPECT_EQ(rows(), page(1, 10));
  EXPECT_EQ(entries(), std::vector<std::int32_t>(records_.begin(), records_.begin() + 10));
  EXPECT_EQ(n_.get(), 1);
  // The redisplay leaves the record buffer clear.
  EXPECT_EQ(clip(load(app::ORG_ORGANIZATION()).text), "");
}

TEST_F(OrganizationTable, LineMovesAtBothEnds) {
  add_clubs(12);
  start();
  // The bar stands on the last row, so a step down scrolls by one record. With 12 records that
  // works twice, from 1-10 to 3-12.
  n_.set(10);
  table_->line_down();
  EXPECT_EQ(rows(), page(2, 11));
  table_->line_down();
  EXPECT_EQ(rows(), page(3, 12));
  table_->line_down();  // the end of the file: nothing moves
  EXPECT_EQ(rows(), page(3, 12));
  EXPECT_EQ(n_.get(), 10);
  n_.set(1);
  table_->line_up();
  EXPECT_EQ(rows(), page(2, 11));
  table_->line_up();
  table_->line_up();  // the start of the file
  EXPECT_EQ(rows(), page(1, 10));
  EXPECT_EQ(n_.get(), 1);
  EXPECT_EQ(table_->count(), kRows);
}

TEST_F(OrganizationTable, PagesAndTheEnds) {
  add_clubs(25);
  start();
  table_->page_down();
  EXPECT_EQ(rows(), page(11, 20));
  // Only five records follow CLUB 20, so the page stops at the last full one, 16 to 25. Paging up
  // again counts from there and gives 6 to 15.
  table_->page_down();
  EXPECT_EQ(rows(), page(16, 25));
  table_->page_down();
  EXPECT_EQ(rows(), page(16, 25));
  table_->page_up();
  EXPECT_EQ(rows(), page(6, 15));
  table_->page_up();
  EXPECT_EQ(rows(), page(1, 10));
  table_->last_page();
  EXPECT_EQ(rows(), page(16, 25));
  EXPECT_EQ(n_.get(), 10);
  table_->first_page();
  EXPECT_EQ(rows(), page(1, 10));
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(OrganizationTable, ExactlyOnePageOfRecordsStays) {
  add_clubs(10);
  start();
  table_->page_down();
  EXPECT_EQ(rows(), page(1, 10));
  n_.set(10);
  table_->line_down();
  EXPECT_EQ(rows(), page(1, 10));
  table_->page_up();
  EXPECT_EQ(rows(), page(1, 10));
}

TEST_F(OrganizationTable, DeletingTheRecordOnRowThreeKeepsTheBarOnRowThree) {
  add_clubs(25);
  start();
  table_->page_down();
  n_.set(3);
  // Row 3 of the page 11 to 20 is CLUB 13. Its record number comes from the memory table, and
  // reading that record makes it the one that erase removes.
  table_->table().get(3);
  files::get(app::ORGANZTN(), row_record_.get());
  ASSERT_EQ(clip(load(app::ORG_ORGANIZATION()).text), club(13));
  files::erase(app::ORGANZTN());
  ASSERT_EQ(error_code(), 0);
  table_->refresh_after_delete();
  EXPECT_EQ(n_.get(), 3);
  std::vector<std::string> expected = {club(11), club(12), club(14), club(15), club(16),
                                       club(17), club(18), club(19), club(20), club(21)};
  EXPECT_EQ(rows(), expected);
}

TEST_F(OrganizationTable, DeletingTheTopRecordStartsWithTheNextOne) {
  add_clubs(25);
  start();
  table_->page_down();
  n_.set(1);
  // Index 10 is CLUB 11, the top row of the second page. With it gone, the page must start at CLUB
  // 12.
  files::get(app::ORGANZTN(), records_[10]);
  files::erase(app::ORGANZTN());
  table_->refresh_after_delete();
  std::vector<std::string> expected = page(12, 21);
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(n_.get(), 1);
}

TEST_F(OrganizationTable, AnAddedRecordComesOnTheTopRowOrOnTheLastPage) {
  add_clubs(25);
  start();
  const std::int32_t early = add("CLUB 05A");
  table_->refresh_on(early);
  EXPECT_EQ(rows().front(), "CLUB 05A");
  EXPECT_EQ(n_.get(), 1);
  const std::int32_t late = add("CLUB 24A");
  table_->refresh_on(late);
  // From CLUB 24A there are just two records left, so the table shows the last full page instead.
  // CLUB 25 is on row 10 and the new record on row 9, where the bar goes.
  EXPECT_EQ(rows().back(), club(25));
  EXPECT_EQ(rows()[static_cast<std::size_t>(n_.get() - 1)], "CLUB 24A");
  EXPECT_EQ(n_.get(), 9);
}

TEST_F(OrganizationTable, LocatingByValueKeepsTheFirstRecordOfTheKey) {
  add_clubs(25);
  start();
  table_->page_down();
  app::clear_organztn_record();
  // Sorts before every club, so the page starts with the first record. CLUB 07 later puts its own
  // record on top, and ZZZ, beyond the last key, gives the last full page.
  assign(app::ORG_ORGANIZATION(), Value::of_text("A"));
  table_->set_locate(0);
  table_->locate_record();
  EXPECT_EQ(rows(), page(1, 10));
  EXPECT_EQ(n_.get(), 1);
  assign(app::ORG_ORGANIZATION(), Value::of_text("CLUB 07"));
  table_->locate_record();
  EXPECT_EQ(rows(), page(7, 16));
  assign(app::ORG_ORGANIZATION(), Value::of_text("ZZZ"));
  table_->locate_record();
  EXPECT_EQ(rows(), page(16, 25));
}

TEST_F(OrganizationTable, TheBarPicksTheRowItStandsOn) {
  add_clubs(25);
  start();
  // The script is queued before accept() runs. Two steps down move the bar from row 1 to row 3 and
  // Enter completes the field. The 3 from accept() is the field number; the row is in n_.
  keys({key::kDown, key::kDown, key::kEnter});
  select_field(3);
  ASSERT_EQ(accept(), 3);
  EXPECT_EQ(n_.get(), 3);
  table_->table().get(n_.get());
  files::get(app::ORGANZTN(), row_record_.get());
  EXPECT_EQ(clip(load(app::ORG_ORGANIZATION()).text), club(3));
}

}  // namespace
}  // namespace guild::screen
