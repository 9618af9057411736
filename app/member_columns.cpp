#include "app/member_columns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "app/file_declarations.h"
#include "app/member_form_checks.h"
#include "app/pictures.h"
#include "runtime/host/cp437.h"
#include "runtime/host/text_wrap.h"
#include "runtime/picture.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

enum class Kind { kText, kPhone, kDate, kBirthday, kMemo };

struct Column {
  std::string_view header;
  std::string_view field;  // the field's name without its prefix
  Kind kind;
  Var (*var)();
};

const Column kColumns[kMemberColumnCount] = {
    {"Last name", "LAST", Kind::kText, &GLD_LAST},
    {"First name", "FIRST", Kind::kText, &GLD_FIRST},
    {"Middle initial", "M", Kind::kText, &GLD_M},
    {"Club", "CLUB", Kind::kText, &GLD_CLUB},
    {"Office held", "POSITION", Kind::kText, &GLD_POSITION},
    {"Street", "ADDRESS1", Kind::kText, &GLD_ADDRESS1},
    {"City", "CITY", Kind::kText, &GLD_CITY},
    {"State", "STATE", Kind::kText, &GLD_STATE},
    {"ZIP code", "ZIP", Kind::kText, &GLD_ZIP},
    {"Home phone", "HOMEPHON", Kind::kPhone, &GLD_HOMEPHON},
    {"Work phone", "WORKPHON", Kind::kPhone, &GLD_WORKPHON},
    {"Date joined", "HIRED", Kind::kDate, &GLD_HIRED},
    {"Birthday", "BIRTH", Kind::kBirthday, &GLD_BIRTH},
    {"Spouse", "SPOUSE", Kind::kText, &GLD_SPOUSE},
    {"Memo", "MEMO", Kind::kMemo, &GLD_MEMO},
};

// Lower case without blanks, "_" and "-": "ZIP code", "zip_code" and "ZIPCODE" are one name.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '_' || c == '-' || c == '\t') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string stored_text(const Var& var) {
  const std::string bytes(reinterpret_cast<const char*>(var.data), var.size);
  // A zero byte (left by another program) shows as a blank: clipped as one.
  return clip(host::cp437_text_to_utf8(bytes));
}

// A whole number as plain digits with its sign.
std::string number_text(double n) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", n);
  return text;
}

// A stored number that no date (or month and day) gives, left by another program: "#" and
// the number, which nobody types for a date by mistake, so the import takes it back as it is.
std::string raw_number_text(long n) {
  return "#" + number_text(static_cast<double>(n));
}

std::string phone_text(const Var& var) {
  const Value v = load(var);
  if (to_real(v) == 0.0) return "";
  // A number the form would refuse (eleven digits, a sign) keeps every digit and its sign
  // rather than the picture's ten.
  if (!telephone_acceptable(v)) return number_text(to_real(v));
  return format_value(pictures::kTelephone, v);
}

std::string date_text(const Var& var) {
  DateParts parts;
  const long n = to_long(load(var));
  if (n == 0) return "";
  if (date_parts(static_cast<std::int32_t>(n), parts) != 0) return raw_number_text(n);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  return text;
}

std::string birthday_text(const Var& var) {
  const long n = to_long(load(var));
  if (n == 0) return "";
  if (!birthday_acceptable(Value::of(n))) return raw_number_text(n);
  char text[16];
  std::snprintf(text, sizeof text, "%02ld-%02ld", n / 100, n % 100);
  return text;
}

std::string memo_text() {
  const Var lines = GLD_MEMO_LINES();
  std::string out;
  std::size_t kept = 0;  // the length up to the last line that is not empty
  for (int i = 1; i <= kMemoLines; ++i) {
    if (i > 1) out += '\n';
    out += stored_text(lines.element(i));
    // An empty line leaves the text ending in a line feed, so kept does not move. Lines "A", "",
    // "B" and three empty ones keep 4 characters: the gap before "B" stays and the trailing line
    // feeds go.
    if (!clip(out).empty() && out.back() != '\n') kept = out.size();
  }
  out.resize(kept);
  return out;
}

// ----- reading texts back --------------------------------------------------------------

std::string too_long(const Column& c, std::size_t width) {
  return std::string(c.header) + " is longer than " + std::to_string(width) +
         (width == 1 ? " character" : " characters");
}

