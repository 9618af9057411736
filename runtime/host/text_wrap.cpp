/*
 * Wraps text greedily at blanks, counting bytes as columns, and finds the word that reaches a
 * line's last column.
 */
#include "runtime/host/text_wrap.h"

namespace guild::host {

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  if (width == 0) return lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty()) {
      // Fetched anew each pass, since emplace_back() can move the strings.
      std::string& line = lines.back();
      // The joining blank costs a column: at width 10, a line of 6 leaves 3.
      const std::size_t room = line.empty() ? width : width - std::min(width, line.size() + 1);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        break;
      }
      if (!line.empty()) {
        lines.emplace_back();
        continue;
      }
      line += word.substr(0, width);  // longer than a line
      word.remove_prefix(width);
      lines.emplace_back();
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Returns the offset where that word starts ("ab cde" at width 6 gives 3), or npos when the column
// is blank or unreached, or no blank precedes the word.
std::size_t word_moving_down(std::string_view text, std::size_t width) {
  if (width < 2 || text.size() < width || text[width - 1] == ' ') return std::string_view::npos;
  const std::size_t blank = text.substr(0, width - 1).rfind(' ');
  if (blank == std::string_view::npos) return std::string_view::npos;
  return blank + 1;
}

}  // namespace guild::host
