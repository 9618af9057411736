// Standard date numbers (days, 4 = 1 January 1801) and time numbers (hundredths since
// midnight, plus one), and the host's date and time in those forms.
#include <array>

#include "runtime/host/clock.h"
#include "runtime/values.h"

namespace guild {
namespace {

// Converts between calendar or clock fields and a single running count. Each number-to-fields
// function must stay the exact inverse of its counterpart, so the offsets added in date_number are
// undone in date_parts. Invalid input gives -1 instead of an adjusted value, and the host clock's
// readings pass through the same checks.
constexpr std::array<int, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr std::int32_t kFirstDate = 4;
constexpr std::int32_t kLastDate = 109211;
constexpr std::int32_t kFirst1901 = 36528;
constexpr std::int32_t kLastTime = 8640000;

// Within 1801..2099 every fourth year is a leap year except 1900.
bool is_leap(int year) {
  return year % 4 == 0 && year != 1900;
}

int days_in_month(int month, int year) {
  return month == 2 && is_leap(year) ? 29 : kMonthDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::int32_t date_number(int month, int day, int year) {
  // Two-digit years belong to the 1900s; a negative year is no date at all.
  if (year < 0) return -1;
  if (year < 100) year += 1900;
  if (year < 1801 || year > 2099) return -1;
  if (month < 1 || month > 12) return -1;
  if (day < 1 || day > days_in_month(month, year)) return -1;
  // The truncating division counts a cycle's leap day only once its fourth year is over: 1804
  // starts 1095 days after 1801, and 1805 starts 1461 days after.
  std::int32_t n =
      (year - 1801) * 1461 / 4 + kDaysBefore[static_cast<std::size_t>(month - 1)] + day;
  n += year <= 1900 ? 3 : 2;
  if (month > 2 && is_leap(year)) ++n;
  return n;
}

int typed_year(int month, int day, int year) {
  if (year < 0 || year > 99) return year;
  const host::LocalTime now = host::now();
  int full = now.year - now.year % 100 + year;
  // Later in the year than today, or past the last year a date can hold: a century back.
  if (full > now.year ||
      (full == now.year && (month > now.month || (month == now.month && day > now.day)))) {
    full -= 100;
  }
  while (full > 2099) full -= 100;
  return full;
}

int date_parts(std::int32_t number, DateParts& parts) {
  parts = DateParts{};
  if (number < kFirstDate || number > kLastDate) return -1;
  // 1900 has no leap day, so later numbers shift by one to keep whole 1461-day cycles: 36528 gives
  // 36525 = 25 * 1461, which is 1 January 1901.
  const std::int32_t a = number < kFirst1901 ? number - 4 : number - 3;
  int year = 1801 + 4 * (a / 1461);
  const int r = a % 1461;
  int day_of_year = 0;
  // The last day of a full cycle is 31 December of its leap year; r / 365 would give 4 and land in
  // the following year.
  if (r == 1460) {
    year += 3;
    day_of_year = 366;
  } else {
    year += r / 365;
    day_of_year = r % 365 + 1;
  }
  int month = 1;
  while (month < 12 && day_of_year > days_in_month(month, year)) {
    day_of_year -= days_in_month(month, year);
    ++month;
  }
  parts.month = month;
  parts.day = day_of_year;
  parts.year = year;
  return 0;
}

std::int32_t today() {
  const host::LocalTime t = host::now();
  return date_number(t.month, t.day, t.year);
}

std::int32_t time_number(int hours, int minutes, int seconds, int hundredths) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes >= 60 || seconds < 0 || seconds >= 60 ||
      hundredths < 0 || hundredths > 99) {
    return -1;
  }
  // The added one makes midnight 1 and 23:59:59.99 8640000, so 0 is never a valid time.
  return hours * 360000 + minutes * 6000 + seconds * 100 + hundredths + 1;
}

int time_parts(std::int32_t number, TimeParts& parts) {
  parts = TimeParts{};
  if (number < 1 || number > kLastTime) return -1;
  const std::int32_t t = number - 1;
  parts.hours = t / 360000;
  parts.minutes = t / 6000 % 60;
  parts.seconds = t / 100 % 60;
  parts.hundredths = t % 100;
  return 0;
}

std::int32_t clock_time() {
  const host::LocalTime t = host::now();
  return time_number(t.hour, t.minute, t.second, t.hundredths);
}

}  // namespace guild
