// How picture strings take part in assignment, comparison, clear and deformat: a date
// picture and text pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/picture.h"
#include "runtime/values.h"

namespace guild {
namespace {

// Date picture 1 (mm/dd/yy, the month without its leading zero) and two text pictures.
constexpr Picture kDatePicture = date_picture(1);
constexpr Picture kTextPicture = text_picture(8);
constexpr Picture kOtherTextPicture = text_picture(8);

Var picture_var(std::uint8_t* data, int size, const Picture& picture) {
  Var v{Type::kPicture, data, static_cast<std::uint16_t>(size)};
  v.picture = &picture;
  return v;
}

std::string bytes_of(const std::uint8_t* p, int n) {
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

const std::int32_t kChristmas91 = date_number(12, 25, 1991);

TEST(PictureValues, AssignmentIntoAPictureStringFormats) {
  std::uint8_t field[9] = {};
  field[8] = 0xEE;
  const Var date = picture_var(field, 8, kDatePicture);
  assign(date, Value::of(kChristmas91));
  EXPECT_EQ(bytes_of(field, 8), "12/25/91");
  assign(date, Value::of(0));
  EXPECT_EQ(bytes_of(field, 8), "  /  /  ");
  EXPECT_EQ(field[8], 0xEE);
}

TEST(PictureValues, PictureStringIntoNumbersIsReadBackThroughItsPicture) {
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, kDatePicture);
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
  std::uint8_t t[8];
  const Var text = picture_var(t, 8, kTextPicture);
  assign(text, Value::of_text("a1b2"));
  assign(Var::long_(l), text);
  EXPECT_EQ(to_long(load(Var::long_(l))), 12);
}

TEST(PictureValues, PictureStringIntoAStringCopiesItsText) {
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, kDatePicture);
  assign(date, Value::of(kChristmas91));
  std::uint8_t s[10];
  assign(Var::string(s, 10), date);
  EXPECT_EQ(bytes_of(s, 10), "12/25/91  ");
  // Both operands strings: the formatted texts compare as strings.
  EXPECT_EQ(compare(load(date), Value::of_text("12/25/91")), 0);
}

TEST(PictureValues, PictureToPicture) {
  std::uint8_t a[8], b[8], t[8], u[8];
  const Var date = picture_var(a, 8, kDatePicture);
  const Var same = picture_var(b, 8, kDatePicture);
  const Var text = picture_var(t, 8, kTextPicture);
  const Var other = picture_var(u, 8, kOtherTextPicture);
  assign(date, Value::of(kChristmas91));
  // The same picture: copied as it stands, even a text the picture would not give.
  assign(same, date);
  EXPECT_EQ(bytes_of(b, 8), "12/25/91");
  std::memcpy(a, "AB/CD/EF", 8);
  assign(same, date);
  EXPECT_EQ(bytes_of(b, 8), "AB/CD/EF");
  assign(date, Value::of(kChristmas91));
  // A date into a text picture: read back to its value, then formatted.
  assign(text, date);
  EXPECT_EQ(bytes_of(t, 8), std::to_string(kChristmas91) + "   ");
  // Text picture into another text picture: the characters as they stand.
  assign(text, Value::of_text("AB-12"));
  assign(other, text);
  EXPECT_EQ(bytes_of(u, 8), "AB-12   ");
}

TEST(PictureValues, ClearGoesThroughThePicture) {
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, kDatePicture);
  assign(date, Value::of(kChristmas91));
  clear(date, 0);
  EXPECT_EQ(bytes_of(field, 8), "  /  /  ");
  std::uint8_t t[8];
  const Var text = picture_var(t, 8, kTextPicture);
  clear(text, 1);
  EXPECT_EQ(bytes_of(t, 8), std::string(8, '\xFF'));
}

TEST(PictureValues, DeformatUsesTheGivenOrTheOperandsPicture) {
  EXPECT_EQ(deformat("12/25/91", &kDatePicture), std::to_string(kChristmas91));
  std::uint8_t field[8];
  const Var date = picture_var(field, 8, kDatePicture);
  assign(date, Value::of(kChristmas91));
  EXPECT_EQ(deformat(load(date)), std::to_string(kChristmas91));
  // No picture: the plain rule.
  EXPECT_EQ(deformat("12/25/91", nullptr), "122591");
}

}  // namespace
}  // namespace guild
