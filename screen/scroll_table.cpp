// The page algorithm of the scrolling tables. The memory table is the page: entry i is shown
// in table row i. Filling at one end pushes the entry at the other end out, by a get of the
// entry beyond the page followed by a remove, which does nothing (codes 30 and 31) while the
// table is not over-full.
//
// Positioning on a row's record (line and page moves) copies the row's key columns back into
// the record buffer and sets the file at that key value and record number, so both the next
// NEXT and the next PREVIOUS return that record; reading it once leaves the file just past it.
#include "screen/scroll_table.h"

#include <algorithm>

#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "screen/point_bar.h"

namespace guild::screen {

// --- Locator -----------------------------------------------------------------------------

void Locator::set_length(int length) {
  length_ = std::clamp(length, 0, std::max(0, layout_.size));
}

std::string Locator::text() const {
  if (layout_.element == nullptr || length_ == 0) return {};
  std::string shown = screen_value(layout_.element).text;
  shown.resize(static_cast<std::size_t>(length_), ' ');
  return shown;
}

void Locator::show(const std::string& text) const {
  if (layout_.element == nullptr || layout_.size <= 0) return;
  std::string padded = text;
  padded.resize(static_cast<std::size_t>(layout_.size), ' ');
  // The characters as typed, also for a formatted locator, in the colours on the screen.
  screen::show(Value::of_text(padded), row_of(*layout_.element), col_of(*layout_.element));
}

void Locator::blank() const {
  show({});
}

void Locator::place_cursor() const {
  if (layout_.element == nullptr) return;
  set_cursor(row_of(*layout_.element), col_of(*layout_.element) + length_);
}

bool Locator::key(int code, const Var* key_field) {
  std::string typed = text();
  if (code >= 32 && code <= 254) {
    if (length_ < layout_.size) {
      typed += static_cast<char>(code);
      ++length_;
    }
  } else if (code == key::kBackspace) {
    if (length_ > 0) {
      typed.pop_back();
      --length_;
    }
  } else {
    typed.clear();
    length_ = 0;
  }
  show(typed);
  place_cursor();
  if (key_field != nullptr) {
    const std::string value =
        layout_.picture != nullptr ? deformat(typed, layout_.picture) : clip(typed);
    assign(*key_field, Value::of_text(value));
  }
  const int waiting = keyboard::peek_key();
  if ((waiting >= 32 && waiting <= 254) || waiting == key::kBackspace) return false;
  return length_ > 0;
}

// --- Rows --------------------------------------------------------------------------------

int ScrollTable::n() const {
  return layout_.index != nullptr ? static_cast<int>(to_long(load(*layout_.index))) : 1;
}

void ScrollTable::set_n(int n) const {
  if (layout_.index != nullptr) assign(*layout_.index, Value::of(n));
}

ScrollTable::Area ScrollTable::area() const {
  Area a{layout_.top, layout_.left, layout_.area_rows, layout_.area_cols};
  if (a.top == 0) a.top = field_row(layout_.bar_field);
  if (a.left == 0) a.left = field_col(layout_.bar_field);
  if (a.rows == 0) a.rows = layout_.rows;
  if (a.cols == 0) a.cols = field_cols(layout_.bar_field);
  return a;
}

void ScrollTable::blank_area() const {
  const Area a = area();
  if (a.rows > 0 && a.cols > 0) blank(a.top, a.left, a.rows, a.cols);
}

std::int32_t ScrollTable::row_record() const {
  return layout_.row_record != nullptr ? to_long(load(*layout_.row_record)) : 0;
}

void ScrollTable::row_from_record() const {
  for (const ColumnCopy& c : layout_.from_record) {
    if (c.from != nullptr && c.to != nullptr) assign(*c.to, *c.from);
  }
  if (layout_.row_record != nullptr) assign(*layout_.row_record, Value::of(file_.pointer()));
}

void ScrollTable::keys_from_row() const {
  for (const ColumnCopy& c : layout_.keys) {
    if (c.from != nullptr && c.to != nullptr) assign(*c.to, *c.from);
  }
}

void ScrollTable::clear_keys(int direction) const {
  for (const ColumnCopy& c : layout_.keys) {
    if (c.to != nullptr) clear(*c.to, direction);
  }
}

bool ScrollTable::position_on_entry(int i) {
  if (i < 1 || i > table_.count()) return false;
  table_.get(i);
  keys_from_row();
  file_.to_key(row_record());
  return true;
}

void ScrollTable::show_entry(int i) {
  table_.get(i);
  if (error_code() != kOk) return;
  set_n(i);
  for (const ColumnShow& c : layout_.shown) {
    if (c.column != nullptr && c.element != nullptr) set_screen_value(c.element, load(*c.column));
  }
}

// Only a record actually read counts as found: a failed read leaves the record buffer as it
// was, and appending that again would show one record twice.
bool ScrollTable::next_row() {
  found_ = false;
  if (!file_.at_end() && file_.next()) {
    row_from_record();
    table_.append();
    if (error_code() != kOk) return false;  // out of memory: the page stops here
    found_ = true;
  }
  table_.get(table_.count() - layout_.rows);
  table_.remove();
  return found_;
}

bool ScrollTable::previous_row() {
  found_ = false;
  if (!file_.at_start() && file_.previous()) {
    row_from_record();
    table_.insert(1);
    if (error_code() != kOk) return false;
    found_ = true;
  }
  table_.get(layout_.rows + 1);
  table_.remove();
  return found_;
}

// --- Pages -------------------------------------------------------------------------------

void ScrollTable::redisplay() {
  int row = n();
  for (int i = 1; i <= table_.count(); ++i) {
    show_entry(i);
    if (locate_ != 0 && row_record() == locate_) row = i;
  }
  set_n(row);
  locate_ = 0;
  file_.clear_record();
}

void ScrollTable::fill_first_page() {
  blank_area();
  table_.free();
  clear_keys(-1);
  if (layout_.row_record != nullptr) assign(*layout_.row_record, Value::of(0));
  file_.to_start();
  set_n(1);
  for (int k = 0; k < layout_.rows; ++k) {
    if (!next_row()) break;
  }
  set_n(1);
  redisplay();
}

void ScrollTable::fill_last_page() {
  const int saved = n();
  blank_area();
  table_.free();
  clear_keys(1);
  if (layout_.row_record != nullptr) clear(*layout_.row_record, 1);
  file_.to_end();
  for (int k = 0; k < layout_.rows; ++k) {
    if (!previous_row()) break;
  }
  set_n(saved);
  redisplay();
}

void ScrollTable::fill_page() {
  const int before = table_.count();
  for (int k = 0; k < layout_.rows; ++k) {
    if (!next_row()) {
      if (before == 0) {
        fill_last_page();
        return;
      }
      break;
    }
  }
  redisplay();
}

// Instead of stepping back one record after reading the first one at or after the value
// (which, on the very first record of the key, would leave the file after it and lose that
// record from the page), the file is set again at the record just read.
void ScrollTable::locate_record() {
  file_.to_key(locate_);
  if (locate_ == 0 && file_.next()) {
    locate_ = file_.pointer();
    file_.to_key(locate_);
  }
  table_.free();
  fill_page();
}

void ScrollTable::line_down() {
  if (!position_on_entry(table_.count())) return;
  file_.next();
  const bool full = table_.count() >= layout_.rows;
  next_row();
  if (!found_) return;
  // A full page scrolls; a short one (only possible when the file grew) gains a row below.
  if (full) {
    const Area a = area();
    scroll(a.top, a.left, a.rows, a.cols, 1);
  }
  show_entry(table_.count());
}

void ScrollTable::line_up() {
  if (!position_on_entry(1)) return;
  file_.previous();
  previous_row();
  if (!found_) return;
  const Area a = area();
  scroll(a.top, a.left, a.rows, a.cols, -1);
  show_entry(1);
}

void ScrollTable::page_down() {
  if (!position_on_entry(table_.count())) return;
  file_.next();
  fill_page();
}

void ScrollTable::page_up() {
  if (!position_on_entry(1)) return;
  file_.previous();
  for (int k = 0; k < layout_.rows; ++k) {
    if (!previous_row()) break;
  }
  redisplay();
}

void ScrollTable::first_page() {
  fill_first_page();
  set_n(1);
}

void ScrollTable::last_page() {
  fill_last_page();
  set_n(table_.count());
}

bool ScrollTable::navigate(int key) {
  switch (key) {
    case key::kDown:
      line_down();
      return true;
    case key::kUp:
      line_up();
      return true;
    case key::kPgDn:
      page_down();
      return true;
    case key::kPgUp:
      page_up();
      return true;
    case key::kCtrlPgDn:
      last_page();
      return true;
    case key::kCtrlPgUp:
      first_page();
      return true;
    default:
      return false;
  }
}

void ScrollTable::refresh_on(std::int32_t record) {
  locate_ = record;
  locate_record();
}

void ScrollTable::refresh_after_delete() {
  const int saved = n();
  if (!position_on_entry(1)) file_.to_start();
  table_.free();
  fill_page();
  set_n(saved);
}

void ScrollTable::refill_around(std::int32_t record, int row) {
  file_.to_key(record);
  std::int32_t target = 0;
  if (file_.next()) {
    target = file_.pointer();
  } else {
    file_.to_end();
    if (file_.previous()) target = file_.pointer();
  }
  blank_area();
  table_.free();
  if (target == 0) {
    set_n(1);
    file_.clear_record();
    return;
  }
  // The target first, then the records before it up to the bar's row, then the page's rest;
  // a page still short near the end takes more from before.
  row_from_record();
  table_.append();
  file_.to_key(target);
  file_.previous();
  for (int k = 1; k < row && previous_row();) ++k;
  if (position_on_entry(table_.count())) {
    file_.next();
    while (table_.count() < layout_.rows && next_row()) {
    }
  }
  if (table_.count() < layout_.rows && position_on_entry(1)) {
    file_.previous();
    while (table_.count() < layout_.rows && previous_row()) {
    }
  }
  locate_ = target;
  redisplay();
}

bool ScrollTable::keys_of_entry(int i) {
  if (i < 1 || i > table_.count()) return false;
  table_.get(i);
  keys_from_row();
  return true;
}

bool ScrollTable::locate_by_prefix(Locator& locator, int key) {
  const Var* first = layout_.keys.empty() ? nullptr : layout_.keys.front().to;
  if (!locator.key(key, first)) return false;
  for (std::size_t i = 1; i < layout_.keys.size(); ++i) {
    if (layout_.keys[i].to != nullptr) clear(*layout_.keys[i].to, 0);
  }
  file_.to_key(0);
  if (!file_.next()) {
    // Beyond the last record: the search ends on the last one.
    file_.to_end();
    if (!file_.previous()) {
      fill_first_page();
      return true;
    }
  }
  locate_ = file_.pointer();
  file_.to_key(locate_);
  table_.free();
  fill_page();
  return true;
}

}  // namespace guild::screen
