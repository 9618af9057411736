/*
 * Turns rows into CSV text and CSV text into rows. Reading is pulled by next(): while no finished
 * row is queued, read_more() hands one chunk to libcsv, whose callbacks call back into the reader,
 * where fields gather in current_ and finished rows move to ready_. An error stops further
 * reading, but rows queued before it are still handed out first.
 */
#include "app/csv_file.h"

#include <csv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace guild::app {
namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Blanks belong to the field (RFC 4180); libcsv would trim them.
int no_blank(unsigned char) {
  return 0;
}

void field_callback(void* text, std::size_t size, void* reader) {
  static_cast<CsvReader*>(reader)->on_field(static_cast<const char*>(text), size);
}
void row_callback(int terminator, void* reader) {
  static_cast<CsvReader*>(reader)->on_row_end(terminator);
}

// libcsv grows a field's buffer through this: refused past the cap, which ends the parse.
void* capped_realloc(void* block, std::size_t size) {
  // With the cap at 65536 bytes, requests above 66560 are refused; libcsv then stops with
  // CSV_ENOMEM, which read_more() reports as a field too long.
  if (size > kMaxFieldBytes + 1024) return nullptr;
  return std::realloc(block, size);
}

// UTF-16 by its byte-order mark, or by the zero byte beside the first (ASCII) character.
bool looks_like_utf16(std::string_view data) {
  if (data.size() < 2) return false;
  const auto b0 = static_cast<unsigned char>(data[0]);
  const auto b1 = static_cast<unsigned char>(data[1]);
  return (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) || (b0 != 0 && b1 == 0) ||
         (b0 == 0 && b1 != 0);
}

// Line breaks inside a field: CR LF, LF and CR each count one.
long line_breaks(const char* text, std::size_t size) {
  long n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') ++n;
    // A CR directly before an LF is left for the LF to count, so "a\r\nb\rc" gives 2.
    if (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n')) ++n;
  }
  return n;
}

}  // namespace

CsvWriter::CsvWriter(std::FILE* out, bool byte_order_mark) : out_(out) {
  if (byte_order_mark &&
      std::fwrite(kByteOrderMark.data(), 1, kByteOrderMark.size(), out_) != kByteOrderMark.size()) {
    ok_ = false;
  }
}

void CsvWriter::field(std::string_view text) {
  if (!first_in_row_ && std::fputc(',', out_) == EOF) ok_ = false;
  first_in_row_ = false;
  // csv_fwrite adds the enclosing quotes and doubles those inside. A failure stays in ok_, which
  // is never set back to true.
  if (csv_fwrite(out_, text.data(), text.size()) != 0) ok_ = false;
}

void CsvWriter::end_row() {
  if (std::fputs("\r\n", out_) == EOF) ok_ = false;
  first_in_row_ = true;
}

CsvReader::CsvReader(std::FILE* in) : in_(in), parser_(new csv_parser) {
  // The strict flags turn stray quotes and an unclosed last field into errors. CSV_REPALL_NL also
  // reports row ends that follow no field, which on_row_end() needs to count empty lines.
  csv_init(parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_space_func(parser_, &no_blank);
  csv_set_realloc_func(parser_, &capped_realloc);
}

CsvReader::~CsvReader() {
  // csv_free releases only the buffer inside the parser, so the struct itself still needs its
  // delete.
  csv_free(parser_);
  delete parser_;
}

void CsvReader::on_field(const char* text, std::size_t size) {
  // libcsv keeps calling back for the rest of the chunk after an error set here, so later fields
  // are dropped.
  if (!error_.empty()) return;
  if (!in_row_) {
    in_row_ = true;
    current_.line = line_;
    current_.fields.clear();
  }
  if (current_.fields.size() < kMaxFieldsInRow) {
    current_.fields.emplace_back(text != nullptr ? text : "", text != nullptr ? size : 0);
  } else {
    too_many_fields_ = true;
  }
  // Counted after the row has taken its starting line, so breaks inside a quoted field move only
  // the rows that follow.
  line_ += line_breaks(text, size);
}

void CsvReader::on_row_end(int terminator) {
  if (!error_.empty()) return;
  if (too_many_fields_) {
    error_ = "more than " + std::to_string(kMaxFieldsInRow) +
             " fields in a row; the rest of the file was not read";
    error_line_ = current_.line;
    finished_ = true;
    return;
  }
  if (in_row_) {
    ready_.push_back(std::move(current_));
    current_ = CsvRow{};
    in_row_ = false;
    // Terminator -1 comes from csv_fini, for a last row without a line break.
    if (terminator != -1) ++line_;
  } else if (!(terminator == '\n' && previous_terminator_ == '\r') && terminator != -1) {
    ++line_;  // an empty line
  }
  previous_terminator_ = terminator;
}

bool CsvReader::read_more() {
  if (finished_) return false;
  char buffer[kChunk];
  std::size_t got = std::fread(buffer, 1, sizeof buffer, in_);
  std::string_view data(buffer, got);
  if (at_start_ && looks_like_utf16(data)) {
    error_ = "the file is UTF-16 text; save it as UTF-8 (CSV UTF-8) and import that";
    error_line_ = 1;
    finished_ = true;
    return false;
  }
  // Left in place, the mark would join the first field, and a quote after it would count as
  // broken.
  if (at_start_ && data.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    data.remove_prefix(kByteOrderMark.size());
  }
  at_start_ = false;
  const auto broken = [&] {
    error_ =
        "broken quotes (a quote inside an unquoted field, text after a closing quote, or "
        "a quoted field that never ends); the rest of the file was not read";
    // Until a row's first field is complete, current_ has no line for it, and line_ is where it
    // starts.
    error_line_ = in_row_ ? current_.line : line_;
    finished_ = true;
    return false;
  };
  if (!data.empty()) {
    const std::size_t parsed =
        csv_parse(parser_, data.data(), data.size(), &field_callback, &row_callback, this);
    if (parsed != data.size()) {
      if (csv_error(parser_) == CSV_ENOMEM) {
        error_ = "a field longer than " + std::to_string(kMaxFieldBytes) +
                 " bytes; the rest of the file was not read";
        error_line_ = in_row_ ? current_.line : line_;
        finished_ = true;
        return false;
      }
      if (csv_error(parser_) != CSV_EPARSE) {
        error_ = csv_strerror(csv_error(parser_));
        error_line_ = line_;
        finished_ = true;
        return false;
      }
      return broken();
    }
  }
  if (got < sizeof buffer) {
    if (std::ferror(in_)) {
      error_ = std::string("read error: ") + std::strerror(errno);
      error_line_ = line_;
      finished_ = true;
      return false;
    }
    finished_ = true;
    // Flushes a last row that has no line break, so it must run before the end is reported.
    if (csv_fini(parser_, &field_callback, &row_callback, this) != 0) return broken();
  }
  return true;
}

bool CsvReader::next(CsvRow& row) {
  while (ready_.empty()) {
    if (!error_.empty()) return false;
    // A failed read may still have queued complete rows from the same chunk; those go out before
    // the error ends the reading.
    if (!read_more() && ready_.empty()) return false;
  }
  row = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

}  // namespace guild::app
