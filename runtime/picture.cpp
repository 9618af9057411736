// Formatting through pictures and reading text back through them.
//
// Numbers are handled as decimal digit strings, never as doubles, from the value's decimal
// text on: rounding half up, overflow and the placement of digits then follow the text the
// value stands for exactly.
#include "runtime/picture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/options.h"

namespace guild {
namespace {

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Beyond this many digits a number overflows every picture (L is at most 255).
constexpr int kDigitCap = 300;

// A number taken apart: sign, integer digits without leading zeros, fraction digits.
struct DecimalDigits {
  bool negative = false;
  std::string integer;
  std::string fraction;
  bool overflow = false;  // more integer digits than any picture can hold
};

// Moves the decimal point by `exponent` places.
void apply_exponent(DecimalDigits& d, long exponent) {
  if (exponent > 0) {
    if (static_cast<long>(d.integer.size()) + exponent > kDigitCap) {
      d.overflow = true;
      return;
    }
    const auto shift = static_cast<std::size_t>(exponent);
    std::string moved = d.fraction.substr(0, std::min(shift, d.fraction.size()));
    moved.resize(shift, '0');
    d.integer += moved;
    d.fraction = d.fraction.size() > shift ? d.fraction.substr(shift) : std::string();
  } else if (exponent < 0) {
    if (-exponent > kDigitCap) {
      d.integer.clear();
      d.fraction.clear();
      return;
    }
    const auto shift = static_cast<std::size_t>(-exponent);
    std::string whole = d.integer;
    if (whole.size() < shift) whole.insert(0, shift - whole.size(), '0');
    d.fraction = whole.substr(whole.size() - shift) + d.fraction;
    d.integer = whole.substr(0, whole.size() - shift);
  }
}

void strip_leading_zeros(std::string& s) {
  const auto nz = s.find_first_not_of('0');
  s.erase(0, nz == std::string::npos ? s.size() : nz);
}

// Reads an exponent "e[+-]digits" at text[i]; returns false (i unchanged) when there is none.
bool read_exponent(std::string_view text, std::size_t& i, long& exponent) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return false;
  std::size_t j = i + 1;
  bool negative = false;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
  if (j >= text.size() || !is_digit(text[j])) return false;
  long value = 0;
  for (; j < text.size() && is_digit(text[j]); ++j) {
    if (value < 100000) value = value * 10 + (text[j] - '0');
  }
  exponent = negative ? -value : value;
  i = j;
  return true;
}

// The decimal-text reading rule on digits: leading white space, a sign, digits with at most
// one point, an exponent; the rest is ignored.
DecimalDigits split_number(std::string_view text) {
  DecimalDigits d;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  while (i < text.size() && is_digit(text[i])) d.integer += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) d.fraction += text[i++];
  }
  if (d.integer.empty() && d.fraction.empty()) {
    d.negative = false;
    return d;
  }
  long exponent = 0;
  if (read_exponent(text, i, exponent)) apply_exponent(d, exponent);
  strip_leading_zeros(d.integer);
  if (d.integer.size() > static_cast<std::size_t>(kDigitCap)) d.overflow = true;
  return d;
}

bool all_zero(const DecimalDigits& d) {
  return d.integer.find_first_not_of('0') == std::string::npos &&
         d.fraction.find_first_not_of('0') == std::string::npos;
}

// The decimal text of a value that goes into a number (a value of no picture: format_value
// reads a picture string back first).
std::string number_text(const Value& value) {
  if (value.kind == Value::Kind::kString) return value.text;
  if (value.kind == Value::Kind::kInteger) return std::to_string(value.integer);
  return real_to_text(value.real);
}

// The integer a date or time picture shows.
std::int32_t number_of(const Value& value) {
  if (value.kind == Value::Kind::kInteger) return value.integer;
  if (value.kind == Value::Kind::kReal) return to_long(value);
  const DecimalDigits d = split_number(number_text(value));
  if (d.overflow || d.integer.size() > 10) return d.negative ? -1 : 0x7FFFFFFF;
  long long v = 0;
  for (char c : d.integer) v = v * 10 + (c - '0');
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  return static_cast<std::int32_t>(d.negative ? -v : v);
}

