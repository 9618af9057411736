// Storage types and the conversion model: load, assign, compare, arithmetic and clear.
//
// Every conversion goes through three working kinds (integer, real, string). Numbers read
// from text follow one scanner (read_decimal_text) and numbers written as text one printer
// (real_to_text), both independent of the C locale, so stored bytes never depend on the
// environment the program runs in.
#include "runtime/values.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "runtime/options.h"
#include "runtime/picture.h"

namespace guild {
namespace {

constexpr std::size_t kMaxText = 255;
// Text read as a number: only its first 32 characters count.
constexpr std::size_t kNumberTextLimit = 32;

bool g_fatal_float = false;
void (*g_float_hook)() = nullptr;

// Fields are stored low byte first and read byte by byte, so the layout does not depend on the
// machine and a field may start at any address.
std::int16_t read_i16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
std::int32_t read_i32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
void write_i16(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}
void write_i32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
double read_real(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  return std::bit_cast<double>(bits);
}
void write_real(std::uint8_t* p, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Copies text into a blank-padded field of `size` bytes.
void store_text(const Var& d, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), d.size);
  if (n > 0) std::memcpy(d.data, text.data(), n);
  if (n < d.size) std::memset(d.data + n, ' ', d.size - n);
}

// SHORT rule: the low 15 bits, bit 15 from the sign of the source.
std::int16_t short_rule(std::int32_t v) {
  // 40000 is 0x9C40, so it becomes 0x1C40 = 7232; -40000 becomes -7232. The sign of the source
  // survives, unlike with plain truncation to 16 bits.
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>((u & 0x7FFFu) | (v < 0 ? 0x8000u : 0u)));
}

// REAL to LONG: truncation toward zero; out of range saturates, NaN gives 0.
std::int32_t real_to_long(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);  // truncates toward zero
}

// REAL to SHORT: through a 32-bit integer; a value whose low 16 bits are all 0 gives 0.
std::int16_t real_to_short(double v) {
  const std::int32_t l = real_to_long(v);
  // -65536 has low bits 0 and a minus sign; short_rule() alone would turn it into -32768.
  if ((static_cast<std::uint32_t>(l) & 0xFFFFu) == 0) return 0;
  return short_rule(l);
}

// The first 32 characters without their leading and trailing blanks.
std::string_view trim_number_text(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kNumberTextLimit));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// STRING to LONG: cut at the first ".", then sign and digits; saturates beyond 32 bits.
std::int32_t string_to_long(std::string_view text) {
  text = trim_number_text(text);
  // The fraction is dropped, not rounded, and an exponent is not read: "12.9" gives 12 and "1E3"
  // gives 1.
  if (const auto dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    // Held at 2147483648 on each digit, so the sum cannot overflow however long the number is.
    // That limit fits only with a minus sign, hence the second clamp below for positive numbers.
    magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
  }
  const std::int64_t v = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  return static_cast<std::int32_t>(v);
}

// The text a string value stands for as a number: a picture string is read back first.
std::string numeric_text(const Value& v) {
  if (v.picture != nullptr) return deformat_text(*v.picture, v.text);
  return v.text;
}

// Differs from narrowing to_long(): a REAL goes through real_to_short() with its zero rule, and
// the string "40000" arrives as 7232.
std::int16_t to_short(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kInteger:
      return short_rule(v.integer);
    case Value::Kind::kReal:
      return real_to_short(v.real);
    case Value::Kind::kString:
      return short_rule(string_to_long(numeric_text(v)));
  }
  return 0;
}

// When the hook returns, or none is called, the failed operation yields 0 and the program goes on.
double float_error() {
  if (g_fatal_float && g_float_hook != nullptr) g_float_hook();
  return 0.0;
}

// Takes the operands to tell an overflow from an infinity that was passed in: finite operands with
// an infinite result are an error, while an infinite operand may carry through. NaN is an error
// whatever the operands were.
double checked(double r, double a, double b) {
  if (std::isnan(r)) return float_error();
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) return float_error();
  return r;
}

