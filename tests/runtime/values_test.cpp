// Storage bytes, the conversion table, comparison, truth, arithmetic and clearing.
#include "runtime/values.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/options.h"

namespace guild {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The unsigned cast wraps modulo 65536, so negative numbers come out in two's complement: -2 gives
// FE FF.
Bytes le16(std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
}
// The 64-bit parameter lets a row write -2147483648LL directly; the cast then keeps the low 32
// bits, 00 00 00 80 in storage order.
Bytes le32(std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}
// Shifting puts the lowest byte first whatever the byte order of the host. Taking raw bits lets a
// test name an exact REAL that is awkward to write as a decimal literal.
Bytes real_bits(std::uint64_t bits) {
  Bytes b(8);
  for (int i = 0; i < 8; ++i)
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  return b;
}
Bytes real(double v) {
  return real_bits(std::bit_cast<std::uint64_t>(v));
}
Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A variable of a given shape over its own storage.
struct Shape {
  Type type;
  // Counted in bytes, and for every type: the helpers below fill it in for numbers too, because
  // Cell uses it to find the end of the variable.
  int size = 0;    // STRING, GROUP
  int digits = 0;  // DECIMAL
  int places = 0;
};
Shape byte_() {
  return {Type::kByte, 1};
}
Shape short_() {
  return {Type::kShort, 2};
}
Shape long_() {
  return {Type::kLong, 4};
}
Shape real_() {
  return {Type::kReal, 8};
}
// One sign nibble and i + p digit nibbles, rounded up to whole bytes. DECIMAL(5,2) needs 8
// nibbles, and (5 + 2 + 2) / 2 gives 4 bytes; DECIMAL(4,0) needs 5 nibbles and takes 3 bytes,
// leaving the last nibble spare.
Shape decimal(int i, int p) {
  return {Type::kDecimal, (i + p + 2) / 2, i, p};
}
Shape string(int n) {
  return {Type::kString, n};
}
Shape group(int n) {
  return {Type::kGroup, n};
}

// Places a variable at the start of a 256-byte buffer filled with 0xEE. The size must stay below
// 256 so that guard() still has a byte to read. Since var points into this object's own buffer, a
// copied Cell would still refer to the storage of the first one; the tests therefore use each Cell
// in place.
struct Cell {
  explicit Cell(Shape s, Bytes initial = {}) : storage(256, 0xEE) {
    std::copy(initial.begin(), initial.end(), storage.begin());
    var.type = s.type;
    var.data = storage.data();
    var.size = static_cast<std::uint16_t>(s.size);
    var.digits = static_cast<std::uint8_t>(s.digits);
    var.places = static_cast<std::uint8_t>(s.places);
  }
  // Covers just the variable's own bytes, so a comparison with an expected row also checks its
  // length.
  Bytes bytes() const { return Bytes(storage.begin(), storage.begin() + var.size); }
  // The byte just past the variable: a write outside it would change this guard.
  std::uint8_t guard() const { return storage[var.size]; }
  // Must not be resized after construction: var.data holds the address of this buffer.
  Bytes storage;
  Var var;
};

// The options, the fatal flag and the float error hook are shared by the whole process. Resetting
// them around each test keeps a test that changes them from altering the results of the next one.
class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { options::reset(); }
  void TearDown() override {
    options::reset();
    set_fatal_float_errors(false);
    // Without this, a later test could still call the counting function that an earlier one
    // registered.
    set_float_error_hook(nullptr);
  }
};

// ---- Storage -------------------------------------------------------------------------------

TEST_F(ValuesTest, LoadReadsLittleEndianStorage) {
  Cell s(short_(), {0xFE, 0xFF});
  Cell l(long_(), {0x78, 0x56, 0x34, 0x12});
  Cell b(byte_(), {0xC8});
  Cell r(real_(), real(-2.5));
  EXPECT_EQ(load(s.var).integer, -2);
  // SHORT and BYTE load as integers that are not long. The flag matters later, because compare()
  // treats two such operands as 16-bit values.
  EXPECT_FALSE(load(s.var).is_long);
  EXPECT_EQ(load(l.var).integer, 0x12345678);
  EXPECT_TRUE(load(l.var).is_long);
  // 0xC8 is 200 because BYTE is unsigned; read as signed it would be -56.
  EXPECT_EQ(load(b.var).integer, 200);
  EXPECT_FALSE(load(b.var).is_long);
  EXPECT_EQ(load(r.var).kind, Value::Kind::kReal);
  EXPECT_EQ(load(r.var).real, -2.5);
}

