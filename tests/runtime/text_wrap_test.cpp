// Word wrap: paragraph lines at their width, and the memo's rule at the row's last cell,
// which the form's editor and the import share.
#include "runtime/host/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace guild::host {
namespace {

using Lines = std::vector<std::string>;

TEST(TextWrap, ParagraphLinesBreakAtBlanksAndCutWordsLongerThanALine) {
  struct Case {
    const char* text;
    std::size_t width;
    Lines lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"one  two", 20, {"one two"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
      {"exactly ten", 11, {"exactly ten"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text;
}

TEST(TextWrap, AWordReachingTheLastCellMovesDown) {
  struct Case {
    std::string text;
    std::size_t moving;  // npos: the row keeps what it shows
  };
  const std::size_t npos = std::string::npos;
  const std::string row34 = "1234567890 1234567890 123456789012";  // 34 characters
  const Case cases[] = {
      {row34, npos},                 // ends before the last cell
      {row34 + "3", 22},             // ends in the last cell (35): moves down
      {row34 + " next", npos},       // the last cell blank
      {row34 + "3 next", 22},        // ends in the last cell, more after it
      {std::string(35, 'x'), npos},  // one word as long as the row: cut
      {std::string(40, 'x'), npos},
      {"a " + std::string(34, 'x'), 2},  // a long word after a short one
  };
  for (const Case& c : cases) EXPECT_EQ(word_moving_down(c.text, 35), c.moving) << c.text;
}

}  // namespace
}  // namespace guild::host