// Compares by weight when options are loaded, otherwise by unsigned byte value. When the common
// part is equal, the first character of the longer rest that is not a blank decides, without
// weights: "AB" equals "AB  ", is less than "ABC", and is greater than "AB" followed by a tab.
int compare_strings(std::string_view a, std::string_view b) {
  const std::size_t m = std::min(a.size(), b.size());
  const bool weighted = options::loaded();
  for (std::size_t i = 0; i < m; ++i) {
    const auto ca = static_cast<std::uint8_t>(a[i]);
    const auto cb = static_cast<std::uint8_t>(b[i]);
    const int wa = weighted ? options::weight(ca) : ca;
    const int wb = weighted ? options::weight(cb) : cb;
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  const std::string_view rest = a.size() > b.size() ? a.substr(m) : b.substr(m);
  const int longer = a.size() > b.size() ? 1 : -1;
  for (const char ch : rest) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c == ' ') continue;
    return c > 0x20 ? longer : -longer;
  }
  return 0;
}

// Compares instead of subtracting, so far-apart integers cannot overflow. A NaN on either side
// gives 0, as if equal.
template <typename T>
int sign_of_difference(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string fill_text(int direction) {
  const char c = direction == 0 ? ' ' : (direction < 0 ? '\0' : '\xFF');
  return std::string(kMaxText, c);
}

void clear_one(const Var& t, int direction, std::ptrdiff_t shift);

// Clears one element; `shift` is how far this element lies from the storage its members'
// pointers name (non-zero inside the later elements of a dimensioned group).
void clear_element(const Var& t, int direction, std::ptrdiff_t shift) {
  // Direction 0 writes the empty value, a negative one the low end and a positive one the high end
  // of the type. The integer ends are symmetric, such as -32767 and 32767, and leave -32768
  // unused.
  switch (t.type) {
    case Type::kByte:
      t.data[0] = direction > 0 ? 0xFF : 0;
      break;
    case Type::kShort:
      write_i16(t.data, direction == 0 ? 0 : (direction < 0 ? -32767 : 32767));
      break;
    case Type::kLong:
      write_i32(t.data, direction == 0 ? 0 : (direction < 0 ? -2147483647 : 2147483647));
      break;
    case Type::kReal:
      write_real(t.data, direction == 0 ? 0.0 : (direction < 0 ? -highest_real() : highest_real()));
      break;
    case Type::kDecimal:
      std::memset(t.data, direction == 0 ? 0x00 : 0x99, t.size);
      if (direction != 0 && t.size > 0) {
        // The top half-byte holds the sign, not a digit, so the 9 put there by the fill is
        // replaced while the first digit beside it stays.
        t.data[0] = static_cast<std::uint8_t>((t.data[0] & 0x0F) | (direction < 0 ? 0x80 : 0x00));
      }
      break;
    case Type::kString:
    case Type::kPicture:
      assign(t, Value::of_text(fill_text(direction)));
      break;
    case Type::kGroup:
      if (t.members == nullptr || t.member_count == 0) {
        // Without a member list the types inside are unknown, so the group is treated as plain
        // text, blank for direction 0.
        clear_bytes(t.data, t.size, direction);
      } else {
        for (std::uint16_t i = 0; i < t.member_count; ++i) {
          clear_one(t.members[i], direction, shift);
        }
      }
      break;
  }
}

void clear_one(const Var& t, int direction, std::ptrdiff_t shift) {
  if (t.data == nullptr) return;
  const int count = std::max<int>(1, t.elements);
  for (int e = 0; e < count; ++e) {
    // Offsets add up through nested dimensions: in the third element of a 20-byte group the shift
    // is 40, and the second element of a 4-byte member there lies 44 bytes past the member's own
    // pointer.
    const std::ptrdiff_t element_shift = shift + static_cast<std::ptrdiff_t>(e) * t.size;
    Var element = t;
    element.data = t.data + element_shift;
    element.elements = 1;
    clear_element(element, direction, element_shift);
  }
}

}  // namespace

