// Pictures: how a value is shown in a fixed number of positions, and how typed text is read
// back into a value.
//
// A Picture is the compiled form a screen or report element refers to: its kind (numeric,
// scientific, date, time, pattern, text), its display length L, and, for every kind but
// text, a table of L positions, each a character and a code (literal, digit, decimal
// point, sign; modifiers for the last digit and for a leading zero shown as a blank).
//
// format_value() turns any working value into exactly L characters; deformat_text() turns
// the text of L positions back into a value text (a decimal number, a date number, a time
// number). Both are total: any value and any text give a result, never a fault. Assignments
// into and out of picture strings (runtime/values.h) go through them.
//
// The builders below are constexpr, so the application's pictures (app/pictures.h)
// are constants.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/values.h"

namespace guild {

enum class PictureKind : std::uint8_t {
  kNumeric = 0,
  kScientific = 1,
  kDate = 2,
  kTime = 3,
  kPattern = 4,
  kText = 5,
};

// Bits of Picture::flags.
namespace picture_flag {
constexpr std::uint8_t kKindMask = 0x07;
constexpr std::uint8_t kBlankWhenZero = 0x08;
constexpr std::uint8_t kCompiled = 0x10;  // set in every picture the builders make
}  // namespace picture_flag

// Position codes: the low four bits say what the position is, the high bits modify it.
namespace position_code {
constexpr std::uint8_t kLiteral = 2;
constexpr std::uint8_t kSign = 5;
constexpr std::uint8_t kPoint = 6;
constexpr std::uint8_t kDigit = 7;
constexpr std::uint8_t kBaseMask = 0x0F;
constexpr std::uint8_t kLastDigit = 0x10;
constexpr std::uint8_t kBlankLeadingZero = 0x20;
}  // namespace position_code

// Bits of Picture::format_flags (numeric pictures).
namespace numeric_format {
constexpr std::uint16_t kBlankBeforeFirstDigit = 0x08;
}  // namespace numeric_format

struct PicturePosition {
  char character = ' ';
  std::uint8_t code = position_code::kLiteral;

  constexpr std::uint8_t base() const { return code & position_code::kBaseMask; }
  constexpr bool is_digit() const { return base() == position_code::kDigit; }
  constexpr bool blanks_leading_zero() const {
    return (code & position_code::kBlankLeadingZero) != 0;
  }
};

constexpr int kMaxPictureLength = 255;

struct Picture {
  std::uint8_t length = 0;  // L, 1..255
  std::uint8_t flags = picture_flag::kCompiled;
  std::uint8_t last_index = 0;   // L - 1
  std::uint8_t first_digit = 0;  // index of the first digit position
  std::uint8_t last_digit = 0;   // index of the last digit position
  std::uint8_t digit_count = 0;  // number of digit positions
  std::uint8_t number = 0;       // date picture 1..12 or time picture 1..4
  char separator = 0;            // date and time pictures
  std::uint8_t integers = 0;     // numeric: digit positions before the decimal point
  std::uint8_t places = 0;       // numeric: decimal places
  // Numeric sign characters, fill and prefix; zero in every picture of this program.
  std::array<std::uint8_t, 14> numeric_settings{};
  std::uint16_t format_flags = 0;                              // numeric_format bits
  std::array<PicturePosition, kMaxPictureLength> positions{};  // unused for text pictures

