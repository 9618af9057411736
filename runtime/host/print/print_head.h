// How a printer lays the bytes of its stream out on paper: the print head's line and column,
// moved by the control bytes as a printer moves them, and the glyphs of the PC character set
// left on each page. The PDF and label-sheet renderers draw what this gives.
//
// CR returns the head to column 1; LF moves it one line down in the same column; FF ejects
// the page (head to line 1, column 1); HT goes to the next multiple of 8 columns; BS one
// column back. A page is also cut when the head passes its last line, as on a continuous
// form; a form feed right after such a cut ejects nothing more. Every other byte prints its
// glyph (code page 437, the control range as the PC shows it, 00h a blank) and moves the head
// one column on; a blank printed over a glyph leaves the glyph, as ink does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace guild::host {

// One page: line i of the page (trailing blanks removed), up to the last line with a glyph.
struct PrintedPage {
  std::vector<std::u32string> lines;
  bool blank() const { return lines.empty(); }
};

class PrintHead {
 public:
  // `page_lines`: the lines of a page (0: pages end only at form feeds).
  PrintHead(int page_lines, std::function<void(PrintedPage&&)> on_page);
  void feed(std::string_view bytes);
  // The end of the stream: the page in progress goes out when something is printed on it.
  void finish();

 private:
  void put(char32_t glyph);
  void eject();

  int page_lines_;
  std::function<void(PrintedPage&&)> on_page_;
  std::vector<std::u32string> lines_;
  int line_ = 0;
  int column_ = 0;
  // Something moved the head down or printed since the page began.
  bool touched_ = false;
  bool printed_ = false;
  // The page began at the cut after the last line of the one before.
  bool cut_ = false;
};

// Every page of a whole stream.
std::vector<PrintedPage> lay_out_pages(std::string_view stream, int page_lines);

// UTF-8 of a line of glyphs.
std::string to_utf8(const std::u32string& line);

}  // namespace guild::host
