// The string functions sub, center, clip, chr, concatenate and the plain deformat rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values.h"

namespace guild {
namespace {

// A negative start counts back from the end: -2 in six characters is position 5, so "EF" comes
// back with three blanks. Start 0 yields padding alone, whereas -9 is clamped to position 1.
TEST(ValuesStrings, Sub) {
  struct Row {
    const char* text;
    int start, length;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"ABCDEF", 2, 3, "BCD"},
      {"ABCDEF", -2, 5, "EF   "},
      {"ABCDEF", 0, 2, "  "},
      {"ABCDEF", 1, 6, "ABCDEF"},
      {"ABCDEF", 6, 1, "F"},
      {"ABCDEF", 7, 2, "  "},  // beyond the last: nothing, padded
      {"ABCDEF", -1, 1, "F"},
      {"ABCDEF", -6, 2, "AB"},
      {"ABCDEF", -9, 2, "AB"},  // before the first: taken as the first
      {"ABCDEF", 3, 0, ""},
      {"ABCDEF", 3, -4, ""},
      {"ABCDEF", 4, 255, "DEF" + std::string(252, ' ')},
      {"ABCDEF", 4, 256, "DEF"},  // no padding from 256 on
      {"", 1, 3, "   "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.text << " " << row.start << " " << row.length);
    EXPECT_EQ(sub(row.text, row.start, row.length), row.expected);
  }
  EXPECT_EQ(sub("ABCDEF", 3), "C");
}

// Blanks at both ends are stripped after the cut and before centring. "   ABCDEF" at width 4 is
// cut to "   A", stripped to "A", and its three surplus blanks fall two left and one right.
TEST(ValuesStrings, Center) {
  struct Row {
    const char* text;
    int width;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"   AB", 6, "  AB  "},
      {"   AB", 5, "  AB "},
      {"   AB", -1, "  AB "},  // width omitted: the text's own length
      {"ABC", 6, "  ABC "},    // odd surplus: the extra blank on the left
      {"AB  CD", 10, "  AB  CD  "},
      {"ABCDEFGH", 4, "ABCD"},   // cut to width first
      {"   ABCDEF", 4, "  A "},  // cut, then centred
      {"    ", 3, "   "},
      {"", 2, "  "},
      {"AB", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << row.text << "\" " << row.width);
    EXPECT_EQ(center(row.text, row.width), row.expected);
  }
  EXPECT_EQ(center("X", 300).size(), 255u);
  // The width is capped at 255, which leaves 254 blanks, 127 on each side, so X has index 127.
  EXPECT_EQ(center("X", 300).find('X'), 127u);
}

TEST(ValuesStrings, ClipChrConcatenate) {
  EXPECT_EQ(clip("SMITH   "), "SMITH");
  EXPECT_EQ(clip("  A B  "), "  A B");
  EXPECT_EQ(clip("     "), "");
  EXPECT_EQ(clip(""), "");
  EXPECT_EQ(clip("A\t"), "A\t");

  EXPECT_EQ(chr(65), "A");
  // The low 8 bits select the character: 321 - 256 = 65.
  EXPECT_EQ(chr(321), "A");
  EXPECT_EQ(chr(-1), "\xFF");
  // The length is given explicitly because a "\0" literal would be taken as an empty string.
  EXPECT_EQ(chr(0), std::string(1, '\0'));

  EXPECT_EQ(concatenate("AB", "CD"), "ABCD");
  const std::string left(200, 'L'), right(100, 'R');
  const std::string joined = concatenate(left, right);
  EXPECT_EQ(joined.size(), 255u);
  // The result stops at 255 characters, so 55 of the 100 on the right still fit.
  EXPECT_EQ(joined, left + std::string(55, 'R'));
  EXPECT_EQ(concatenate(std::string(300, 'x'), "y"), std::string(255, 'x'));
}

TEST(ValuesStrings, NumbersTakePartInStringOperationsAsText) {
  EXPECT_EQ(concatenate(to_text(Value::of(-12)), to_text(Value::of_real(0.5))), "-120.5");
  EXPECT_EQ(sub(to_text(Value::of_real(1.0 / 3.0)), 1, 4), "0.33");
  EXPECT_EQ(center(to_text(Value::of(7)), 3), " 7 ");
}

TEST(ValuesStrings, DeformatWithoutPicture) {
  struct Row {
    const char* text;
    const char* expected;
  };
  // Points after the first are dropped, as is a minus that follows a digit. Leading zeros go even
  // before the point, so "-0.5" becomes "-.5", but a text without digits gives "0". An exponent
  // survives with a capital E.
  const std::vector<Row> rows = {
      {"-12.50", "-12.50"},
      {"007", "7"},
      {"abc", "0"},
      {"0", "0"},
      {"", "0"},
      {"1,234.5", "1234.5"},
      {"1.2.3", "1.23"},
      {"(555) 123", "555123"},
      {"1e-5", "1E-5"},
      {"-0.5", "-.5"},
      {"000.25", ".25"},
      {"-", "0"},
      {"100", "100"},
      {"  42  ", "42"},
      {"12-34", "1234"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(deformat(row.text, nullptr), row.expected);
  }
  EXPECT_EQ(deformat(Value::of(-5)), "-5");
}

}  // namespace
}  // namespace guild