  constexpr PictureKind kind() const {
    return static_cast<PictureKind>(flags & picture_flag::kKindMask);
  }
  constexpr bool blank_when_zero() const { return (flags & picture_flag::kBlankWhenZero) != 0; }
};

namespace picture_detail {

constexpr std::uint8_t clamp_length(std::size_t n) {
  return static_cast<std::uint8_t>(n < 1 ? 1 : (n > kMaxPictureLength ? kMaxPictureLength : n));
}

// Fills the digit summary (first, last, count) and marks the last digit position.
constexpr void finish(Picture& p) {
  p.last_index = static_cast<std::uint8_t>(p.length - 1);
  bool any = false;
  for (int i = 0; i < p.length; ++i) {
    if (!p.positions[i].is_digit()) continue;
    if (!any) p.first_digit = static_cast<std::uint8_t>(i);
    any = true;
    p.last_digit = static_cast<std::uint8_t>(i);
    ++p.digit_count;
  }
  if (any) p.positions[p.last_digit].code |= position_code::kLastDigit;
}

// Layout letters: '9' a digit, 'Z' a digit whose leading zero shows as a blank, '_' a literal
// blank that formatting fills (month names, AM/PM); with `numeric`, '.' the decimal point
// and '-' a sign position. Every other character is a literal.
constexpr Picture from_layout(PictureKind kind, std::string_view layout, bool numeric) {
  Picture p;
  p.flags = static_cast<std::uint8_t>(picture_flag::kCompiled | static_cast<std::uint8_t>(kind));
  p.length = clamp_length(layout.size());
  bool after_point = false;
  for (int i = 0; i < p.length && i < static_cast<int>(layout.size()); ++i) {
    const char c = layout[i];
    PicturePosition& pos = p.positions[i];
    if (c == '9' || c == 'Z') {
      pos = {' ', static_cast<std::uint8_t>(position_code::kDigit |
                                            (c == 'Z' ? position_code::kBlankLeadingZero : 0))};
      if (numeric) ++(after_point ? p.places : p.integers);
    } else if (c == '_') {
      pos = {' ', position_code::kLiteral};
    } else if (numeric && c == '.') {
      pos = {'.', position_code::kPoint};
      after_point = true;
    } else if (numeric && c == '-') {
      pos = {'-', position_code::kSign};
    } else {
      pos = {c, position_code::kLiteral};
    }
  }
  finish(p);
  return p;
}

constexpr std::string_view date_layout(int number) {
  switch (number) {
    case 2:
      return "Z9/99/9999";
    case 3:
      return "___ Z9,9999";
    case 4:
      return "_________ Z9, 9999";
    case 5:
      return "Z9/99/99";
    case 6:
      return "Z9/99/9999";
    case 7:
      return "Z9/___/99";
    case 8:
      return "Z9/___/9999";
    case 9:
      return "99/99/99";
    case 10:
      return "9999/99/99";
    case 11:
      return "999999";
    case 12:
      return "99999999";
    default:
      return "Z9/99/99";
  }
}

constexpr std::string_view time_layout(int number) {
  switch (number) {
    case 2:
      return "9999";
    case 3:
      return "Z9:99__";
    case 4:
      return "Z9:99:99";
    default:
      return "Z9:99";
  }
}

}  // namespace picture_detail

// A text picture of `length` positions (no position table).
constexpr Picture text_picture(int length) {
  Picture p;
  p.flags = static_cast<std::uint8_t>(picture_flag::kCompiled |
                                      static_cast<std::uint8_t>(PictureKind::kText));
  p.length = picture_detail::clamp_length(length < 1 ? 1 : static_cast<std::size_t>(length));
  p.last_index = static_cast<std::uint8_t>(p.length - 1);
  return p;
}

// A pattern picture from a layout: '9' digit, 'Z' digit whose leading zero is a blank,
// anything else a literal. "(999)999-9999" is the telephone pattern.
constexpr Picture pattern_picture(std::string_view layout, bool blank_when_zero = false) {
  Picture p = picture_detail::from_layout(PictureKind::kPattern, layout, false);
  if (blank_when_zero) p.flags |= picture_flag::kBlankWhenZero;
  return p;
}

// A numeric picture from a layout: '9' digit, 'Z' digit whose leading zero is a blank,
// '.' the decimal point, '-' a sign position, anything else a literal. "ZZ9" with
// kBlankBeforeFirstDigit is the page number.
constexpr Picture numeric_picture(std::string_view layout, std::uint16_t format_flags = 0,
                                  bool blank_when_zero = false) {
  Picture p = picture_detail::from_layout(PictureKind::kNumeric, layout, true);
  p.format_flags = format_flags;
  if (blank_when_zero) p.flags |= picture_flag::kBlankWhenZero;
  return p;
}

// Date pictures 1..12 (separator in place of the "/" of the layouts that have one):
//   1 m/dd/yy   2 m/dd/yyyy   3 MON dd,yyyy   4 Month dd, yyyy   5 d/mm/yy   6 d/mm/yyyy
//   7 dd/MON/yy   8 dd/MON/yyyy   9 yy/mm/dd   10 yyyy/mm/dd   11 yymmdd   12 yyyymmdd
constexpr Picture date_picture(int number, char separator = '/', bool blank_when_zero = false) {
  Picture p =
      picture_detail::from_layout(PictureKind::kDate, picture_detail::date_layout(number), false);
  for (int i = 0; i < p.length; ++i) {
    if (p.positions[i].character == '/') p.positions[i].character = separator;
  }
  p.number = static_cast<std::uint8_t>(number);
  p.separator = separator;
  if (blank_when_zero) p.flags |= picture_flag::kBlankWhenZero;
  return p;
}

// Time pictures 1..4: 1 h:mm   2 hhmm   3 h:mmAM (12-hour clock)   4 h:mm:ss.
constexpr Picture time_picture(int number, char separator = ':', bool blank_when_zero = false) {
  Picture p =
      picture_detail::from_layout(PictureKind::kTime, picture_detail::time_layout(number), false);
  for (int i = 0; i < p.length; ++i) {
    if (p.positions[i].character == ':') p.positions[i].character = separator;
  }
  p.number = static_cast<std::uint8_t>(number);
  p.separator = separator;
  if (blank_when_zero) p.flags |= picture_flag::kBlankWhenZero;
  return p;
}

// Exactly picture.length characters showing `value`.
std::string format_value(const Picture& picture, const Value& value);

// The value that `text` (the picture's positions) stands for, as a value text: a decimal
// number for numeric and pattern pictures, a date number ("0" for an invalid date), a time
// number ("0" for an invalid time). A text picture reads the text as a number.
std::string deformat_text(const Picture& picture, std::string_view text);

// A text read as a number with no picture (or a text picture): a leading minus, one decimal
// point, the digits and an exponent are kept, leading zeros dropped; no digit gives "0".
std::string deformat_plain_text(std::string_view text);

}  // namespace guild