// Each row is checked in both directions. The first nibble is the sign, 8 for negative, and the
// digits follow with the point implied. In DECIMAL(5,2), 80 01 23 45 is a minus and the digits
// 0012345, and two places make that -123.45.
TEST_F(ValuesTest, DecimalBytesReadAndWritten) {
  struct Row {
    int digits, places;
    Bytes bytes;
    double value;
  };
  const std::vector<Row> rows = {
      {5, 0, {0x80, 0x12, 0x34}, -1234.0},
      {11, 0, {0x00, 0x21, 0x25, 0x55, 0x12, 0x34}, 2125551234.0},
      {5, 2, {0x80, 0x01, 0x23, 0x45}, -123.45},
      {3, 2, {0x00, 0x02, 0x50}, 2.5},
      {4, 0, {0x00, 0x12, 0x30}, 123.0},  // even digit count: the last low nibble is 0
      {0, 3, {0x01, 0x25}, 0.125},
      {5, 0, {0x00, 0x00, 0x00}, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "DECIMAL(" << row.digits << "," << row.places << ") " << row.value);
    EXPECT_EQ(decimal_to_real(row.bytes.data(), row.digits, row.places), row.value);
    // The 0xEE fill shows that leading zeros and the spare last nibble are really written and not
    // just left over.
    Bytes out(row.bytes.size(), 0xEE);
    real_to_decimal(row.value, out.data(), row.digits, row.places);
    EXPECT_EQ(out, row.bytes);
  }
}

TEST_F(ValuesTest, DecimalNegativeZeroAndDamagedNibbles) {
  const Bytes negative_zero = {0x80, 0x00, 0x00};
  const double z = decimal_to_real(negative_zero.data(), 5, 0);
  EXPECT_EQ(z, 0.0);
  // -0.0 equals 0.0 in a comparison, so the sign has to be tested separately.
  EXPECT_FALSE(std::signbit(z));
  // Only bit 7 of the sign nibble counts.
  const Bytes odd_sign = {0xF0, 0x12, 0x34};
  EXPECT_EQ(decimal_to_real(odd_sign.data(), 5, 0), -1234.0);
  // A nibble above 9 ends the number where it stands.
  const Bytes damaged = {0x01, 0x2A, 0x45};
  // The digits 1 and 2 before the nibble A are taken as 12. They are not scaled by the three
  // positions that went unread, which would give 12000.
  EXPECT_EQ(decimal_to_real(damaged.data(), 5, 0), 12.0);
}

