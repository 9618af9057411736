// Scrolling tables: a page of records from a data file, one record per row of a repeat, in
// the order of one key, with a point bar (screen/point_bar.h) on the current row and a memory
// table (screen/memory_table.h) that holds the records of the page, entry i in row i.
//
// The browse procedures drive it: the bar returns every key that acts on a row or moves
// beyond the page, and the procedure hands those keys to the steps below (line and page
// moves, first and last page, locate by a typed prefix, refresh after its form changed a
// record). The screen layer cannot see the file layer, so the browse gives its file through
// `TableFile` and its row buffer, record buffer and screen columns as data (`TableLayout`).
//
// A browse keeps a MemoryTable over its row buffer, a TableFile for its key and a ScrollTable
// (all static, so N and the locator length survive between calls). It fills the first page
// (or, in pick mode, refresh_on / locate_record), then loops on accept; when the bar returns
// it passes the last key to locate_by_prefix, then acts on it: Enter / Del read entry N's
// record for the form, Ins adds, refresh_on / refresh_after_delete refill after the form,
// refill_around after another program changed the file under the page, and navigate() runs
// the moves. Selecting the bar again after acting on its key keeps the accept
// loop from wrapping round to the stops before the bar between two typed letters.
//
// Invariants kept by every step: the table holds at most `rows` entries, in key order; after
// a step, row i of the table area shows entry i (rows beyond the count show what the last
// blank or scroll left there); `locate` is 0 after every redisplay.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/values.h"
#include "screen/memory_table.h"
#include "screen/screen.h"

namespace guild::screen {

// The file side of a scrolling table: a data file read in the order of one key, with its
// record buffer. A browse implements it with the record operations (SET, NEXT, PREVIOUS,
// POINTER, EOF, BOF, CLEAR of the record); tests with an in-memory list.
class TableFile {
 public:
  virtual ~TableFile() = default;
  // EOF and BOF: the last read returned the last (first) record in key order, or a read
  // ran off that end, or the file holds no records.
  virtual bool at_end() = 0;
  virtual bool at_start() = 0;
  // NEXT and PREVIOUS into the record buffer; false when no record was read.
  virtual bool next() = 0;
  virtual bool previous() = 0;
  // SET(key): the next NEXT reads the first record, the next PREVIOUS the last.
  virtual void to_start() = 0;
  virtual void to_end() = 0;
  // SET(key, key, record): positions at the key value built from the record buffer and,
  // among equal values, at that record number; with record 0 at the value alone. When the
  // record is there, both the next NEXT and the next PREVIOUS return it.
  virtual void to_key(std::int32_t record) = 0;
  // POINTER: the record number of the current record (0: none).
  virtual std::int32_t pointer() = 0;
  // Clears the record buffer (every redisplay ends with it).
  virtual void clear_record() = 0;
};

// A column copied from one variable to another (record field into row buffer, or row buffer
// back into a key field of the record).
struct ColumnCopy {
  const Var* from = nullptr;
  const Var* to = nullptr;
};

// A displayed column: a row-buffer variable and the screen element inside the repeat that
// shows it (a screen string or formatted value of the open screen's element table).
struct ColumnShow {
  const Var* column = nullptr;
  const Element* element = nullptr;
};

struct TableLayout {
  // The point bar's field number and the repeat's index variable N (the bar's row).
  int bar_field = 0;
  const Var* index = nullptr;
  // Page size (R).
  int rows = 0;
  // The table area blanked and scrolled, window-relative; 0 takes the bar's own row, column
  // and width and `rows` rows.
  int top = 0, left = 0, area_rows = 0, area_cols = 0;
  // The row buffer's record number (a LONG).
  const Var* row_record = nullptr;
  // Record buffer -> row buffer: the displayed and the hidden key columns.
  std::span<const ColumnCopy> from_record;
  // Row buffer -> record buffer: the key columns, in the key's order (the first takes the
  // locator's value).
  std::span<const ColumnCopy> keys;
  // Row buffer -> screen: the columns shown in a row.
  std::span<const ColumnShow> shown;
};

// The typed search prefix of a browse: a screen string or formatted screen value that shows
// what was typed, and how many characters of it count.
struct LocatorLayout {
  const Element* element = nullptr;  // outside the repeat, on the open screen
  int size = 0;                      // characters it takes
  // A formatted locator is de-formatted through this picture into the key field; nullptr:
  // the text without trailing blanks goes into the key field.
  const Picture* picture = nullptr;
};

class Locator {
 public:
  explicit Locator(const LocatorLayout& layout) : layout_(layout) {}
  // Applies a key the bar returned: a character 32-254 is appended while the locator holds
  // fewer than `size` characters; Backspace removes the last one; any other key empties the
  // locator. The locator then shows its characters (and blanks after them), the cursor
  // stands after them, and the key value goes into `key_field`. Returns true when a search
  // should run now: the locator is not empty and the next waiting key is neither a character
  // 32-254 nor Backspace (typing ahead is not interrupted by searching).
  bool key(int code, const Var* key_field);
  int length() const { return length_; }
  void set_length(int length);
  // The typed characters (the first `length` characters shown).
  std::string text() const;
  // Blanks the locator on the screen; the length stays.
  void blank() const;
  // Places the cursor after the typed characters.
  void place_cursor() const;