// Counts from 1 and clamps: with 5 elements, index 0 gives the first and index 9 the fifth. The
// result shares the storage and describes a single element.
Var Var::element(int index) const {
  const int count = std::max<int>(1, elements);
  index = std::clamp(index, 1, count);
  Var e = *this;
  e.data = data == nullptr ? nullptr : data + static_cast<std::size_t>(index - 1) * size;
  e.elements = 1;
  return e;
}

Value Value::of_text(std::string_view s) {
  Value v;
  v.kind = Kind::kString;
  v.text = std::string(s.substr(0, std::min(s.size(), kMaxText)));
  return v;
}

// Needs storage behind the Var; unlike assign() it reads without testing the pointer. The value
// holds its own copy of text but only borrows the picture, which must outlive it.
Value load(const Var& var) {
  const std::uint8_t* p = var.data;
  switch (var.type) {
    case Type::kByte:
      return Value::of_short(p[0]);
    case Type::kShort:
      return Value::of_short(read_i16(p));
    case Type::kLong:
      return Value::of(read_i32(p));
    case Type::kReal:
      return Value::of_real(read_real(p));
    case Type::kDecimal:
      return Value::of_real(decimal_to_real(p, var.digits, var.places));
    case Type::kString:
    case Type::kPicture:
    case Type::kGroup: {
      Value v;
      v.kind = Value::Kind::kString;
      // A group keeps all its bytes so that record-sized groups copy whole.
      const std::size_t n =
          var.type == Type::kGroup ? var.size : std::min<std::size_t>(var.size, kMaxText);
      v.text.assign(reinterpret_cast<const char*>(p), n);
      if (var.type == Type::kPicture) v.picture = var.picture;
      return v;
    }
  }
  return {};
}

std::string to_text(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kInteger:
      return std::to_string(value.integer);
    case Value::Kind::kReal:
      return real_to_text(value.real);
    case Value::Kind::kString:
      return value.text;
  }
  return {};
}

double to_real(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kInteger:
      return value.integer;
    case Value::Kind::kReal:
      return value.real;
    case Value::Kind::kString:
      return read_decimal_text(trim_number_text(numeric_text(value)));
  }
  return 0.0;
}

std::int32_t to_long(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kInteger:
      return value.integer;
    case Value::Kind::kReal:
      return real_to_long(value.real);
    case Value::Kind::kString:
      return string_to_long(numeric_text(value));
  }
  return 0;
}

// Converts by the destination's type; a null destination is ignored. A picture field formats the
// value unless the source already carries the same picture; text from another picture that is not
// a text picture is read back first, so that it is not formatted twice.
void assign(const Var& d, const Value& s) {
  if (d.data == nullptr) return;
  switch (d.type) {
    case Type::kByte:
      // Keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
      d.data[0] = static_cast<std::uint8_t>(to_long(s) & 0xFF);
      return;
    case Type::kShort:
      write_i16(d.data, to_short(s));
      return;
    case Type::kLong:
      write_i32(d.data, to_long(s));
      return;
    case Type::kReal:
      write_real(d.data, to_real(s));
      return;
    case Type::kDecimal:
      real_to_decimal(to_real(s), d.data, d.digits, d.places);
      return;
    case Type::kString:
    case Type::kGroup:
      // A picture string's formatted text goes into a string as it stands.
      store_text(d, to_text(s));
      return;
    case Type::kPicture: {
      if (d.picture == nullptr) {
        store_text(d, to_text(s));
        return;
      }
      if (s.kind == Value::Kind::kString && s.picture != nullptr) {
        // The same picture: the text is already in its form.
        if (s.picture == d.picture) {
          store_text(d, s.text);
          return;
        }
        // A text picture's text is a plain string; any other is read back to its value.
        const bool as_text = s.picture->kind() == PictureKind::kText;
        const Value plain =
            as_text ? Value::of_text(s.text) : Value::of_text(deformat_text(*s.picture, s.text));
        store_text(d, format_value(*d.picture, plain));
        return;
      }
      store_text(d, format_value(*d.picture, s));
      return;
    }
  }
}

