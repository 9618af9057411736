// Standard date and time numbers, checked against given values and against the civil
// calendar of the standard library.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "runtime/host/clock.h"
#include "runtime/values.h"

namespace guild {
namespace {

// Number 4 is 1 January 1801 and 109211 is 31 December 2099, the ends of the valid range. The rows
// around February show the leap years: 1900 goes from 36221 straight to 36222 for 1 March, while
// 2000 has 72746 for the 29th.
TEST(Dates, KnownDateNumbers) {
  struct Row {
    int month, day, year;
    std::int32_t number;
  };
  const std::vector<Row> rows = {
      {1, 1, 1801, 4},       {12, 31, 2099, 109211}, {1, 1, 1901, 36528},  {2, 28, 1900, 36221},
      {3, 1, 1900, 36222},   {12, 31, 1900, 36527},  {2, 29, 2000, 72746}, {3, 1, 2000, 72747},
      {12, 25, 1991, 69758}, {2, 29, 1804, 1158},    {12, 31, 1804, 1464}, {1, 1, 1805, 1465},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.month << "/" << row.day << "/" << row.year);
    EXPECT_EQ(date_number(row.month, row.day, row.year), row.number);
    DateParts parts;
    EXPECT_EQ(date_parts(row.number, parts), 0);
    EXPECT_EQ(parts.month, row.month);
    EXPECT_EQ(parts.day, row.day);
    EXPECT_EQ(parts.year, row.year);
  }
}

// Day, month and year are each checked, and the day against the length of its month. Year 100 is
// refused because only 0 to 99 are taken as short years.
TEST(Dates, InvalidDates) {
  struct Row {
    int month, day, year;
  };
  const std::vector<Row> rows = {
      {2, 29, 1900}, {2, 29, 1999}, {2, 30, 2000}, {4, 31, 1990}, {13, 1, 1990},
      {0, 1, 1990},  {1, 0, 1990},  {1, 32, 1990}, {1, 1, 2100},  {12, 31, 1800},
      {1, 1, 100},   {1, 1, -5},    {-1, 1, 1990}, {1, -1, 1990},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.month << "/" << row.day << "/" << row.year);
    EXPECT_EQ(date_number(row.month, row.day, row.year), -1);
  }
}

TEST(Dates, TwoDigitYearsAreThe1900s) {
  EXPECT_EQ(date_number(6, 15, 45), date_number(6, 15, 1945));
  EXPECT_EQ(date_number(1, 1, 0), date_number(1, 1, 1900));
  EXPECT_EQ(date_number(12, 31, 99), date_number(12, 31, 1999));
  EXPECT_EQ(date_number(2, 29, 0), -1);  // 1900 has no 29 February
}

TEST(Dates, PartsOutsideTheRangeAreInvalid) {
  for (const std::int32_t n : {-5, 0, 3, 109212, 2000000}) {
    SCOPED_TRACE(n);
    // Filled with sevens first, so the zeros below prove that a failed call clears the parts
    // instead of leaving them alone.
    DateParts parts{7, 7, 7};
    EXPECT_EQ(date_parts(n, parts), -1);
    EXPECT_EQ(parts.month, 0);
    EXPECT_EQ(parts.day, 0);
    EXPECT_EQ(parts.year, 0);
  }
}

// Every valid number against the civil calendar: one day per number, no gaps.
TEST(Dates, EveryNumberMatchesTheCivilCalendar) {
  using namespace std::chrono;
  const sys_days first = sys_days{year{1801} / January / 1};
  // Assertions stop at the first mismatch. With a wrong leap rule, plain expectations would report
  // nearly every later day.
  for (std::int32_t n = 4; n <= 109211; ++n) {
    const year_month_day expected{first + days{n - 4}};
    DateParts parts;
    ASSERT_EQ(date_parts(n, parts), 0) << n;
    ASSERT_EQ(parts.year, static_cast<int>(expected.year())) << n;
    ASSERT_EQ(parts.month, static_cast<int>(static_cast<unsigned>(expected.month()))) << n;
    ASSERT_EQ(parts.day, static_cast<int>(static_cast<unsigned>(expected.day()))) << n;
    ASSERT_EQ(date_number(parts.month, parts.day, parts.year), n);
  }
}

TEST(Dates, TodayAndClockFromTheHost) {
  host::set_fixed_clock(host::LocalTime{1991, 12, 25, 13, 45, 30, 25});
  EXPECT_EQ(today(), 69758);
  // Clock times count hundredths of a second from 1, so 13:45:30.25 is 4680000 + 270000 + 3000 +
  // 25 + 1 = 4953026. Midnight is therefore 1, not 0.
  EXPECT_EQ(clock_time(), 13 * 360000 + 45 * 6000 + 30 * 100 + 25 + 1);
  host::set_fixed_clock(host::LocalTime{2000, 2, 29, 0, 0, 0, 0});
  EXPECT_EQ(today(), 72746);
  EXPECT_EQ(clock_time(), 1);
  // The fixed clock is shared by the whole process, so it is taken away again before other tests
  // run.
  host::set_fixed_clock(std::nullopt);
}

TEST(Times, TimeNumbers) {
  struct Row {
    int h, m, s, hs;
    std::int32_t number;
  };
  // For 1:02:03.04 the sum is 360000 + 12000 + 300 + 4 + 1 = 372305. The last hundredth of the day
  // is 8640000, and 24:00 is refused rather than carried into the next day.
  const std::vector<Row> rows = {
      {0, 0, 0, 0, 1},    {23, 59, 59, 99, 8640000}, {12, 0, 0, 0, 4320001}, {1, 2, 3, 4, 372305},
      {24, 0, 0, 0, -1},  {0, 60, 0, 0, -1},         {0, 0, 60, 0, -1},      {-1, 0, 0, 0, -1},
      {0, 0, 0, 100, -1}, {0, -1, 0, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.h << ":" << row.m << ":" << row.s << "." << row.hs);
    EXPECT_EQ(time_number(row.h, row.m, row.s, row.hs), row.number);
    // Rows that expect -1 have no number to take apart, so only valid ones are converted back.
    if (row.number > 0) {
      TimeParts parts;
      EXPECT_EQ(time_parts(row.number, parts), 0);
      EXPECT_EQ(parts.hours, row.h);
      EXPECT_EQ(parts.minutes, row.m);
      EXPECT_EQ(parts.seconds, row.s);
      EXPECT_EQ(parts.hundredths, row.hs);
    }
  }
}

TEST(Times, PartsOutsideTheRangeAreInvalid) {
  // The values just outside the range: 0 lies below midnight's 1, and 8640001 is one past the
  // day's last hundredth.
  for (const std::int32_t n : {0, -1, 8640001}) {
    SCOPED_TRACE(n);
    TimeParts parts{1, 2, 3, 4};
    EXPECT_EQ(time_parts(n, parts), -1);
    EXPECT_EQ(parts.hours, 0);
    EXPECT_EQ(parts.minutes, 0);
    EXPECT_EQ(parts.seconds, 0);
    EXPECT_EQ(parts.hundredths, 0);
  }
}

}  // namespace
}  // namespace guild