// L characters: digit positions blank, every other position its character. Sign positions
// start blank: they show their character only for a negative number.
std::string initial_output(const Picture& p) {
  std::string out(p.length, ' ');
  for (int i = 0; i < p.length; ++i) {
    const PicturePosition& pos = p.positions[i];
    if (pos.is_digit() || pos.base() == position_code::kSign) continue;
    out[i] = pos.character;
  }
  return out;
}

// Writes `digits` right-aligned into the digit positions; extra digits on the left are
// dropped. Returns the index of the leftmost position written, or L when none.
int write_right_aligned(const Picture& p, std::string& out, std::string_view digits) {
  int first = p.length;
  std::size_t k = digits.size();
  for (int i = p.length - 1; i >= 0 && k > 0; --i) {
    if (!p.positions[i].is_digit()) continue;
    out[i] = digits[--k];
    first = i;
  }
  return first;
}

std::string pad_number(long long v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string format_text(const Picture& p, const Value& value) {
  std::string text = value.kind == Value::Kind::kString ? value.text : to_text(value);
  text.resize(p.length, ' ');
  return text;
}

std::string format_pattern(const Picture& p, const Value& value) {
  // Digits of the value's text: non-digits dropped, digits after a point dropped, an
  // exponent moving the point.
  const std::string text = number_text(value);
  DecimalDigits d;
  bool after_point = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    long exponent = 0;
    if ((c == 'e' || c == 'E') && read_exponent(text, i, exponent)) {
      apply_exponent(d, exponent);
      if (d.overflow) break;
      continue;
    }
    if (is_digit(c)) (after_point ? d.fraction : d.integer) += c;
    if (c == '.') after_point = true;
    ++i;
  }
  strip_leading_zeros(d.integer);
  if (d.overflow || d.integer.size() > p.digit_count) return std::string(p.length, '*');
  if (d.integer.empty() && p.blank_when_zero()) return std::string(p.length, ' ');
  std::string out = initial_output(p);
  write_right_aligned(p, out, d.integer);
  // Each run of digit positions between literals: leading blanks and zeros become "0", or a
  // blank in a position that blanks a leading zero, until a non-zero digit is met.
  bool leading = true;
  for (int i = 0; i < p.length; ++i) {
    const PicturePosition& pos = p.positions[i];
    if (!pos.is_digit()) {
      leading = true;
      continue;
    }
    if (!leading) continue;
    if (out[i] != ' ' && out[i] != '0') {
      leading = false;
      continue;
    }
    out[i] = pos.blanks_leading_zero() ? ' ' : '0';
  }
  return out;
}

void write_text_at(std::string& out, int index, std::string_view text, std::size_t width) {
  for (std::size_t k = 0; k < width && index + static_cast<int>(k) < static_cast<int>(out.size());
       ++k) {
    out[index + k] = k < text.size() ? text[k] : ' ';
  }
}

// Runs of blanks become one blank; the text is padded on the right again.
std::string squeeze_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  out.resize(s.size(), ' ');
  return out;
}

std::string format_date(const Picture& p, const Value& value) {
  std::string out = initial_output(p);
  const std::int32_t n = number_of(value);
  if (n == 0 && p.blank_when_zero()) return std::string(p.length, ' ');
  DateParts parts;
  if (n < 4 || n > 109211 || date_parts(n, parts) != 0) return out;
  const long long m = parts.month, d = parts.day, y = parts.year, yy = parts.year % 100;
  std::string digits;
  switch (p.number) {
    case 1:
      digits = std::to_string(m * 10000 + d * 100 + yy);
      break;
    case 2:
      digits = std::to_string(m * 1000000 + d * 10000 + y);
      break;
    case 3:
    case 4:
    case 8:
      digits = std::to_string(d * 10000 + y);
      break;
    case 5:
      digits = std::to_string(d * 10000 + m * 100 + yy);
      break;
    case 6:
      digits = std::to_string(d * 1000000 + m * 10000 + y);
      break;
    case 7:
      digits = std::to_string(d * 100 + yy);
      break;
    case 9:
    case 11:
      digits = pad_number(yy * 10000 + m * 100 + d, 6);
      break;
    case 10:
    case 12:
      digits = std::to_string(y * 10000 + m * 100 + d);
      break;
    default:
      return out;
  }
  write_right_aligned(p, out, digits);
  if (p.number == 3) write_text_at(out, 0, options::month_abbreviation(parts.month), 3);
  if (p.number == 7 || p.number == 8) {
    write_text_at(out, 3, options::month_abbreviation(parts.month), 3);
  }
  if (p.number == 4) {
    // The name fills the blank positions at the start, then blanks are squeezed out.
    int name_width = 0;
    while (name_width < p.length && !p.positions[name_width].is_digit() &&
           p.positions[name_width].character == ' ') {
      ++name_width;
    }
    write_text_at(out, 0, options::month_name(parts.month), static_cast<std::size_t>(name_width));
    out = squeeze_blanks(out);
  }
  return out;
}