void assign(const Var& destination, const Var& source) {
  // load() copies first, so source and destination may overlap.
  assign(destination, load(source));
}

// The kinds choose the rule: two strings compare by character, so "10" is below "9" without
// weights, but as soon as one side is a number both are compared as reals, and "10" is above 9. A
// picture string beside another string is compared as formatted, not by its value.
int compare(const Value& l, const Value& r) {
  using K = Value::Kind;
  if (l.kind == K::kInteger && r.kind == K::kInteger) {
    if (l.is_long || r.is_long) return sign_of_difference(l.integer, r.integer);
    // Without a LONG on either side both are cut to SHORT first, so 40000 equals 7232.
    return sign_of_difference(short_rule(l.integer), short_rule(r.integer));
  }
  if (l.kind == K::kString && r.kind == K::kString) return compare_strings(l.text, r.text);
  return sign_of_difference(to_real(l), to_real(r));
}

// Both ends belong to the range, and strings are read as numbers; a low end above the high one
// makes it empty.
bool inrange(const Value& value, const Value& low, const Value& high) {
  const double v = to_real(value);
  return to_real(low) <= v && v <= to_real(high);
}

bool is_true(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kInteger:
      return value.integer != 0;
    case Value::Kind::kReal:
      return value.real != 0.0;
    case Value::Kind::kString:
      // Text counts as true when it holds anything but blanks, so "0" is true and an empty string
      // false.
      return value.text.find_first_not_of(' ') != std::string::npos;
  }
  return false;
}

namespace {

// Integers add in their own width and wrap; the other types are worked out as reals and converted
// back on storing, so the string "5" plus 1 becomes "6".
void add_signed(const Var& d, const Value& operand, bool subtract_it) {
  if (d.data == nullptr) return;
  switch (d.type) {
    case Type::kLong: {
      // Unsigned, because signed overflow is undefined in C++: 2147483647 plus 1 wraps to
      // -2147483648.
      const auto a = static_cast<std::uint32_t>(read_i32(d.data));
      const auto b = static_cast<std::uint32_t>(to_long(operand));
      write_i32(d.data, static_cast<std::int32_t>(subtract_it ? a - b : a + b));
      return;
    }
    case Type::kShort:
    case Type::kByte: {
      const auto a =
          static_cast<std::uint16_t>(d.type == Type::kByte ? d.data[0] : read_i16(d.data));
      const auto b = static_cast<std::uint16_t>(to_short(operand));
      // A BYTE uses the same 16-bit sum and loses its upper half in assign(): 250 plus 10 is
      // stored as 4, and 0 minus 1 as 255.
      const auto sum =
          static_cast<std::int16_t>(static_cast<std::uint16_t>(subtract_it ? a - b : a + b));
      assign(d, Value::of_short(sum));
      return;
    }
    default: {
      const double a = to_real(load(d));
      const double b = to_real(operand);
      assign(d, Value::of_real(subtract_it ? real_subtract(a, b) : real_add(a, b)));
      return;
    }
  }
}

}  // namespace

void add(const Var& destination, const Value& operand) {
  add_signed(destination, operand, false);
}
void subtract(const Var& destination, const Value& operand) {
  add_signed(destination, operand, true);
}
void increment(const Var& destination) {
  add_signed(destination, Value::of(1), false);
}
void decrement(const Var& destination) {
  add_signed(destination, Value::of(1), true);
}

