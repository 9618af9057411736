// CSV as RFC 4180 has it, read and written through libcsv: fields separated by commas, rows
// ended by CR LF, a field quoted when it holds a comma, a quote or a line break (the quote
// doubled inside). The writer quotes every field; the reader takes any row ending (CR LF,
// LF, CR), skips a byte-order mark and empty lines, keeps blanks as they are, and refuses
// broken quotes (a quote inside an unquoted field, text after a closing quote, a quoted
// field that never ends), UTF-16 text and a field longer than kMaxFieldBytes (so a huge
// field is never held in memory). Every row read carries the line of the file it starts on.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct csv_parser;

namespace guild::app {

class CsvWriter {
 public:
  // Writes to `out` (not closed here); with `byte_order_mark` the UTF-8 mark first.
  CsvWriter(std::FILE* out, bool byte_order_mark);
  void field(std::string_view text);
  void end_row();
  // False once a write failed.
  bool ok() const { return ok_; }

 private:
  std::FILE* out_;
  bool first_in_row_ = true;
  bool ok_ = true;
};

struct CsvRow {
  long line = 0;  // the line of the file the row starts on, from 1
  std::vector<std::string> fields;
};

// No field of a roster comes near this; a longer one ends the reading.
inline constexpr std::size_t kMaxFieldBytes = 64 * 1024;
inline constexpr std::size_t kMaxFieldsInRow = 256;

class CsvReader {
 public:
  CsvReader();
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads `in` from where it stands; it stays open (the caller's).
  explicit CsvReader(std::FILE* in);
  // The next row; false at the end of the file or at broken quotes (then `error` is set and
  // error_line() is the line the broken row starts on).
  bool next(CsvRow& row);
  const std::string& error() const { return error_; }
  long error_line() const { return error_line_; }

  // For libcsv's callbacks.
  void on_field(const char* text, std::size_t size);
  void on_row_end(int terminator);

 private:
  bool read_more();

  std::FILE* in_;
  csv_parser* parser_ = nullptr;
  bool at_start_ = true;
  bool finished_ = false;
  std::deque<CsvRow> ready_;
  CsvRow current_;
  bool in_row_ = false;
  bool too_many_fields_ = false;
  long line_ = 1;
  int previous_terminator_ = 0;
  std::string error_;
  long error_line_ = 0;
};

}  // namespace guild::app