std::string format_time(const Picture& p, const Value& value) {
  std::string out = initial_output(p);
  const std::int32_t n = number_of(value);
  if (n == 0 && p.blank_when_zero()) return std::string(p.length, ' ');
  TimeParts t;
  if (n < 1 || n > 8640000 || time_parts(n, t) != 0) return out;
  const bool midnight = t.hours == 0 && t.minutes == 0 && t.seconds == 0 && t.hundredths == 0;
  const long long h = midnight ? 24 : t.hours;
  switch (p.number) {
    case 1:
    case 2:
      write_right_aligned(p, out, std::to_string(h * 100 + t.minutes));
      break;
    case 3: {
      const bool pm = t.hours >= 12;
      long long h12 = pm ? t.hours - 12 : t.hours;
      if (h12 == 0) h12 = 12;
      write_right_aligned(p, out, std::to_string(h12 * 100 + t.minutes));
      write_text_at(out, 5, pm ? options::pm_text() : options::am_text(), 2);
      break;
    }
    case 4:
      write_right_aligned(p, out, std::to_string(h * 10000 + t.minutes * 100 + t.seconds));
      break;
    default:
      return out;
  }
  // Picture 2 fills every blank digit position with "0"; the others from the second
  // position on, so the first hour digit stays blank.
  const int from = p.number == 2 ? 0 : 1;
  for (int i = from; i < p.length; ++i) {
    if (p.positions[i].is_digit() && out[i] == ' ') out[i] = '0';
  }
  return out;
}

// Adds one to the last digit of `digits`, carrying; returns true when the carry ran out of
// the front (the caller prepends "1").
bool increment_digits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

std::string format_numeric(const Picture& p, const Value& value) {
  DecimalDigits d = split_number(number_text(value));
  if (d.overflow) return std::string(p.length, '*');
  // Cut or pad the decimals to the picture's places, rounding half up.
  const std::size_t places = p.places;
  const bool round_up = d.fraction.size() > places && d.fraction[places] >= '5';
  d.fraction.resize(places, '0');
  if (round_up) {
    if (increment_digits(d.fraction) && increment_digits(d.integer)) d.integer.insert(0, "1");
  }
  strip_leading_zeros(d.integer);
  if (d.integer.size() > p.integers) return std::string(p.length, '*');
  const bool zero = all_zero(d);
  if (zero && p.blank_when_zero()) return std::string(p.length, ' ');
  if (zero) d.negative = false;
  if (d.integer.empty() && p.integers > 0) d.integer = "0";

  std::string out = initial_output(p);
  const int first = write_right_aligned(p, out, d.integer + d.fraction);
  for (int i = 0; i < first && i < p.length; ++i) {
    const PicturePosition& pos = p.positions[i];
    if ((p.format_flags & numeric_format::kBlankBeforeFirstDigit) != 0) {
      if (pos.base() != position_code::kSign) out[i] = ' ';
    } else if (pos.is_digit()) {
      out[i] = pos.blanks_leading_zero() ? ' ' : '0';
    }
  }
  if (d.negative) {
    bool placed = false;
    for (int i = 0; i < p.length; ++i) {
      if (p.positions[i].base() == position_code::kSign) {
        out[i] = p.positions[i].character;
        placed = true;
      }
    }
    if (!placed) {
      // No sign position: the minus goes just before the first digit, if there is room.
      if (first <= 0 || first > p.length || out[first - 1] != ' ') {
        return std::string(p.length, '*');
      }
      out[first - 1] = '-';
    }
  }
  return out;
}

std::string format_scientific(const Picture& p, const Value& value) {
  char buffer[64];
  const int precision = std::min<int>(p.places, 20);
  std::snprintf(buffer, sizeof buffer, "%.*E", precision, to_real(value));
  std::string text(buffer);
  if (text.size() > p.length) return std::string(p.length, '*');
  text.insert(0, p.length - text.size(), ' ');
  return text;
}

