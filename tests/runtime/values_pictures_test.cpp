// How picture strings take part in assignment, comparison, clear and deformat. The hooks
// here are small stand-ins (a date picture and a text picture) so that only the routing
// through them is under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/values.h"

namespace guild {
namespace {

// Distinct addresses that stand for pictures; the stand-in hooks only compare them.
const unsigned char kDateTag = 0;
const unsigned char kTextTag = 0;
const unsigned char kOtherTextTag = 0;
const Picture* date_picture() {
  return reinterpret_cast<const Picture*>(&kDateTag);
}
const Picture* text_picture() {
  return reinterpret_cast<const Picture*>(&kTextTag);
}
const Picture* other_text_picture() {
  return reinterpret_cast<const Picture*>(&kOtherTextTag);
}

int g_formats = 0;

// Date: "mm/dd/yy" from a date number, "  /  /  " for anything else. Text: as it stands.
std::string fake_format(const Picture& picture, const Value& value) {
  ++g_formats;
  if (&picture != date_picture()) return to_text(value);
  DateParts parts;
  if (date_parts(to_long(value), parts) != 0) return "  /  /  ";
  char out[16];
  std::snprintf(out, sizeof out, "%02d/%02d/%02d", parts.month, parts.day, parts.year % 100);
  return out;
}

// Date: the date number of "mm/dd/yy" (0 when invalid). Text: its digits only.
std::string fake_deformat(const Picture& picture, std::string_view text) {
  std::string digits;
  if (&picture != date_picture()) {
    for (const char c : text) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits.empty() ? "0" : digits;
  }
  int m = 0, d = 0, y = 0;
  if (std::sscanf(std::string(text).c_str(), "%d/%d/%d", &m, &d, &y) != 3) return "0";
  const std::int32_t n = date_number(m, d, y);
  return std::to_string(n < 0 ? 0 : n);
}

bool fake_is_text(const Picture& picture) {
  return &picture != date_picture();
}

class PictureValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_formats = 0;
    set_picture_hooks(&fake_format, &fake_deformat, &fake_is_text);
  }
  void TearDown() override { set_picture_hooks(nullptr, nullptr); }

  static Var picture_var(std::uint8_t* data, int size, const Picture* picture) {
    Var v{Type::kPicture, data, static_cast<std::uint16_t>(size)};
    v.picture = picture;
    return v;
  }
};

std::string bytes_of(const std::uint8_t* p, int n) {
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

const std::int32_t kChristmas91 = date_number(12, 25, 1991);

TEST_F(PictureValuesTest, AssignmentIntoAPictureStringFormats) {
  std::uint8_t field[9] = {};
  field[8] = 0xEE;
  const Var date = picture_var(field, 8, date_picture());
  assign(date, Value::of(kChristmas91));
  EXPECT_EQ(bytes_of(field, 8), "12/25/91");
  assign(date, Value::of(0));
  EXPECT_EQ(bytes_of(field, 8), "  /  /  ");
  EXPECT_EQ(field[8], 0xEE);
}

TEST_F(PictureValuesTest, PictureStringIntoNumbersIsReadBackThroughItsPicture) {
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, date_picture());
  assign(date, Value::of(kChristmas91));
  std::uint8_t l[4] = {};
  assign(Var::long_(l), date);
  EXPECT_EQ(to_long(load(Var::long_(l))), kChristmas91);
  std::uint8_t r[8] = {};
  assign(Var::real(r), date);
  EXPECT_EQ(to_real(load(Var::real(r))), kChristmas91);
  EXPECT_EQ(compare(Value::of(kChristmas91), load(date)), 0);
  EXPECT_TRUE(inrange(load(date), Value::of(kChristmas91), Value::of(kChristmas91)));

  // A text picture is read back by its own rule, not by the plain STRING rule.
  std::uint8_t t[6];
  const Var text = picture_var(t, 6, text_picture());
  assign(text, Value::of_text("a1b2"));
  assign(Var::long_(l), text);
  EXPECT_EQ(to_long(load(Var::long_(l))), 12);
}

TEST_F(PictureValuesTest, PictureStringIntoAStringCopiesItsText) {
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, date_picture());
  assign(date, Value::of(kChristmas91));
  std::uint8_t s[10];
  assign(Var::string(s, 10), date);
  EXPECT_EQ(bytes_of(s, 10), "12/25/91  ");
  // Both operands strings: the formatted texts compare as strings.
  EXPECT_EQ(compare(load(date), Value::of_text("12/25/91")), 0);
}

TEST_F(PictureValuesTest, PictureToPicture) {
  std::uint8_t a[8], b[8], t[8], u[8];
  const Var date = picture_var(a, 8, date_picture());
  const Var same = picture_var(b, 8, date_picture());
  const Var text = picture_var(t, 8, text_picture());
  const Var other = picture_var(u, 8, other_text_picture());
  assign(date, Value::of(kChristmas91));
  // The same picture: copied without going through the hooks again.
  g_formats = 0;
  assign(same, date);
  EXPECT_EQ(bytes_of(b, 8), "12/25/91");
  EXPECT_EQ(g_formats, 0);
  // A date into a text picture: read back to its value, then formatted.
  assign(text, date);
  EXPECT_EQ(bytes_of(t, 8), std::to_string(kChristmas91) + "   ");
  // Text picture into another text picture: the characters as they stand.
  assign(text, Value::of_text("AB-12"));
  assign(other, text);
  EXPECT_EQ(bytes_of(u, 8), "AB-12   ");
}

TEST_F(PictureValuesTest, ClearGoesThroughThePicture) {
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, date_picture());
  assign(date, Value::of(kChristmas91));
  clear(date, 0);
  EXPECT_EQ(bytes_of(field, 8), "  /  /  ");
  std::uint8_t t[4];
  const Var text = picture_var(t, 4, text_picture());
  clear(text, 1);
  EXPECT_EQ(bytes_of(t, 4), std::string(4, '\xFF'));
}

TEST_F(PictureValuesTest, DeformatUsesTheGivenOrTheOperandsPicture) {
  EXPECT_EQ(deformat("12/25/91", date_picture()), std::to_string(kChristmas91));
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, date_picture());
  assign(date, Value::of(kChristmas91));
  EXPECT_EQ(deformat(load(date)), std::to_string(kChristmas91));
  // No picture: the plain rule.
  EXPECT_EQ(deformat("12/25/91", nullptr), "122591");
}

TEST_F(PictureValuesTest, WithoutTheTextHookPicturesCopyAsText) {
  set_picture_hooks(&fake_format, &fake_deformat);
  std::uint8_t t[8], u[8];
  const Var text = picture_var(t, 8, text_picture());
  const Var other = picture_var(u, 8, other_text_picture());
  assign(text, Value::of_text("AB-12"));
  assign(other, text);
  EXPECT_EQ(bytes_of(u, 8), "AB-12   ");
  // Numbers still read it back through its picture.
  std::uint8_t l[4];
  assign(Var::long_(l), text);
  EXPECT_EQ(to_long(load(Var::long_(l))), 12);
}

TEST(PictureValuesWithoutHooks, PictureStringActsAsPlainString) {
  set_picture_hooks(nullptr, nullptr);
  std::uint8_t field[6];
  Var v{Type::kPicture, field, 6};
  v.picture = date_picture();
  assign(v, Value::of(-12));
  EXPECT_EQ(bytes_of(field, 6), "-12   ");
  std::uint8_t l[4];
  assign(Var::long_(l), v);
  EXPECT_EQ(to_long(load(Var::long_(l))), -12);
}

}  // namespace
}  // namespace guild
