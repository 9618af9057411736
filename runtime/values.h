// Storage types, working values and the one conversion model (assign, compare, arithmetic,
// clear, string functions, standard date and time numbers).
//
// A Var is a typed view on storage bytes (a record field, a memory variable, a screen
// field); a Value is the working value of an expression: integer (LONG), real or string.
// Storage bytes are exactly those of the data files: little-endian integers, IEEE doubles,
// packed DECIMAL, blank-padded STRING.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace guild {

struct Picture;  // a compiled picture (runtime/picture.h)

enum class Type : std::uint8_t { kByte, kShort, kLong, kReal, kDecimal, kString, kPicture, kGroup };

struct Var {
  Type type = Type::kString;
  std::uint8_t* data = nullptr;
  std::uint16_t size = 0;            // bytes of storage
  std::uint8_t digits = 0;           // DECIMAL(i,p): i, digits before the point
  std::uint8_t places = 0;           // DECIMAL(i,p): p, digits after the point
  const Picture* picture = nullptr;  // kPicture: the picture its text is formatted with
  const Var* members = nullptr;      // kGroup: its fields laid end to end (nested groups allowed)
  std::uint16_t member_count = 0;
  std::uint16_t elements = 1;  // dimensioned variable: consecutive elements of `size` bytes

  static Var byte(std::uint8_t* p) { return {Type::kByte, p, 1}; }
  static Var short_(std::uint8_t* p) { return {Type::kShort, p, 2}; }
  static Var long_(std::uint8_t* p) { return {Type::kLong, p, 4}; }
  static Var real(std::uint8_t* p) { return {Type::kReal, p, 8}; }
  static Var decimal(std::uint8_t* p, int i, int places) {
    return {Type::kDecimal, p, static_cast<std::uint16_t>((i + places + 2) / 2),
            static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(places)};
  }
  static Var string(std::uint8_t* p, int n) {
    return {Type::kString, p, static_cast<std::uint16_t>(n)};
  }
  // 1-based element of a dimensioned variable; an index outside 1..elements is taken as the
  // nearest element, so nothing outside the variable is ever reached.
  Var element(int index) const;
};

// The working value of an expression.
struct Value {
  enum class Kind : std::uint8_t { kInteger, kReal, kString };
  Kind kind = Kind::kInteger;
  std::int32_t integer = 0;
  double real = 0.0;
  std::string text;  // at most 255 characters
  // For a string read from a picture string: the picture it is read back through when the
  // value goes into a number.
  const Picture* picture = nullptr;
  // Integer operands remember whether they came from a LONG (for compare's LONG/SHORT rule).
  bool is_long = true;

  static Value of(std::int32_t v) { return {Kind::kInteger, v}; }
  static Value of_short(std::int32_t v) {
    Value x{Kind::kInteger, v};
    x.is_long = false;
    return x;
  }
  static Value of_real(double v) { return {Kind::kReal, 0, v}; }
  static Value of_text(std::string_view s);
};

// The value held by a variable (a picture string gives its text with the picture attached;
// a GROUP all its bytes). A dimensioned variable is read and written through the element
// the Var designates (its first, unless taken with element()).
Value load(const Var& var);
// Converts and stores, following the conversion table. A picture string goes into a number
// read back through its picture, into a STRING or GROUP as its formatted text, and into
// another picture string as its value (a text picture: as its text). A REAL beyond the LONG
// range saturates at the nearest LONG; NaN gives 0.
void assign(const Var& destination, const Value& source);
void assign(const Var& destination, const Var& source);

// -1, 0 or 1.
int compare(const Value& left, const Value& right);
bool inrange(const Value& value, const Value& low, const Value& high);
bool is_true(const Value& value);

// Arithmetic of the destination's kind (LONG 32-bit wrapping, SHORT and BYTE 16-bit, others REAL).
void add(const Var& destination, const Value& operand);
void subtract(const Var& destination, const Value& operand);
void increment(const Var& destination);
void decrement(const Var& destination);

std::string concatenate(std::string_view left, std::string_view right);

// Conversions that other layers share.
std::string to_text(const Value& value);          // number to STRING rules
double to_real(const Value& value);               // the REAL a value stands for
std::int32_t to_long(const Value& value);         // the LONG a value stands for
double read_decimal_text(std::string_view text);  // the decimal-text reading rule
std::string real_to_text(double value);           // shortest form, at most 14 digits
double decimal_to_real(const std::uint8_t* bytes, int digits, int places);
// A value whose integer part needs more than `digits` digits stores the largest number the
// field holds (all nines) with the value's sign; NaN stores zero.
void real_to_decimal(double value, std::uint8_t* bytes, int digits, int places);

// Standard date number: 4 = 1 Jan 1801 .. 109211 = 31 Dec 2099; -1 for an invalid date.
std::int32_t date_number(int month, int day, int year);
// The century of a two-digit year typed by the operator: the latest year with those two
// digits whose month and day are not after today, since every date the roster takes (the
// date joined, the locator over it) is a day gone by. With today 2 January 2027, 01/02/27 is
// 2027, 01/03/27 is 1927, 06/01/05 is 2005 and 06/01/75 is 1975. Other years are returned
// unchanged. date_number itself keeps reading a year below 100 as 19xx, as callers rely on.
int typed_year(int month, int day, int year);
struct DateParts {
  int month = 0, day = 0, year = 0;
};
// -1 (and all parts 0) for a number outside 4..109211, else 0.
int date_parts(std::int32_t number, DateParts& parts);
std::int32_t today();  // the host's local date

// Standard time number: hundredths since midnight plus one (1..8640000); -1 when invalid.
std::int32_t time_number(int hours, int minutes, int seconds, int hundredths);
struct TimeParts {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
int time_parts(std::int32_t number, TimeParts& parts);
std::int32_t clock_time();  // the host's local time of day

// clear: direction 0 blank, < 0 lowest, > 0 highest.
void clear(const Var& target, int direction = 0);

std::string sub(std::string_view text, int start, int length = 1);
std::string center(std::string_view text, int width = -1);
std::string clip(std::string_view text);
// Without a picture: a leading minus, one point, the digits and an exponent are kept, leading
// zeros dropped; no digit gives "0".
std::string deformat(std::string_view text, const Picture* picture);
std::string chr(std::int32_t number);

// deformat() with the operand's own picture (value.picture); a value without one is read by
// the no-picture rule.
std::string deformat(const Value& value);

// Clears raw bytes (a memo): every byte blank, 00h or FFh.
void clear_bytes(std::uint8_t* bytes, std::size_t size, int direction);

// The largest REAL that clear() stores (bits 7FEFFFFFFFFFFFB0h).
double highest_real();

// Floating-point errors. Off (the default): a division by zero, an overflow or an invalid
// operation gives 0.0. On: the hook runs (the run-time installs one that halts with error
// 26); should it return, the result is 0.0 as well.
void set_fatal_float_errors(bool on);
bool fatal_float_errors();
void set_float_error_hook(void (*hook)());
// REAL arithmetic with that check; the expression evaluator and add/subtract use these.
double real_add(double a, double b);
double real_subtract(double a, double b);
double real_multiply(double a, double b);
double real_divide(double a, double b);

}  // namespace guild