// A value too large for its field saturates with its sign kept, instead of losing its leading
// digits. The range is judged after rounding: 999.96 with one place becomes 1000.0, which needs
// five digits where DECIMAL(3,1) has four. Infinity saturates too, but NaN is stored as zero. In
// DECIMAL(2,0) the spare nibble stays 0, hence 09 90.
TEST_F(ValuesTest, DecimalTooSmallStoresAllNinesWithSignAndStaysInside) {
  struct Row {
    double value;
    int digits, places;
    Bytes bytes;
  };
  const std::vector<Row> rows = {
      {123456.0, 3, 0, {0x09, 0x99}},
      {-123456.0, 3, 0, {0x89, 0x99}},
      {1000.0, 3, 1, {0x09, 0x99, 0x90}},
      {999.96, 3, 1, {0x09, 0x99, 0x90}},  // rounds up to 1000.0, one digit too many
      {std::numeric_limits<double>::infinity(), 2, 0, {0x09, 0x90}},
      {-std::numeric_limits<double>::max(), 2, 0, {0x89, 0x90}},
      {std::numeric_limits<double>::quiet_NaN(), 2, 0, {0x00, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    Cell c(decimal(row.digits, row.places));
    assign(c.var, Value::of_real(row.value));
    EXPECT_EQ(c.bytes(), row.bytes);
    EXPECT_EQ(c.guard(), 0xEE);
  }
}

TEST_F(ValuesTest, DecimalRoundsLikeFixedPointPrinting) {
  // The binary value decides the rounding: 2.675 is stored a little below 2.675.
  struct Row {
    double value;
    Bytes bytes;  // DECIMAL(3,2)
  };
  // 0.125 and 0.375 are exact in binary, so they are true ties: 12 is already even and stays,
  // while 37 is odd and goes up to 38. 1.005 is stored slightly low and drops to 1.00. -0.004
  // prints as -0.00, which leaves a sign nibble of 8 over zero digits.
  const std::vector<Row> rows = {
      {2.675, {0x00, 0x02, 0x67}}, {1.005, {0x00, 0x01, 0x00}},
      {0.125, {0x00, 0x00, 0x12}},  // an exact tie goes to the even digit
      {0.375, {0x00, 0x00, 0x38}}, {-0.004, {0x80, 0x00, 0x00}},  // the sign is written as printed
      {7.999, {0x00, 0x08, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    Cell c(decimal(3, 2));
    assign(c.var, Value::of_real(row.value));
    EXPECT_EQ(c.bytes(), row.bytes);
  }
}

// ---- The conversion table -----------------------------------------------------------------

struct ConversionRow {
  const char* what;
  Shape from;
  // Raw storage of the source, as long as the shape in from; any bytes left out would keep the
  // 0xEE fill and be read as data.
  Bytes source;
  Shape to;
  Bytes expected;
};

// Each row loads one variable and assigns it to another of a different shape. Numbers reach a
// STRING or GROUP as text padded with blanks, so LONG 42 becomes "42  " in a GROUP and not its
// four binary bytes. Text read as LONG stops at a point or an e, so "1.5e2" gives 1, though a REAL
// destination honours the exponent and reads "1e3" as 1000.
TEST_F(ValuesTest, ConversionTable) {
  // The SHORT rows keep 15 bits and the sign: 40000 is 0x9C40, and without the top bit 0x1C40 is
  // 7232. A LONG uses its own low 15 bits and sets the sign bit, so -65536 becomes 0x8000, or
  // -32768. A REAL reduces the magnitude and then negates, so the same -65536 becomes 0. The two
  // paths agree on -40000 and must not be merged on that evidence.
  const std::vector<ConversionRow> rows = {
      // any numeric to REAL
      {"LONG to REAL", long_(), le32(123456), real_(), real(123456.0)},
      {"SHORT to REAL", short_(), le16(-5), real_(), real(-5.0)},
      {"BYTE to REAL", byte_(), {200}, real_(), real(200.0)},
      {"DECIMAL to REAL", decimal(5, 2), {0x80, 0x01, 0x23, 0x45}, real_(), real(-123.45)},
      {"DECIMAL fraction to REAL", decimal(0, 3), {0x03, 0x33}, real_(), real(0.333)},
      // REAL or DECIMAL to LONG: truncation toward zero
      {"REAL 3.99 to LONG", real_(), real(3.99), long_(), le32(3)},
      {"REAL -3.99 to LONG", real_(), real(-3.99), long_(), le32(-3)},
      {"DECIMAL -7.89 to LONG", decimal(3, 2), {0x80, 0x07, 0x89}, long_(), le32(-7)},
      {"REAL above LONG range", real_(), real(1e12), long_(), le32(2147483647)},
      {"REAL below LONG range", real_(), real(-1e12), long_(), le32(-2147483648LL)},
      // REAL or DECIMAL to SHORT
      {"REAL 40000 to SHORT", real_(), real(40000.0), short_(), le16(7232)},
      {"REAL -40000 to SHORT", real_(), real(-40000.0), short_(), le16(-7232)},
      {"REAL -65536 to SHORT", real_(), real(-65536.0), short_(), le16(0)},
      {"REAL 65536.9 to SHORT", real_(), real(65536.9), short_(), le16(0)},
      {"REAL -3.7 to SHORT", real_(), real(-3.7), short_(), le16(-3)},
      {"DECIMAL 40000 to SHORT", decimal(5, 0), {0x04, 0x00, 0x00}, short_(), le16(7232)},
      // LONG to SHORT: the SHORT rule
      {"LONG 40000 to SHORT", long_(), le32(40000), short_(), le16(7232)},
      {"LONG -40000 to SHORT", long_(), le32(-40000), short_(), le16(-7232)},
      {"LONG -65536 to SHORT", long_(), le32(-65536), short_(), le16(-32768)},
      {"LONG -1 to SHORT", long_(), le32(-1), short_(), le16(-1)},
      {"LONG 32767 to SHORT", long_(), le32(32767), short_(), le16(32767)},
      // SHORT to LONG, BYTE to SHORT and LONG
      {"SHORT -2 to LONG", short_(), le16(-2), long_(), le32(-2)},
      {"BYTE 255 to SHORT", byte_(), {255}, short_(), le16(255)},
      {"BYTE 255 to LONG", byte_(), {255}, long_(), le32(255)},
      // to BYTE: the low 8 bits
      {"LONG 300 to BYTE", long_(), le32(300), byte_(), {44}},
      {"SHORT -1 to BYTE", short_(), le16(-1), byte_(), {255}},
      {"REAL 300.7 to BYTE", real_(), real(300.7), byte_(), {44}},
      {"DECIMAL 300 to BYTE", decimal(3, 0), {0x03, 0x00}, byte_(), {44}},
      // any numeric to DECIMAL
      {"LONG to DECIMAL(11,0)",
       long_(),
       le32(2125551234),
       decimal(11, 0),
       {0x00, 0x21, 0x25, 0x55, 0x12, 0x34}},
      {"LONG -1234 to DECIMAL(5,0)", long_(), le32(-1234), decimal(5, 0), {0x80, 0x12, 0x34}},
      {"REAL rounded into DECIMAL(5,2)",
       real_(),
       real(-3.14159),
       decimal(5, 2),
       {0x80, 0x00, 0x03, 0x14}},
      {"DECIMAL to DECIMAL", decimal(5, 0), {0x00, 0x00, 0x12}, decimal(3, 1), {0x00, 0x12, 0x00}},
      {"BYTE to DECIMAL", byte_(), {7}, decimal(1, 1), {0x07, 0x00}},
      // numbers to STRING
      {"LONG to STRING", long_(), le32(-7), string(5), text("-7   ")},
      {"SHORT to STRING", short_(), le16(32767), string(6), text("32767 ")},
      {"BYTE to STRING", byte_(), {200}, string(4), text("200 ")},
      {"REAL 1/3 to STRING(20)", real_(), real(1.0 / 3.0), string(20),
       text("0.33333333333333    ")},
      {"REAL 1e20 to STRING", real_(), real(1e20), string(6), text("1e+20 ")},
      {"REAL 2.50 to STRING", real_(), real(2.5), string(4), text("2.5 ")},
      {"DECIMAL 12.50 to STRING",
       decimal(5, 2),
       {0x00, 0x00, 0x12, 0x50},
       string(5),
       text("12.5 ")},
      {"DECIMAL 12.00 to STRING",
       decimal(5, 2),
       {0x00, 0x00, 0x12, 0x00},
       string(5),
       text("12   ")},
      {"REAL cut at the STRING length", real_(), real(-123456.75), string(4), text("-123")},
      // STRING to numbers
      {"text 12.7xyz to LONG", string(9), text("  12.7xyz"), long_(), le32(12)},
      {"text 12.7xyz to REAL", string(9), text("  12.7xyz"), real_(), real(12.7)},
      {"letters to LONG", string(3), text("abc"), long_(), le32(0)},
      {"letters to REAL", string(3), text("abc"), real_(), real(0.0)},
      {"text -42 to SHORT", string(4), text(" -42"), short_(), le16(-42)},
      {"text 40000 to SHORT", string(5), text("40000"), short_(), le16(7232)},
      {"text 300 to BYTE", string(5), text("300  "), byte_(), {44}},
      {"text 1e3 to LONG stops at e", string(3), text("1e3"), long_(), le32(1)},
      {"text 1e3 to REAL", string(3), text("1e3"), real_(), real(1000.0)},
      {"text 1.5e2 to LONG cuts at the point", string(5), text("1.5e2"), long_(), le32(1)},
      {"text +8 to LONG", string(2), text("+8"), long_(), le32(8)},
      {"tab before digits", string(3), text("\t 7"), long_(), le32(7)},
      {"digits beyond 32 bits saturate", string(12), text("99999999999 "), long_(),
       le32(2147483647)},
      {"text to DECIMAL(5,2)",
       string(10),
       text("  -3.14159"),
       decimal(5, 2),
       {0x80, 0x00, 0x03, 0x14}},
      {"blank text to DECIMAL", string(4), text("    "), decimal(3, 0), {0x00, 0x00}},
      // STRING to STRING
      {"longer text cut", string(7), text("ABCDEFG"), string(4), text("ABCD")},
      {"shorter text padded", string(2), text("AB"), string(4), text("AB  ")},
      // GROUP as a STRING of its bytes, and into a group as into a STRING
      {"GROUP to STRING",
       group(4),
       {'X', 'Y', 0x01, 0x02},
       string(6),
       {'X', 'Y', 0x01, 0x02, ' ', ' '}},
      {"LONG into GROUP", long_(), le32(42), group(4), text("42  ")},
      {"GROUP to LONG", group(3), text("17x"), long_(), le32(17)},
  };
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(row.what);
    Cell from(row.from, row.source);
    Cell to(row.to);
    assign(to.var, from.var);
    EXPECT_EQ(to.bytes(), row.expected);
    // Catches a conversion that writes the right value but pads or copies one byte too far.
    EXPECT_EQ(to.guard(), 0xEE);
  }
}

// The blanks count towards the 32 characters. After 31 blanks the 5 is the 32nd character and is
// read; one more blank pushes it out, and the number becomes 0 for LONG and REAL alike.
TEST_F(ValuesTest, NumberTextReadsOnlyItsFirst32Characters) {
  Cell within(string(40), text(std::string(31, ' ') + "5" + std::string(8, ' ')));
  Cell beyond(string(40), text(std::string(32, ' ') + "5" + std::string(7, ' ')));
  EXPECT_EQ(to_long(load(within.var)), 5);
  EXPECT_EQ(to_real(load(within.var)), 5.0);
  EXPECT_EQ(to_long(load(beyond.var)), 0);
  EXPECT_EQ(to_real(load(beyond.var)), 0.0);
}

// Strings are capped at 255 characters, so a group sent through the string path would lose its
// last 45 bytes here.
TEST_F(ValuesTest, GroupsCopyWholeEvenBeyond255Bytes) {
  std::vector<std::uint8_t> a(300), b(300, 0);
  // The varied pattern makes a misplaced copy visible, which a constant fill would hide.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7);
  Var ga{Type::kGroup, a.data(), 300};
  Var gb{Type::kGroup, b.data(), 300};
  assign(gb, ga);
  EXPECT_EQ(a, b);
}

TEST_F(ValuesTest, RealToTextShortestFormWithAtMost14Digits) {
  struct Row {
    double value;
    const char* text;
  };
  // Plain notation lasts while 14 digits suffice: 99999999999999 is written out, but 1e14 needs a
  // fifteenth digit and switches to an exponent. On the small side the switch falls between 0.0001
  // and 0.00001. Rounding to 14 digits also hides binary noise, so 0.1 + 0.2 gives "0.3", and
  // negative zero loses its sign.
  const std::vector<Row> rows = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0 / 3.0, "0.33333333333333"},
      {-2.0 / 3.0, "-0.66666666666667"},
      {1e20, "1e+20"},
      {1e14, "1e+14"},
      {99999999999999.0, "99999999999999"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {2.5, "2.5"},
      {100.0, "100"},
      {0.1 + 0.2, "0.3"},
      {1.7976931348623e308, "1.7976931348623e+308"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(real_to_text(row.value), row.text);
  }
}

TEST_F(ValuesTest, DecimalTextReadingRule) {
  struct Row {
    const char* text;
    double value;
  };
  // The longest valid beginning counts and the rest is ignored: "1.2.3" reads as 1.2, and an
  // exponent without digits, as in "1e+", is left out. A sign must touch its number, so "- 5" is
  // 0. Overflow saturates at the largest double, but a zero mantissa stays 0 whatever its
  // exponent.
  const std::vector<Row> rows = {
      {"12.7xyz", 12.7},
      {"  -3.5", -3.5},
      {"+4", 4.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1.2.3", 1.2},
      {"1e3", 1000.0},
      {"2E-2", 0.02},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"-", 0.0},
      {".", 0.0},
      {"", 0.0},
      {"abc", 0.0},
      {"\t\n 8", 8.0},
      {"- 5", 0.0},
      {"1e999", std::numeric_limits<double>::max()},
      {"-1e999", -std::numeric_limits<double>::max()},
      {"1e-999", 0.0},
      {"0.000e999", 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(read_decimal_text(row.text), row.value);
  }
}

// ---- Comparison ---------------------------------------------------------------------------

Value text_value(std::string_view s) {
  return Value::of_text(s);
}

TEST_F(ValuesTest, CompareByOperandTypes) {
  struct Row {
    const char* what;
    Value left, right;
    int expected;
  };
  // Two texts compare as strings, while one number is enough to make the comparison numeric. Two
  // SHORT operands are cut to 16 bits first: 70000 - 65536 = 4464, so they are equal, though as
  // LONG 70000 is greater. The shorter text counts as padded with blanks; hence "SMITH" is above
  // "SMITH  \x01", since a blank has a higher code than 1.
  const std::vector<Row> rows = {
      {"number 5 against text 5.0 compares as REAL", Value::of(5), text_value("5.0"), 0},
      {"texts 5 and 5.0 compare as strings", text_value("5"), text_value("5.0"), -1},
      {"integer against real", Value::of(2), Value::of_real(2.5), -1},
      {"real against integer", Value::of_real(2.0), Value::of_short(2), 0},
      {"letters as a number are 0", text_value("abc"), Value::of(0), 0},
      {"signed integers", Value::of(-1), Value::of(1), -1},
      {"BYTE 255 above SHORT -1", Value::of_short(255), Value::of_short(-1), 1},
      {"a LONG operand compares as LONG", Value::of(70000), Value::of_short(4464), 1},
      {"two SHORT operands compare as SHORT", Value::of_short(70000), Value::of_short(4464), 0},
      {"trailing blanks never matter", text_value("SMITH"), text_value("SMITH     "), 0},
      {"a longer text with a letter is greater", text_value("SMITH"), text_value("SMITHA"), -1},
      {"a longer text with a control code is smaller", text_value("SMITH"),
       text_value("SMITH  \x01"), 1},
      {"the first difference decides", text_value("ab"), text_value("b"), -1},
      {"codes count unsigned", text_value("\xE9"), text_value("z"), 1},
      {"empty equals blanks", text_value(""), text_value("   "), 0},
      {"empty below a letter", text_value(""), text_value("A"), -1},
      {"upper before lower by code", text_value("Z"), text_value("a"), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(compare(row.left, row.right), row.expected);
    // Swapping the operands must flip the sign, so the choice of comparison type cannot depend on
    // which side an operand stands.
    EXPECT_EQ(compare(row.right, row.left), -row.expected);
  }
}

// The fields are padded to 20 and 25 bytes, so this checks the blank rule on loaded storage and
// not only on literals.
TEST_F(ValuesTest, StringFieldsOfDifferentLengthsHoldingOneNameAreEqual) {
  Cell a(string(20)), b(string(25));
  assign(a.var, Value::of_text("SMITH"));
  assign(b.var, Value::of_text("SMITH"));
  EXPECT_EQ(compare(load(a.var), load(b.var)), 0);
  assign(b.var, Value::of_text("SMITHE"));
  EXPECT_EQ(compare(load(a.var), load(b.var)), -1);
}

TEST_F(ValuesTest, DecimalAgainstIntegerComparesAsReal) {
  // Sign 0, digits 0025 with one place, and a spare 0 nibble. Truncating 2.5 to an integer would
  // make it equal to 2 in the check below.
  Cell d(decimal(3, 1), {0x00, 0x02, 0x50});  // 2.5
  EXPECT_EQ(compare(load(d.var), Value::of(2)), 1);
  EXPECT_EQ(compare(load(d.var), Value::of(3)), -1);
  EXPECT_EQ(compare(load(d.var), Value::of_text("2.5")), 0);
}

// Both bounds are included. 9.01 lies outside 1 to 9, which would fail if the value were truncated
// to an integer, and reversed bounds are not swapped, so 5 is not within 9 to 1.
TEST_F(ValuesTest, InrangeComparesAsReal) {
  EXPECT_TRUE(inrange(Value::of(5), Value::of(1), Value::of(9)));
  EXPECT_TRUE(inrange(Value::of(1), Value::of(1), Value::of(9)));
  EXPECT_TRUE(inrange(Value::of_real(9.0), Value::of(1), Value::of(9)));
  EXPECT_FALSE(inrange(Value::of_real(9.01), Value::of(1), Value::of(9)));
  EXPECT_FALSE(inrange(Value::of(0), Value::of(1), Value::of_real(9999.0)));
  EXPECT_TRUE(inrange(Value::of_text(" 12"), Value::of(10), Value::of(20)));
  EXPECT_FALSE(inrange(Value::of(5), Value::of(9), Value::of(1)));
}

// A text is true as soon as it holds one character other than a blank, even the control code 1. A
// number is true when it differs from zero, and negative zero counts as zero.
TEST_F(ValuesTest, IsTrue) {
  Cell blanks(string(10), text("          "));
  Cell word(string(10), text("    x     "));
  EXPECT_FALSE(is_true(load(blanks.var)));
  EXPECT_TRUE(is_true(load(word.var)));
  EXPECT_FALSE(is_true(Value::of_text("")));
  EXPECT_TRUE(is_true(Value::of_text("\x01")));
  EXPECT_TRUE(is_true(Value::of(-1)));
  EXPECT_FALSE(is_true(Value::of(0)));
  EXPECT_TRUE(is_true(Value::of_real(0.001)));
  EXPECT_FALSE(is_true(Value::of_real(-0.0)));
}

// ---- Arithmetic ---------------------------------------------------------------------------

TEST_F(ValuesTest, ArithmeticFollowsTheDestination) {
  struct Row {
    const char* what;
    Shape shape;
    Bytes start;
    Value operand;
    bool subtract_it;
    Bytes expected;
  };
  // The destination decides the arithmetic. A SHORT operand is first converted by the SHORT rule,
  // 40000 to 7232, but the sum itself wraps in plain 16 bits, so 32767 + 1 is -32768. BYTE keeps
  // 260 - 256 = 4. A DECIMAL is computed as REAL and stored again, 1.25 + 2.5 = 3.75, and a STRING
  // is read as a number and rewritten with its padding.
  const std::vector<Row> rows = {
      {"LONG wraps", long_(), le32(2147483647), Value::of(1), false, le32(-2147483648LL)},
      {"LONG takes a truncated REAL", long_(), le32(10), Value::of_real(2.9), false, le32(12)},
      {"LONG minus text", long_(), le32(10), Value::of_text("3"), true, le32(7)},
      {"SHORT wraps in 16 bits", short_(), le16(32767), Value::of(1), false, le16(-32768)},
      {"SHORT operand by the SHORT rule", short_(), le16(0), Value::of(40000), false, le16(7232)},
      {"SHORT minus", short_(), le16(-32768), Value::of(1), true, le16(32767)},
      {"BYTE keeps the low 8 bits", byte_(), {250}, Value::of(10), false, {4}},
      {"BYTE below zero", byte_(), {0}, Value::of(1), true, {255}},
      {"REAL", real_(), real(0.25), Value::of_real(0.5), false, real(0.75)},
      {"REAL from a LONG", real_(), real(1.5), Value::of(2), true, real(-0.5)},
      {"DECIMAL in REAL arithmetic",
       decimal(5, 2),
       {0x00, 0x00, 0x01, 0x25},
       Value::of_real(2.5),
       false,
       {0x00, 0x00, 0x03, 0x75}},
      {"DECIMAL going negative", decimal(3, 0), {0x00, 0x05}, Value::of(8), true, {0x80, 0x03}},
      {"STRING holding a number", string(6), text("10    "), Value::of(5), false, text("15    ")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Cell c(row.shape, row.start);
    if (row.subtract_it) {
      subtract(c.var, row.operand);
    } else {
      add(c.var, row.operand);
    }
    EXPECT_EQ(c.bytes(), row.expected);
  }
}

// The integer types wrap at their own width: BYTE 255 goes to 0 and SHORT -32768 goes to 32767. A
// REAL moves by a whole 1, so 0.5 becomes -0.5.
TEST_F(ValuesTest, IncrementAndDecrement) {
  Cell l(long_(), le32(-1));
  increment(l.var);
  EXPECT_EQ(l.bytes(), le32(0));
  Cell b(byte_(), {255});
  increment(b.var);
  EXPECT_EQ(b.bytes(), Bytes{0});
  Cell s(short_(), le16(-32768));
  decrement(s.var);
  EXPECT_EQ(s.bytes(), le16(32767));
  Cell r(real_(), real(0.5));
  decrement(r.var);
  EXPECT_EQ(r.bytes(), real(-0.5));
}

// The hook is a plain function with no argument to carry a counter, so the count lives at
// namespace scope. It outlasts a test, and each test that reads it sets it to 0 first.
int g_float_errors = 0;
void count_float_error() {
  ++g_float_errors;
}

// The hook is registered on purpose although it must not run: having a hook is not enough, the
// fatal flag has to be set as well. Overflow, division by zero and 0/0 all give 0.
TEST_F(ValuesTest, FloatErrorsGiveZeroWhenNotFatal) {
  g_float_errors = 0;
  set_float_error_hook(&count_float_error);
  const double big = std::numeric_limits<double>::max();
  EXPECT_EQ(real_add(big, big), 0.0);
  EXPECT_EQ(real_subtract(-big, big), 0.0);
  EXPECT_EQ(real_multiply(1e300, 1e300), 0.0);
  EXPECT_EQ(real_divide(1.0, 0.0), 0.0);
  EXPECT_EQ(real_divide(0.0, 0.0), 0.0);
  EXPECT_EQ(g_float_errors, 0);
  // Repeats the overflow through a stored variable, to show that add() follows the same rule and
  // stores the 0.
  Cell r(real_(), real(big));
  add(r.var, Value::of_real(big));
  EXPECT_EQ(r.bytes(), real(0.0));
  // Sound operations pass through untouched.
  EXPECT_EQ(real_divide(1.0, 4.0), 0.25);
  EXPECT_EQ(real_multiply(-3.0, 0.5), -1.5);
}

// The hook used here returns, so the calculation carries on with 0 as its result. Each failing
// operation counts once, including one reached through add() and infinity minus infinity, which
// gives NaN; the valid sum at the end leaves the count at 3.
TEST_F(ValuesTest, FloatErrorsCallTheHookWhenFatal) {
  g_float_errors = 0;
  set_fatal_float_errors(true);
  set_float_error_hook(&count_float_error);
  EXPECT_EQ(real_divide(1.0, 0.0), 0.0);
  EXPECT_EQ(g_float_errors, 1);
  const double big = std::numeric_limits<double>::max();
  Cell r(real_(), real(big));
  add(r.var, Value::of_real(big));
  EXPECT_EQ(g_float_errors, 2);
  EXPECT_EQ(real_subtract(std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::infinity()),
            0.0);
  EXPECT_EQ(g_float_errors, 3);
  EXPECT_EQ(real_add(1.0, 2.0), 3.0);
  EXPECT_EQ(g_float_errors, 3);
}

// ---- Clear --------------------------------------------------------------------------------

TEST_F(ValuesTest, ClearInThreeDirections) {
  struct Row {
    const char* what;
    Shape shape;
    Bytes blank, lowest, highest;
  };
  // The lowest integers mirror the highest, so SHORT stops at -32767 and not at -32768.
  // DECIMAL(4,0) has a spare last nibble, which an assignment leaves at 0, but clearing to an
  // extreme fills it with 9 as well.
  const std::vector<Row> rows = {
      {"BYTE", byte_(), {0}, {0}, {255}},
      {"SHORT", short_(), le16(0), le16(-32767), le16(32767)},
      {"LONG", long_(), le32(0), le32(-2147483647), le32(2147483647)},
      {"REAL", real_(), real(0.0), real_bits(0xFFEFFFFFFFFFFFB0), real_bits(0x7FEFFFFFFFFFFFB0)},
      {"DECIMAL(5,0)", decimal(5, 0), {0, 0, 0}, {0x89, 0x99, 0x99}, {0x09, 0x99, 0x99}},
      {"DECIMAL(4,1)", decimal(4, 1), {0, 0, 0}, {0x89, 0x99, 0x99}, {0x09, 0x99, 0x99}},
      {"DECIMAL(4,0)", decimal(4, 0), {0, 0, 0}, {0x89, 0x99, 0x99}, {0x09, 0x99, 0x99}},
      {"STRING(5)", string(5), text("     "), Bytes(5, 0x00), Bytes(5, 0xFF)},
      {"GROUP without members", group(3), text("   "), Bytes(3, 0x00), Bytes(3, 0xFF)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Only the sign of the direction matters, which is why 5 stands for the highest value here.
    for (const auto& [direction, expected] :
         {std::pair{0, row.blank}, std::pair{-1, row.lowest}, std::pair{5, row.highest}}) {
      SCOPED_TRACE(direction);
      // Starting from 0x5A shows that each byte of the variable is overwritten, zeros included.
      Cell c(row.shape, Bytes(static_cast<std::size_t>(row.shape.size), 0x5A));
      clear(c.var, direction);
      EXPECT_EQ(c.bytes(), expected);
      EXPECT_EQ(c.guard(), 0xEE);
    }
  }
}

// The highest REAL is not the largest double, whose bits end in FF, but the slightly lower one
// ending in B0. Its 14-digit text therefore reads back to exactly the same value, which the
// largest double would not do.
TEST_F(ValuesTest, HighestRealIsTheFourteenDigitText) {
  EXPECT_EQ(highest_real(), read_decimal_text("1.7976931348623E+308"));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(highest_real()), 0x7FEFFFFFFFFFFFB0u);
  Cell r(real_());
  clear(r.var, 1);
  EXPECT_EQ(to_text(load(r.var)), "1.7976931348623e+308");
}

TEST_F(ValuesTest, ClearDefaultsToBlank) {
  Cell l(long_(), le32(99));
  clear(l.var);
  EXPECT_EQ(l.bytes(), le32(0));
}

TEST_F(ValuesTest, ClearGroupFieldByFieldThroughNestedGroups) {
  // LONG, STRING(3), then a nested group of SHORT and DECIMAL(3,0): 4 + 3 + 2 + 2 bytes.
  std::array<std::uint8_t, 12> buffer{};
  buffer.fill(0x5A);
  const Var inner_members[] = {Var::short_(buffer.data() + 7),
                               Var::decimal(buffer.data() + 9, 3, 0)};
  // The group takes 2 + 2 bytes from offset 7 to 10, leaving byte 11 of the buffer as a guard.
  Var inner{Type::kGroup, buffer.data() + 7, 4};
  inner.members = inner_members;
  inner.member_count = 2;
  // This array holds a copy of inner, so the member list and count of inner must be set before
  // this line. Both arrays are reached by pointer and must outlive the calls to clear().
  const Var members[] = {Var::long_(buffer.data()), Var::string(buffer.data() + 4, 3), inner};
  Var outer{Type::kGroup, buffer.data(), 11};
  outer.members = members;
  outer.member_count = 3;

  clear(outer, -1);
  // By field: LONG -2147483647, three zero bytes for the STRING, SHORT -32767 as 01 80, then
  // DECIMAL -999 as 89 99. The closing 5A is the untouched guard.
  const Bytes lowest = {0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x80, 0x89, 0x99, 0x5A};
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), lowest);

  clear(outer, 0);
  const Bytes blank = {0, 0, 0, 0, ' ', ' ', ' ', 0, 0, 0, 0, 0x5A};
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), blank);

  clear(outer, 1);
  const Bytes highest = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x09, 0x99, 0x5A};
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), highest);
}