// The text as stored bytes, or the reason it cannot be stored.
bool to_stored(const Column& c, const std::string& text, std::string& bytes, std::string& why) {
  char32_t refused = 0;
  if (host::utf8_to_cp437_text(text, bytes, refused)) return true;
  if (refused == 0xFFFD) {
    why = std::string(c.header) + " is not UTF-8 text";
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refused));
    std::string shown;
    host::append_utf8(shown, refused);
    // A refused code below 0x20 is named by its number alone, in the form U+0007.
    why = std::string(c.header) + " holds a character the roster cannot store (" +
          (refused >= 0x20 ? shown + " " : std::string()) + code + ")";
  }
  return false;
}

std::string set_text(const Column& c, const std::string& text) {
  std::string bytes;
  std::string why;
  if (!to_stored(c, text, bytes, why)) return why;
  // Leading blanks are kept (the form would remove them): what an export wrote of a member
  // another program stored comes back as it was.
  bytes = clip(bytes);
  const Var var = c.var();
  if (bytes.size() > var.size) return too_long(c, var.size);
  std::memset(var.data, ' ', var.size);
  std::memcpy(var.data, bytes.data(), bytes.size());
  return "";
}

// A whole number of at most `digits` digits, with an optional leading minus.
std::optional<double> plain_number(const std::string& text, std::size_t digits) {
  const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= first || text.size() - first > digits) return std::nullopt;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return std::stod(text);
}

// "#" and a plain number of at most `digits` digits (what raw_number_text writes).
std::optional<double> raw_number(const std::string& text, std::size_t digits) {
  if (text.size() < 2 || text[0] != '#') return std::nullopt;
  return plain_number(text.substr(1), digits);
}

// The file holds eleven digits and a sign: what the export writes of a number the form
// would refuse comes back as it was.
constexpr std::size_t kPhoneDigits = 11;

std::string set_phone(const Column& c, const std::string& text) {
  // Plain digits (with a sign) as the export writes a number the form would refuse; any
  // other writing is the form's, of at most ten digits.
  if (const std::optional<double> n = plain_number(text, kPhoneDigits)) {
    assign(c.var(), Value::of_real(*n));
    return "";
  }
  if (!text.empty() && text[0] == '-') {
    return std::string(c.header) + " \"" + text + "\" is not a telephone number";
  }
  std::string digits;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    } else if (ch != '(' && ch != ')' && ch != '-' && ch != ' ' && ch != '.') {
      return std::string(c.header) + " \"" + text + "\" is not a telephone number";
    }
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  const Value v = Value::of_real(digits.empty() ? 0.0 : std::stod(digits));
  if (digits.size() > 10 || !telephone_acceptable(v)) {
    return std::string(c.header) + " \"" + text + "\" has more than ten digits";
  }
  assign(c.var(), v);
  return "";
}