std::string concatenate(std::string_view left, std::string_view right) {
  std::string out(left.substr(0, std::min(left.size(), kMaxText)));
  // What does not fit is cut from the right part: 250 and 10 characters keep 5 of the second.
  const std::size_t room = kMaxText - out.size();
  out.append(right.substr(0, std::min(right.size(), room)));
  return out;
}

// Scans the longest prefix that forms a number, then gives just that part to std::from_chars:
// "12.5E3xyz" reads as 12500. Text without digits gives 0, too large a number gives the largest
// double with its sign, and too small a one gives 0.
double read_decimal_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // std::from_chars accepts no plus sign, so the sign is left out and put back at the end.
  const std::size_t start = i;
  // Decimal magnitude of the first significant digit, for telling overflow from underflow.
  long long magnitude = 0;
  bool significant = false;
  long long leading_fraction_zeros = 0;
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
      if (!significant) {
        if (text[i] == '0') {
          ++leading_fraction_zeros;
        } else {
          significant = true;
          // For 0.005 this is -2; for 123 the loop above has counted 3.
          magnitude = -leading_fraction_zeros;
        }
      }
    }
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exp_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp_negative = text[j++] == '-';
    // An E without digits is no exponent: "5E" reads as 5.
    if (j < text.size() && is_digit(text[j])) {
      for (; j < text.size() && is_digit(text[j]); ++j) {
        exponent = std::min<long long>(exponent * 10 + (text[j] - '0'), 1'000'000'000);
      }
      if (exp_negative) exponent = -exponent;
      end = j;
    }
  }
  if (!significant) return 0.0;
  double v = 0.0;
  const char* first = text.data() + start;
  const char* last = text.data() + end;
  const auto result = std::from_chars(first, last, v, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // std::from_chars reports both directions by the same error code: 1E400 gives 1 + 400, above
    // 0, so the largest double; 1E-400 gives -399, so 0.
    v = magnitude + exponent > 0 ? std::numeric_limits<double>::max() : 0.0;
  } else if (result.ec != std::errc() || std::isinf(v)) {
    v = std::isinf(v) ? std::numeric_limits<double>::max() : 0.0;
  }
  if (v == 0.0) return 0.0;
  return negative ? -v : v;
}

std::string real_to_text(double value) {
  if (value == 0.0) return "0";  // also for a negative zero
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Fourteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3; large numbers
  // turn to an exponent, 1E14 printing as 1e+14.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 14);
  return std::string(buffer, result.ptr);
}

// Half-bytes are numbered from the top of byte 0: number 0 holds the sign in its highest bit, then
// come the digits and the places. With 3 digits and 2 places the bytes 81 23 45 (hex) read as
// -123.45.
double decimal_to_real(const std::uint8_t* bytes, int digits, int places) {
  const auto nibble = [bytes](int k) -> int {
    const std::uint8_t b = bytes[k / 2];
    return (k % 2 == 0) ? (b >> 4) : (b & 0x0F);
  };
  std::string text;
  if (bytes[0] & 0x80) text.push_back('-');
  // A damaged nibble (A..F) becomes a non-digit, where reading stops.
  for (int j = 0; j < digits; ++j) text.push_back(static_cast<char>('0' + nibble(1 + j)));
  bool any_decimal = false;
  for (int j = 0; j < places; ++j) any_decimal = any_decimal || nibble(1 + digits + j) != 0;
  if (places > 0 && any_decimal) {
    text.push_back('.');
    for (int j = 0; j < places; ++j) {
      text.push_back(static_cast<char>('0' + nibble(1 + digits + j)));
    }
  }
  const double v = read_decimal_text(text);
  return v == 0.0 ? 0.0 : v;
}