// The numbers of a text, in order; any non-digit separates them. Each saturates at nine
// digits so that no text can overflow.
std::vector<long> read_numbers(std::string_view text) {
  std::vector<long> numbers;
  bool in_number = false;
  for (char c : text) {
    if (is_digit(c)) {
      if (!in_number) numbers.push_back(0);
      in_number = true;
      long& n = numbers.back();
      n = n > 99999999 ? 999999999 : n * 10 + (c - '0');
    } else {
      in_number = false;
    }
  }
  return numbers;
}

// The month named by the first word of letters in the text (an abbreviation, or the first
// three letters of a full name), 0 when none.
int read_month_name(std::string_view text) {
  std::string word;
  for (char c : text) {
    const char u = upper_ascii(c);
    if (u >= 'A' && u <= 'Z') {
      word += u;
    } else if (!word.empty()) {
      break;
    }
  }
  if (word.size() < 3) return 0;
  auto same_start = [&word](std::string_view name) {
    if (name.size() < 3) return false;
    for (std::size_t k = 0; k < 3; ++k) {
      if (upper_ascii(name[k]) != word[k]) return false;
    }
    return true;
  };
  for (int m = 1; m <= 12; ++m) {
    if (same_start(options::month_abbreviation(m)) || same_start(options::month_name(m))) return m;
  }
  return 0;
}

std::string deformat_date(const Picture& p, std::string_view text) {
  const std::vector<long> numbers = read_numbers(text);
  auto nth = [&numbers](std::size_t i) { return i < numbers.size() ? numbers[i] : 0L; };
  long month = 0, day = 0, year = 0;
  // A date with a part missing (say, a year not typed) is no date, not a day of 1900.
  std::size_t needed = 3;
  if (p.number == 3 || p.number == 4 || p.number == 7 || p.number == 8) needed = 2;
  if (p.number == 11 || p.number == 12) needed = 1;
  if (numbers.size() < needed) return "0";
  switch (p.number) {
    case 1:
    case 2:
      month = nth(0), day = nth(1), year = nth(2);
      break;
    case 3:
    case 4:
    case 7:
    case 8:
      month = read_month_name(text);
      day = nth(0), year = nth(1);
      break;
    case 5:
    case 6:
      day = nth(0), month = nth(1), year = nth(2);
      break;
    case 9:
    case 10:
      year = nth(0), month = nth(1), day = nth(2);
      break;
    case 11:
    case 12: {  // one packed number yyyymmdd or yymmdd
      const long n = nth(0);
      year = n / 10000, month = (n % 10000) / 100, day = n % 100;
      break;
    }
    default:
      return "0";
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999) return "0";
  if (year < 100) {
    year = typed_year(static_cast<int>(month), static_cast<int>(day), static_cast<int>(year));
  }
  const std::int32_t n =
      date_number(static_cast<int>(month), static_cast<int>(day), static_cast<int>(year));
  return n < 0 ? "0" : std::to_string(n);
}

std::string deformat_time(const Picture& p, std::string_view text) {
  const std::vector<long> numbers = read_numbers(text);
  auto nth = [&numbers](std::size_t i) { return i < numbers.size() ? numbers[i] : 0L; };
  long h = 0, m = 0, s = 0;
  switch (p.number) {
    case 2:
      h = nth(0) / 100, m = nth(0) % 100;
      break;
    case 3: {
      h = nth(0), m = nth(1);
      if (h == 0 && m == 0) return "0";
      const std::string_view pm = options::pm_text();
      const char pm_letter = upper_ascii(pm.empty() ? 'P' : pm[0]);
      bool afternoon = false;
      for (char c : text) afternoon = afternoon || upper_ascii(c) == pm_letter;
      if (afternoon && h != 12) h += 12;
      if (!afternoon && h == 12) h = 0;
      break;
    }
    case 4:
      h = nth(0), m = nth(1), s = nth(2);
      break;
    default:
      h = nth(0), m = nth(1);
      break;
  }
  if (p.number != 3 && h == 0 && m == 0 && s == 0) return "0";
  // Midnight is shown as hour 24; reading it back gives midnight again.
  if (h == 24 && m == 0 && s == 0) h = 0;
  if (h > 23 || m > 59 || s > 59) return "0";
  const std::int32_t n =
      time_number(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s), 0);
  return n < 0 ? "0" : std::to_string(n);
}

