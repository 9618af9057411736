/*
 * Turns a byte stream into pages of glyphs by moving a head over a grid of lines. feed() acts on
 * the control bytes itself and passes the rest to put(), which grows the grid only as far as the
 * head has printed; eject() trims the grid, hands it to the callback and starts a new one.
 * Position and flags carry over between feed() calls, so a stream may arrive in pieces, and
 * finish() has to follow the last piece or the page in progress never goes out.
 */
#include "runtime/host/print/print_head.h"

#include "runtime/host/cp437.h"

namespace guild::host {
namespace {

// Columns past this are dropped: a stream without line ends must not grow a line for ever.
constexpr int kMaxColumns = 1024;
constexpr int kTabWidth = 8;

void trim(std::u32string& line) {
  const auto end = line.find_last_not_of(U' ');
  line.erase(end == std::u32string::npos ? 0 : end + 1);
}

}  // namespace

PrintHead::PrintHead(int page_lines, std::function<void(PrintedPage&&)> on_page)
    : page_lines_(page_lines), on_page_(std::move(on_page)) {}

void PrintHead::put(char32_t glyph) {
  if (column_ >= kMaxColumns) return;
  if (static_cast<int>(lines_.size()) <= line_) lines_.resize(static_cast<std::size_t>(line_) + 1);
  std::u32string& line = lines_[static_cast<std::size_t>(line_)];
  if (static_cast<int>(line.size()) <= column_)
    line.resize(static_cast<std::size_t>(column_) + 1, U' ');
  // A blank sets touched_ but not printed_, so a page of blanks alone goes out at a form feed yet
  // not at finish().
  if (glyph != U' ') {
    line[static_cast<std::size_t>(column_)] = glyph;
    printed_ = true;
  }
  ++column_;
  touched_ = true;
}

void PrintHead::eject() {
  PrintedPage page;
  page.lines = std::move(lines_);
  for (auto& line : page.lines) trim(line);
  while (!page.lines.empty() && page.lines.back().empty()) page.lines.pop_back();
  lines_.clear();
  line_ = 0;
  touched_ = false;
  printed_ = false;
  cut_ = false;
  on_page_(std::move(page));
}

void PrintHead::feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case '\r':
        column_ = 0;
        break;
      case '\n':
        ++line_;
        touched_ = true;
        if (page_lines_ > 0 && line_ >= page_lines_) {
          // eject() clears cut_, so the flag is set after it. column_ is kept, since a line feed
          // moves only down.
          eject();
          cut_ = true;
        }
        break;
      case '\f':
        column_ = 0;
        // Right after the cut of a continuous form the head is at the top of a fresh page
        // already: nothing more to eject.
        if (touched_ || !cut_) eject();
        cut_ = false;
        break;
      case '\t':
        // Columns 0 to 7 go to 8, and 8 goes on to 16.
        column_ = (column_ / kTabWidth + 1) * kTabWidth;
        touched_ = true;
        break;
      case '\b':
        if (column_ > 0) --column_;
        break;
      default:
        put(cp437_to_unicode(byte));
        break;
    }
  }
}

void PrintHead::finish() {
  if (printed_) eject();
  lines_.clear();
  line_ = 0;
  column_ = 0;
  touched_ = false;
}

std::vector<PrintedPage> lay_out_pages(std::string_view stream, int page_lines) {
  std::vector<PrintedPage> pages;
  PrintHead head(page_lines, [&](PrintedPage&& page) { pages.push_back(std::move(page)); });
  head.feed(stream);
  head.finish();
  return pages;
}

std::string to_utf8(const std::u32string& line) {
  std::string out;
  for (const char32_t c : line) append_utf8(out, c);
  return out;
}

}  // namespace guild::host