 private:
  void show(const std::string& text) const;
  LocatorLayout layout_;
  int length_ = 0;
};

class ScrollTable {
 public:
  ScrollTable(const TableLayout& layout, MemoryTable& table, TableFile& file)
      : layout_(layout), table_(table), file_(file) {}

  // Fill one row at the end / the start of the table from the next / previous record,
  // trimming the table to `rows` entries at the other end. Return `found`.
  bool next_row();
  bool previous_row();
  // Shows every entry in its row; the bar goes onto the entry whose record number is
  // `locate` (else stays); locate := 0; the record buffer is cleared.
  void redisplay();
  // The first page from the start of the key, N := 1; the last page up to the end of the key.
  void fill_first_page();
  void fill_last_page();
  // Up to `rows` further records from the file's position; a table found empty before and
  // short afterwards shows the last page instead.
  void fill_page();
  // Positions at the record buffer's key value and record number `locate` (0: the first
  // record at or after the value, whose number becomes `locate`) and refills from there.
  void locate_record();
  // The bar's moves beyond the page.
  void line_down();
  void line_up();
  void page_down();
  void page_up();
  void first_page();  // Ctrl-PgUp: N := 1
  void last_page();   // Ctrl-PgDn: N := the count
  // Runs the move for a key the bar returned (Down, Up, PgDn, PgUp, Ctrl-PgDn, Ctrl-PgUp);
  // false for any other key.
  bool navigate(int key);
  // After the form added or changed a record (now in the record buffer): the page is refilled
  // from that record with the bar on it.
  void refresh_on(std::int32_t record);
  // After the form deleted the record on the bar: refilled from the first row's record (or the
  // one after it), the bar on the same screen row.
  void refresh_after_delete();
  // The file changed under the page (another operator): refilled around the record buffer's
  // key value and record number `record` (the bar's member read again, or, when it is gone,
  // the key values of its entry), with the bar on the first record at or after that place,
  // the last one when none is, kept on screen row `row` when enough records come before it.
  // An emptied file leaves an empty page.
  void refill_around(std::int32_t record, int row);
  // The key values of entry i into the record buffer; false when there is no entry i.
  bool keys_of_entry(int i);
  // Locate by the typed prefix: applies `key` to the locator (the key value goes into the
  // first key field) and, when the locator asks for it, searches: the first record at or
  // after the prefix (the last record when there is none) becomes the top row with the bar
  // on it, or the last page is shown with the bar on it near the end. Returns true when it
  // searched.
  bool locate_by_prefix(Locator& locator, int key);

  // Shows entry i in row i (N := i).
  void show_entry(int i);
  // Frees the table (every exit of a browse does).
  void free() { table_.free(); }

  bool found() const { return found_; }
  std::int32_t locate() const { return locate_; }
  void set_locate(std::int32_t record) { locate_ = record; }
  int n() const;
  void set_n(int n) const;
  int count() const { return table_.count(); }
  MemoryTable& table() { return table_; }

 private:
  struct Area {
    int top, left, rows, cols;
  };
  Area area() const;
  void blank_area() const;
  void keys_from_row() const;
  void clear_keys(int direction) const;
  void row_from_record() const;
  std::int32_t row_record() const;
  // Positions the file on entry i's record (its key columns copied back first); false when
  // the table has no entry i.
  bool position_on_entry(int i);

  TableLayout layout_;
  MemoryTable& table_;
  TableFile& file_;
  bool found_ = false;
  std::int32_t locate_ = 0;
};

}  // namespace guild::screen