std::string deformat_pattern(const Picture& p, std::string_view text) {
  std::string digits;
  bool leading = true;
  for (int i = 0; i < p.length; ++i) {
    const PicturePosition& pos = p.positions[i];
    if (!pos.is_digit()) continue;
    const char c = i < static_cast<int>(text.size()) && is_digit(text[i]) ? text[i] : '0';
    if (leading && c == '0' && pos.blanks_leading_zero()) continue;
    leading = leading && c == '0';
    digits += c;
  }
  return digits.empty() ? "0" : digits;
}

std::string deformat_numeric(const Picture& p, std::string_view text) {
  bool negative = false;
  std::string integer, fraction;
  bool after_point = false;
  for (int i = 0; i < p.length && i < static_cast<int>(text.size()); ++i) {
    const PicturePosition& pos = p.positions[i];
    const char c = text[i];
    switch (pos.base()) {
      case position_code::kDigit:
        if (is_digit(c)) (after_point ? fraction : integer) += c;
        if (c == '-') negative = true;  // a minus placed in a blank digit position
        break;
      case position_code::kPoint:
        after_point = true;
        break;
      case position_code::kSign:
        if (c == '-' || c == '(') negative = true;
        break;
      default:
        break;
    }
  }
  strip_leading_zeros(integer);
  const std::size_t last = fraction.find_last_not_of('0');
  fraction.erase(last == std::string::npos ? 0 : last + 1);
  if (integer.empty()) integer = "0";
  std::string out = integer;
  if (!fraction.empty()) out += "." + fraction;
  if (negative && out != "0") out.insert(0, "-");
  return out;
}

}  // namespace

std::string format_value(const Picture& picture, const Value& shown) {
  if (picture.length == 0) return {};
  // A picture string into a picture of numbers is read back through its own picture here,
  // once, so that what follows converts plain values only and never comes back here.
  const bool pictured = shown.kind == Value::Kind::kString && shown.picture != nullptr &&
                        picture.kind() != PictureKind::kText;
  const Value value = pictured ? Value::of_text(deformat_text(*shown.picture, shown.text)) : shown;
  switch (picture.kind()) {
    case PictureKind::kText:
      return format_text(picture, value);
    case PictureKind::kPattern:
      return format_pattern(picture, value);
    case PictureKind::kDate:
      return format_date(picture, value);
    case PictureKind::kTime:
      return format_time(picture, value);
    case PictureKind::kNumeric:
      return format_numeric(picture, value);
    case PictureKind::kScientific:
      return format_scientific(picture, value);
  }
  return std::string(picture.length, ' ');  // an unknown kind shows blanks
}

std::string deformat_plain_text(std::string_view text) {
  std::string mantissa, exponent_digits;
  char exponent_sign = 0;
  bool negative = false, point = false, in_exponent = false, any_digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_exponent) {
      if (is_digit(c)) exponent_digits += c;
    } else if (is_digit(c)) {
      any_digit = true;
      mantissa += c;
    } else if (c == '-' && mantissa.empty()) {
      negative = true;
    } else if (c == '.' && !point) {
      point = true;
      mantissa += c;
    } else if ((c == 'e' || c == 'E') && any_digit) {
      in_exponent = true;
      // The exponent keeps its own sign.
      if (i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == '+')) {
        exponent_sign = text[++i];
      }
    }
  }
  if (!any_digit) return "0";
  const auto nz = mantissa.find_first_not_of('0');
  mantissa.erase(0, nz == std::string::npos ? mantissa.size() : nz);
  if (mantissa.empty() || mantissa == ".") return "0";
  std::string out = negative ? "-" + mantissa : mantissa;
  if (!exponent_digits.empty()) {
    out += 'E';
    if (exponent_sign == '-') out += '-';
    out += exponent_digits;
  }
  return out;
}

std::string deformat_text(const Picture& picture, std::string_view text) {
  switch (picture.kind()) {
    case PictureKind::kPattern:
      return deformat_pattern(picture, text);
    case PictureKind::kDate:
      return deformat_date(picture, text);
    case PictureKind::kTime:
      return deformat_time(picture, text);
    case PictureKind::kNumeric:
      return deformat_numeric(picture, text);
    case PictureKind::kScientific:
      return real_to_text(read_decimal_text(text));
    case PictureKind::kText:
      break;
  }
  return deformat_plain_text(text);
}

}  // namespace guild