TEST_F(ValuesTest, ClearDimensionedVariablesEveryElement) {
  std::array<std::uint8_t, 10> lines{};
  lines.fill('x');
  Var memo = Var::string(lines.data(), 3);
  // The size stays that of one element, 3 bytes, so clearing covers 3 * 3 = 9 bytes and the tenth
  // keeps its x.
  memo.elements = 3;
  clear(memo, 0);
  EXPECT_EQ(std::string(lines.begin(), lines.end()), std::string(9, ' ') + "x");

  // A dimensioned group: each element's fields lie at the element's own place.
  std::array<std::uint8_t, 7> rows{};
  rows.fill(0x5A);
  // The fields point into the first element only. For the second, clear() has to shift them by the
  // row size of 3 bytes, or it would write the first element twice.
  const Var fields[] = {Var::byte(rows.data()), Var::short_(rows.data() + 1)};
  Var row{Type::kGroup, rows.data(), 3};
  row.members = fields;
  row.member_count = 2;
  row.elements = 2;
  clear(row, 1);
  EXPECT_EQ(Bytes(rows.begin(), rows.end()), (Bytes{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0x5A}));
}

// Elements count from 1, and an index outside the range is clamped to the nearest end: 4 of 3
// gives the third element at offset (3 - 1) * 2 = 4, while 0 and -7 give the first.
TEST_F(ValuesTest, ElementIndexStaysInsideTheVariable) {
  std::array<std::uint8_t, 6> lines{};
  Var v = Var::string(lines.data(), 2);
  v.elements = 3;
  EXPECT_EQ(v.element(1).data, lines.data());
  EXPECT_EQ(v.element(3).data, lines.data() + 4);
  EXPECT_EQ(v.element(4).data, lines.data() + 4);
  EXPECT_EQ(v.element(0).data, lines.data());
  EXPECT_EQ(v.element(-7).data, lines.data());
  // The result stands for a single element, so clearing it does not run on into its neighbours.
  EXPECT_EQ(v.element(2).elements, 1);
}

// Works on a bare address and length, with the same three fills as a STRING: blanks, 0x00 and
// 0xFF. The fourth byte lies beyond the given length and must keep its 4.
TEST_F(ValuesTest, ClearBytesOfAMemo) {
  std::array<std::uint8_t, 4> memo{1, 2, 3, 4};
  clear_bytes(memo.data(), 3, 0);
  EXPECT_EQ(memo, (std::array<std::uint8_t, 4>{' ', ' ', ' ', 4}));
  clear_bytes(memo.data(), 3, -1);
  EXPECT_EQ(memo, (std::array<std::uint8_t, 4>{0, 0, 0, 4}));
  clear_bytes(memo.data(), 3, 1);
  EXPECT_EQ(memo, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 4}));
}

}  // namespace
}  // namespace guild
