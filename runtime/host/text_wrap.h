// Word wrap, in one place (here at the bottom, so the terminal's own message can use it too):
// the lines of a paragraph (help texts, the terminal-size message), and the rule of the memo
// field that the form's editor and the import both follow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace guild::host {

// The words of `text` in lines of at most `width` characters, broken at blanks; a word
// longer than a line is cut. Runs of blanks between words become one blank.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// The memo's rule for a row of `width` cells showing the start of `text`: a word that
// reaches the row's last cell moves whole onto the next row. Returns where the text that
// moves down starts, or npos when the row keeps all it shows (the text is shorter than the
// row, the last cell is blank, or one word fills the row and is cut).
std::size_t word_moving_down(std::string_view text, std::size_t width);

}  // namespace guild::host