// The reverse of decimal_to_real(): -123.456 with 3 digits and 2 places is rounded to 123.46 and
// stored as the bytes 81 23 46 (hex). NaN leaves the field all zero, which reads back as 0.
void real_to_decimal(double value, std::uint8_t* bytes, int digits, int places) {
  // One half-byte for the sign plus one for each digit, rounded up to whole bytes; the caller's
  // buffer must hold that many.
  const int size = (digits + places + 2) / 2;
  std::memset(bytes, 0, static_cast<std::size_t>(size));
  if (std::isnan(value)) return;
  const bool negative = std::signbit(value);
  std::string int_digits;
  std::string dec_digits;
  bool overflow = std::isinf(value);
  if (!overflow) {
    // The fixed-point text of |value| rounded to `places`, as the zero-filled, always-signed
    // form would print it.
    char buffer[360 + 256];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, places);
    const std::string_view text(buffer, result.ec == std::errc() ? result.ptr - buffer : 0);
    const std::size_t dot = text.find('.');
    // Leading zeros go, so that the length test counts only digits that need room.
    std::string_view ip = text.substr(0, dot);
    while (!ip.empty() && ip.front() == '0') ip.remove_prefix(1);
    int_digits = std::string(ip);
    if (dot != std::string_view::npos) dec_digits = std::string(text.substr(dot + 1));
    // Tested after rounding, which can add a digit: 999.999 with 3 digits and 2 places becomes
    // 1000.00 and is stored as 999.99.
    overflow = result.ec != std::errc() || int_digits.size() > static_cast<std::size_t>(digits);
  }
  if (overflow) {
    // The largest number the field holds, with the value's sign.
    int_digits.assign(static_cast<std::size_t>(digits), '9');
    dec_digits.assign(static_cast<std::size_t>(places), '9');
  }
  dec_digits.resize(static_cast<std::size_t>(places), '0');
  const std::string all = std::string(static_cast<std::size_t>(digits) - int_digits.size(), '0') +
                          int_digits + dec_digits;
  bytes[0] = negative ? 0x80 : 0x00;
  for (std::size_t j = 0; j < all.size(); ++j) {
    const std::size_t k = j + 1;
    const auto d = static_cast<std::uint8_t>(all[j] - '0');
    if (k % 2 == 0) {
      bytes[k / 2] = static_cast<std::uint8_t>(bytes[k / 2] | (d << 4));
    } else {
      bytes[k / 2] = static_cast<std::uint8_t>(bytes[k / 2] | d);
    }
  }
}

void clear(const Var& target, int direction) {
  clear_one(target, direction, 0);
}

void clear_bytes(std::uint8_t* bytes, std::size_t size, int direction) {
  if (bytes == nullptr) return;
  std::memset(bytes, direction == 0 ? ' ' : (direction < 0 ? 0x00 : 0xFF), size);
}

double highest_real() {
  // Finite and just below the largest double; clear() uses it with either sign as the end of the
  // REAL range.
  return std::bit_cast<double>(std::uint64_t{0x7FEFFFFFFFFFFFB0});
}

void set_fatal_float_errors(bool on) {
  g_fatal_float = on;
}
bool fatal_float_errors() {
  return g_fatal_float;
}
void set_float_error_hook(void (*hook)()) {
  g_float_hook = hook;
}

double real_add(double a, double b) {
  return checked(a + b, a, b);
}
double real_subtract(double a, double b) {
  return checked(a - b, a, b);
}
double real_multiply(double a, double b) {
  return checked(a * b, a, b);
}
double real_divide(double a, double b) {
  // Caught before dividing, 0 / 0 included, so 5 / 0 yields 0 when the hook is not called.
  if (b == 0.0) return float_error();
  return checked(a / b, a, b);
}

std::string deformat(std::string_view text, const Picture* picture) {
  if (picture != nullptr) return deformat_text(*picture, text);
  return deformat_plain_text(text);
}

std::string deformat(const Value& value) {
  // A number has no picture, so it is printed first and read back as plain text.
  if (value.kind != Value::Kind::kString) return deformat_plain_text(to_text(value));
  return deformat(value.text, value.picture);
}

}  // namespace guild