// Exactly `count` digits from text[at]: their value, or -1.
int digits_at(const std::string& text, std::size_t at, std::size_t count) {
  // Callers may pass a position past the end of a short text; it gives -1 instead of a read
  // outside the text.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The file holds a 32-bit number.
constexpr std::size_t kDateDigits = 9;

std::string set_date(const Column& c, const std::string& text) {
  if (text.empty()) {
    assign(c.var(), Value::of(0));
    return "";
  }
  // "#N" as the export writes a number that no date gives.
  if (const std::optional<double> n = raw_number(text, kDateDigits)) {
    assign(c.var(), Value::of(static_cast<std::int32_t>(*n)));
    return "";
  }
  const int year = digits_at(text, 0, 4);
  const int month = digits_at(text, 5, 2);
  const int day = digits_at(text, 8, 2);
  const std::int32_t n =
      text.size() == 10 && text[4] == '-' && text[7] == '-' && year >= 0 && month >= 0 && day >= 0
          ? date_number(month, day, year)
          : -1;
  if (n < 0) {
    return std::string(c.header) + " \"" + text +
           "\" is not a date YYYY-MM-DD between 1801-01-01 and 2099-12-31";
  }
  assign(c.var(), Value::of(n));
  return "";
}

// The file holds five digits and a sign.
constexpr std::size_t kBirthdayDigits = 5;

std::string set_birthday(const Column& c, const std::string& text) {
  // None given: stored as none, as a member of another program may be.
  if (text.empty()) {
    assign(c.var(), Value::of(0));
    return "";
  }
  // "#N" as the export writes a number that no month and day gives.
  if (const std::optional<double> n = raw_number(text, kBirthdayDigits)) {
    assign(c.var(), Value::of_real(*n));
    return "";
  }
  int month = -1;
  int day = -1;
  if (text.size() == 5 && text[2] == '-') {
    month = digits_at(text, 0, 2);
    day = digits_at(text, 3, 2);
  } else if (text.size() == 4) {
    month = digits_at(text, 0, 2);
    day = digits_at(text, 2, 2);
  }
  const Value v = Value::of(month < 0 || day < 0 ? 0 : month * 100 + day);
  if (month < 0 || day < 0 || !birthday_acceptable(v)) {
    return std::string(c.header) + " \"" + text + "\" is not a month and day MM-DD";
  }
  assign(c.var(), v);
  return "";
}

// The memo's lines: each line of the text one memo line, a line longer than a memo line
// wrapped as the form's word wrap does (a word reaching the last column moves down); at most
// six lines.
std::string set_memo(const Column& c, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    std::string why;
    if (!to_stored(c, text.substr(start, end - start), line, why)) return why;
    line = clip(line);
    constexpr auto kWidth = static_cast<std::size_t>(kMemoLineWidth);
    for (;;) {
      const std::size_t moving = host::word_moving_down(line, kWidth);
      if (moving == std::string::npos && line.size() <= kWidth) break;
      const std::size_t cut = moving == std::string::npos ? kWidth : moving;
      lines.push_back(clip(line.substr(0, cut)));
      line.erase(0, cut);
      line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
    }
    lines.push_back(line);
    if (end >= text.size()) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() > static_cast<std::size_t>(kMemoLines)) {
    return std::string(c.header) + " is longer than six lines of 35 characters";
  }
  const Var memo_lines = GLD_MEMO_LINES();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Var line = memo_lines.element(static_cast<int>(i) + 1);
    std::memcpy(line.data, lines[i].data(), lines[i].size());
  }
  return "";
}

}  // namespace

std::string_view member_column_header(int column) {
  // No range check: column must be from 0 to kMemberColumnCount - 1.
  return kColumns[column].header;
}

std::optional<int> member_column_named(std::string_view header) {
  const std::string name = folded(header);
  for (int i = 0; i < kMemberColumnCount; ++i) {
    // Both sides are folded, so "home_phone" matches the header "Home phone" and "homephon" the
    // field name.
    if (name == folded(kColumns[i].header) || name == folded(kColumns[i].field)) return i;
  }
  return std::nullopt;
}

MemberTexts member_texts() {
  MemberTexts texts;
  for (int i = 0; i < kMemberColumnCount; ++i) {
    const Column& c = kColumns[i];
    switch (c.kind) {
      case Kind::kText:
        texts[i] = stored_text(c.var());
        break;
      case Kind::kPhone:
        texts[i] = phone_text(c.var());
        break;
      case Kind::kDate:
        texts[i] = date_text(c.var());
        break;
      case Kind::kBirthday:
        texts[i] = birthday_text(c.var());
        break;
      case Kind::kMemo:
        texts[i] = memo_text();
        break;
    }
  }
  return texts;
}

std::string member_from_texts(
    const std::array<std::optional<std::string>, kMemberColumnCount>& texts) {
  // Must come before the setters, as set_memo writes no padding of its own.
  clear_guild_record();
  for (int i = 0; i < kMemberColumnCount; ++i) {
    const Column& c = kColumns[i];
    // A column not given is handled as an empty text, so a missing birthday is refused.
    const std::string text = texts[i].value_or("");
    std::string why;
    switch (c.kind) {
      case Kind::kText:
        why = set_text(c, text);
        break;
      case Kind::kPhone:
        why = set_phone(c, text);
        break;
      case Kind::kDate:
        why = set_date(c, text);
        break;
      case Kind::kBirthday:
        why = set_birthday(c, text);
        break;
      case Kind::kMemo:
        why = set_memo(c, text);
        break;
    }
    if (!why.empty()) return why;
  }
  // The form keeps the first initial equal to the first name's first character.
  guild_record().first_intl[0] = guild_record().first[0];
  return "";
}

bool calendar_month_day(std::string_view birthday, int& month, int& day) {
  if (birthday.size() != 5 || birthday[2] != '-') return false;
  const std::string text(birthday);
  month = digits_at(text, 0, 2);
  day = digits_at(text, 3, 2);
  // February 29 is a birthday of leap years.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1];
}

}  // namespace guild::app
