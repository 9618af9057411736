// Pictures: the compiled tables, formatting every kind, reading text back.
#include "runtime/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/pictures.h"
#include "runtime/host/clock.h"
#include "runtime/options.h"
#include "runtime/values.h"

namespace guild {
namespace {

// Date numbers of the days used below (days counted from 28 December 1800).
constexpr std::int32_t k1May1991 = 69520;
constexpr std::int32_t k25Dec1991 = 69758;
constexpr std::int32_t k4Jul1991 = 69584;
constexpr std::int32_t k4Jul1905 = 38173;
constexpr std::int32_t k9Jan2005 = 74522;
constexpr std::int32_t k30Sep1991 = 69672;
// 28 December 1800 is day 0, so 1 January 1801 is day 4. It is the lowest valid date number: 0 to
// 3 and negative numbers are shown as no date.
constexpr std::int32_t k1Jan1801 = 4;
// The highest valid date number; one more is shown as no date.
constexpr std::int32_t k31Dec2099 = 109211;

// Time numbers: hundredths since midnight, plus one.
constexpr std::int32_t time_of(int h, int m, int s) {
  // The added one keeps 0 free for "no time". Midnight is 1, and the last hundredth of the day,
  // 23:59:59.99, is 8640000.
  return h * 360000 + m * 6000 + s * 100 + 1;
}

// The builders run at compile time.
static_assert(pictures::kTelephone.length == 13);
static_assert(pictures::kTelephone.digit_count == 10);
static_assert(pictures::kDate.kind() == PictureKind::kDate);

class PictureTest : public ::testing::Test {
 protected:
  // Month names come from the options block, which is shared, so each test starts from its
  // defaults.
  void SetUp() override { options::reset(); }
};

// One picture's expected table. Indexes count from 0 and literals are not digits: the telephone
// picture has 13 positions, its first digit is at 1 behind the parenthesis, its last at 12, and 10
// of the positions take digits.
struct Layout {
  const char* name;
  const Picture* picture;
  int length, flags, last_index, first_digit, last_digit, digit_count;
  std::vector<int> codes;  // position codes, in order
  std::string characters;  // position characters, in order
};

TEST_F(PictureTest, ApplicationPicturesHaveTheirStoredTables) {
  const std::vector<Layout> layouts = {
      {"date",
       &pictures::kDate,
       8,
       0x12,
       7,
       0,
       7,
       6,
       {0x27, 0x07, 0x02, 0x07, 0x07, 0x02, 0x07, 0x17},
       "  /  /  "},
      {"four digits",
       &pictures::kFourDigits,
       4,
       0x14,
       3,
       0,
       3,
       4,
       {0x07, 0x07, 0x07, 0x17},
       "    "},
      {"telephone",
       &pictures::kTelephone,
       13,
       0x14,
       12,
       1,
       12,
       10,
       {0x02, 0x07, 0x07, 0x07, 0x02, 0x07, 0x07, 0x07, 0x02, 0x07, 0x07, 0x07, 0x17},
       "(   )   -    "},
      {"page number", &pictures::kPageNumber, 3, 0x10, 2, 0, 2, 3, {0x27, 0x27, 0x17}, "   "},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const Picture& p = *l.picture;
    EXPECT_EQ(p.length, l.length);
    EXPECT_EQ(p.flags, l.flags);
    EXPECT_EQ(p.last_index, l.last_index);
    EXPECT_EQ(p.first_digit, l.first_digit);
    EXPECT_EQ(p.last_digit, l.last_digit);
    EXPECT_EQ(p.digit_count, l.digit_count);
    // An assertion and not an expectation, because the loop below indexes codes up to the
    // picture's length.
    ASSERT_EQ(l.codes.size(), static_cast<std::size_t>(p.length));
    for (int i = 0; i < p.length; ++i) {
      EXPECT_EQ(p.positions[i].code, l.codes[i]) << "position " << i;
      EXPECT_EQ(p.positions[i].character, l.characters[i]) << "position " << i;
    }
  }
  EXPECT_EQ(pictures::kDate.number, 1);
  EXPECT_EQ(pictures::kDate.separator, '/');
  // The page number is a numeric picture, so it also carries a count of integer digits and of
  // decimal places, unlike the pattern pictures above.
  EXPECT_EQ(pictures::kPageNumber.integers, 3);
  EXPECT_EQ(pictures::kPageNumber.places, 0);
  EXPECT_EQ(pictures::kPageNumber.format_flags, numeric_format::kBlankBeforeFirstDigit);
}

TEST_F(PictureTest, TextPicturesHaveTheirLengthsAndNoDigits) {
  const std::vector<std::pair<const Picture*, int>> texts = {
      {&pictures::kText1, 1},   {&pictures::kText2, 2},   {&pictures::kText10, 10},
      {&pictures::kText15, 15}, {&pictures::kText20, 20}, {&pictures::kText25, 25}};
  // Text pictures differ just in length. With no digit positions, a value goes in as characters
  // from the left.
  for (const auto& [picture, length] : texts) {
    EXPECT_EQ(picture->length, length);
    EXPECT_EQ(picture->flags, 0x15);
    EXPECT_EQ(picture->last_index, length - 1);
    EXPECT_EQ(picture->digit_count, 0);
  }
}

// The picture is held by pointer and not owned, so it must outlive the case. That is why the tests
// name their pictures as constants or locals.
struct FormatCase {
  const char* name;
  const Picture* picture;
  Value value;
  std::string expected;
};

// Besides the text, the length is checked for each case: a cut, padded or overflowing value must
// still fill the picture's positions exactly.
void expect_formats(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = format_value(*c.picture, c.value);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.size(), c.picture->length);
  }
}

// The value is first turned into text, whatever its type, then cut on the right or padded with
// blanks. 7 in two positions gives "7 ", and a minus is a character like the others.
TEST_F(PictureTest, TextPicturesCutOrPadTheValuesText) {
  expect_formats({
      {"one position shows the first character", &pictures::kText1, Value::of_text("Smith"), "S"},
      {"padded with blanks", &pictures::kText10, Value::of_text("Smith"), "Smith     "},
      {"cut at the length", &pictures::kText10, Value::of_text("Abcdefghijklmno"), "Abcdefghij"},
      {"integer as its digits", &pictures::kText2, Value::of(7), "7 "},
      {"negative integer", &pictures::kText10, Value::of(-42), "-42       "},
      {"real in its short form", &pictures::kText10, Value::of_real(2.5), "2.5       "},
      {"empty text", &pictures::kText2, Value::of_text(""), "  "},
  });
}

// The whole-number digits are laid into the digit positions from the right, and positions left
// over get zeros: 5551234 has 7 digits for 10 places, hence (000)555-1234. Leading zeros of the
// value are not counted, so 000001234 still fits four places. With too many digits the whole
// picture, literals included, turns to asterisks. A sign is dropped, and so is what follows the
// decimal point.
TEST_F(PictureTest, PatternPicturesPlaceDigitsFromTheRight) {
  expect_formats({
      {"ten-digit telephone", &pictures::kTelephone, Value::of_real(2125551234.0), "(212)555-1234"},
      {"seven-digit telephone", &pictures::kTelephone, Value::of(5551234), "(000)555-1234"},
      {"zero telephone", &pictures::kTelephone, Value::of(0), "(000)000-0000"},
      {"ten nines", &pictures::kTelephone, Value::of_real(9999999999.0), "(999)999-9999"},
      {"eleven digits overflow", &pictures::kTelephone, Value::of_real(21255512345.0),
       "*************"},
      {"digits after the point dropped", &pictures::kTelephone, Value::of_real(2125551234.75),
       "(212)555-1234"},
      {"non-digits of a text dropped", &pictures::kTelephone, Value::of_text("(212)555-1234"),
       "(212)555-1234"},
      {"zeros inside a group kept", &pictures::kTelephone, Value::of(5550012), "(000)555-0012"},
      {"exponent appends zeros", &pictures::kTelephone, Value::of_text("2.5e3"), "(000)000-2500"},
      {"four digits", &pictures::kFourDigits, Value::of(1225), "1225"},
      {"leading zero filled", &pictures::kFourDigits, Value::of(704), "0704"},
      {"101", &pictures::kFourDigits, Value::of(101), "0101"},
      {"zero", &pictures::kFourDigits, Value::of(0), "0000"},
      {"five digits overflow", &pictures::kFourDigits, Value::of(12345), "****"},
      {"leading zeros of the value do not count", &pictures::kFourDigits,
       Value::of_text("000001234"), "1234"},
      {"sign dropped", &pictures::kFourDigits, Value::of(-704), "0704"},
  });
}

TEST_F(PictureTest, PatternModifiersBlankLeadingZerosAndBlankWhenZero) {
  // Z blanks a zero as long as no other digit came before it, while 9 shows it. 102 fills the four
  // places as 0102 and shows " 102"; 0 shows "  00".
  static constexpr Picture kBlanked = pattern_picture("ZZ99");
  // The second argument blanks the whole picture for zero, the dash too, which gives five blanks.
  // Other values are filled as usual: 5 becomes 0005 and shows 00-05.
  static constexpr Picture kBlankZero = pattern_picture("99-99", true);
  expect_formats({
      {"blanked leading zeros", &kBlanked, Value::of(12), "  12"},
      {"a zero after a digit stays", &kBlanked, Value::of(102), " 102"},
      {"zero in a blanking picture", &kBlanked, Value::of(0), "  00"},
      {"blank when zero", &kBlankZero, Value::of(0), "     "},
      {"each group fills its own zeros", &kBlankZero, Value::of(5), "00-05"},
      {"not zero", &kBlankZero, Value::of(1234), "12-34"},
  });
}

// The month's leading zero is blanked and the day's is kept, as in " 5/01/91". A number outside 4
// to 109211 leaves just the separators. A real is cut and not rounded: 69758.5 is still 25
// December, where rounding would give the 26th.
TEST_F(PictureTest, DatePictureOneShowsMonthDayYear) {
  expect_formats({
      {"1 May 1991", &pictures::kDate, Value::of(k1May1991), " 5/01/91"},
      {"25 December 1991", &pictures::kDate, Value::of(k25Dec1991), "12/25/91"},
      {"4 July 1991", &pictures::kDate, Value::of(k4Jul1991), " 7/04/91"},
      {"9 January 2005", &pictures::kDate, Value::of(k9Jan2005), " 1/09/05"},
      {"first day", &pictures::kDate, Value::of(k1Jan1801), " 1/01/01"},
      {"last day", &pictures::kDate, Value::of(k31Dec2099), "12/31/99"},
      {"zero", &pictures::kDate, Value::of(0), "  /  /  "},
      {"below the range", &pictures::kDate, Value::of(3), "  /  /  "},
      {"above the range", &pictures::kDate, Value::of(k31Dec2099 + 1), "  /  /  "},
      {"negative", &pictures::kDate, Value::of(-5), "  /  /  "},
      {"real date number", &pictures::kDate, Value::of_real(k25Dec1991 + 0.5), "12/25/91"},
      {"date number as text", &pictures::kDate, Value::of_text("69758"), "12/25/91"},
  });
  // With the third argument set, zero blanks the separators as well: eight blanks instead of "  /
  // /  ".
  static constexpr Picture kBlankZero = date_picture(1, '/', true);
  expect_formats(
      {{"blank when zero", &kBlankZero, Value::of(0), "        "},
       {"blank-when-zero picture with a date", &kBlankZero, Value::of(k1May1991), " 5/01/91"}});
}

TEST_F(PictureTest, EveryDatePictureNumber) {
  struct Row {
    int number;
    std::string december, july;  // 25 December 1991, 4 July 1905
  };
  // December has two-digit parts and July one-digit ones, so the pair shows where a leading zero
  // is blanked and where it is kept: pictures 9 to 12 keep both. Picture 4 has 18 positions, the
  // length of "September 30, 1991", and shorter dates are padded on the right.
  const std::vector<Row> rows = {
      {1, "12/25/91", " 7/04/05"},       {2, "12/25/1991", " 7/04/1905"},
      {3, "DEC 25,1991", "JUL  4,1905"}, {4, "December 25, 1991 ", "July 4, 1905      "},
      {5, "25/12/91", " 4/07/05"},       {6, "25/12/1991", " 4/07/1905"},
      {7, "25/DEC/91", " 4/JUL/05"},     {8, "25/DEC/1991", " 4/JUL/1905"},
      {9, "91/12/25", "05/07/04"},       {10, "1991/12/25", "1905/07/04"},
      {11, "911225", "050704"},          {12, "19911225", "19050704"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("date picture " + std::to_string(r.number));
    const Picture p = date_picture(r.number);
    EXPECT_EQ(format_value(p, Value::of(k25Dec1991)), r.december);
    EXPECT_EQ(format_value(p, Value::of(k4Jul1905)), r.july);
    // An invalid number shows the picture's literals only.
    const std::string empty = format_value(p, Value::of(0));
    EXPECT_EQ(empty.size(), p.length);
    // The month and day must not come out as zeros: no digit at all may appear.
    EXPECT_EQ(empty.find_first_of("0123456789"), std::string::npos);
  }
}

TEST_F(PictureTest, DatePicturesUseTheSeparatorGiven) {
  EXPECT_EQ(format_value(date_picture(1, '-'), Value::of(k25Dec1991)), "12-25-91");
  EXPECT_EQ(format_value(date_picture(6, '.'), Value::of(k4Jul1905)), " 4.07.1905");
  // The chosen separator is part of the picture, so it also shows when there is no date.
  EXPECT_EQ(format_value(date_picture(1, '-'), Value::of(0)), "  -  -  ");
}

// 69758 - 30 is 25 November 1991, so month 11 is looked up. Its default name has eight letters,
// which leaves one blank at the end of the 18 positions.
TEST_F(PictureTest, MonthTextsComeFromTheOptionsBlock) {
  // The block's own spelling is shown, whatever it is.
  EXPECT_EQ(format_value(date_picture(4), Value::of(k25Dec1991 - 30)),
            std::string(options::month_name(11)) + " 25, 1991 ");
  EXPECT_EQ(format_value(date_picture(4), Value::of(k30Sep1991)), "September 30, 1991");
  EXPECT_EQ(format_value(date_picture(3), Value::of(k1May1991)), "MAY  1,1991");
}

struct ReadCase {
  const char* name;
  const Picture* picture;
  std::string text;
  std::string expected;
};

// Reading back yields text for each kind of picture. For a date it is the date number in digits,
// and "0" stands for a text that is no valid date.
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deformat_text(*c.picture, c.text), c.expected);
  }
}

// The parts are found by their digits and not by their columns, so "7/4/91" and "12-25 91" read as
// well as the shown form. The date is then checked against the calendar: 1900 has no 29 February
// and 2000 has one. 12/31/1800 would be day 3, just below the range. This test does not fix today,
// so its two-digit years depend on the running clock.
TEST_F(PictureTest, DatePictureOneReadsBack) {
  const std::string dec25 = std::to_string(k25Dec1991);
  expect_reads({
      {"12/25/91", &pictures::kDate, "12/25/91", dec25},
      {"7/4/91", &pictures::kDate, "7/4/91", std::to_string(k4Jul1991)},
      {"as shown", &pictures::kDate, " 7/04/91", std::to_string(k4Jul1991)},
      {"any separator", &pictures::kDate, "12-25 91", dec25},
      {"four-digit year", &pictures::kDate, "12/25/1991", dec25},
      {"first day", &pictures::kDate, " 1/01/1801", "4"},
      {"30 February", &pictures::kDate, "02/30/91", "0"},
      {"29 February 1900", &pictures::kDate, "02/29/1900", "0"},
      {"29 February 2000", &pictures::kDate, "02/29/00", std::to_string(date_number(2, 29, 2000))},
      {"month 13", &pictures::kDate, "13/01/91", "0"},
      {"day 0", &pictures::kDate, "01/00/91", "0"},
      {"blank", &pictures::kDate, "  /  /  ", "0"},
      {"year 1800", &pictures::kDate, "12/31/1800", "0"},
      {"year 2100", &pictures::kDate, "01/01/2100", "0"},
      {"missing year", &pictures::kDate, "12/25", "0"},
      {"huge numbers", &pictures::kDate, "99999999999999/25/91", "0"},
      {"letters", &pictures::kDate, "ab/cd/ef", "0"},
  });
}

// Today fixed for a test: the century of a typed two-digit year depends on it.
struct FixedToday {
  // The clock setting is shared by the whole process, and the destructor releases it even when a
  // failed assertion leaves the test early. Two of these must not overlap, because the end of the
  // inner one would release the clock for both.
  FixedToday(int year, int month, int day) {
    host::set_fixed_clock(host::LocalTime{year, month, day, 12, 0, 0, 0});
  }
  ~FixedToday() { host::set_fixed_clock(std::nullopt); }
};

TEST_F(PictureTest, TypedTwoDigitYearsAreTheLatestNotAfterToday) {
  struct Case {
    int today_year, today_month, today_day;
    const char* typed;
    int year;
  };
  // The rule turns on a single day. With 2 January 2027 as today, 01/02/27 is today itself and
  // stays 2027, while 01/03/27 is tomorrow and falls back to 1927. With 4 July 1991, 07/05/91 goes
  // back to 1891. A year typed with four digits is kept even when it lies ahead, as 2075 does.
  const Case cases[] = {
      {2027, 1, 2, "06/01/05", 2005},   {2027, 1, 2, "06/01/75", 1975},
      {2027, 1, 2, "06/01/68", 1968},   {2027, 1, 2, "06/01/26", 2026},
      {2027, 1, 2, "01/02/27", 2027},   {2027, 1, 2, "01/03/27", 1927},
      {2027, 1, 2, "12/31/26", 2026},   {2027, 1, 2, "06/01/00", 2000},
      {2027, 1, 2, "02/29/00", 2000},   {2027, 1, 2, "06/01/99", 1999},
      {1991, 7, 4, "06/01/05", 1905},   {1991, 7, 4, "07/04/91", 1991},
      {1991, 7, 4, "07/05/91", 1891},   {2099, 12, 31, "12/31/99", 2099},
      {2027, 1, 2, "06/01/1905", 1905}, {2027, 1, 2, "06/01/2075", 2075},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Lives for one pass of the loop, so the clock is released before the next case sets its own
    // day.
    const FixedToday today(c.today_year, c.today_month, c.today_day);
    const auto date = c.typed;
    // The typed dates here all have two-digit months and days, so the month is at offset 0 and the
    // day at offset 3.
    const int month = std::stoi(std::string(date, 2));
    const int day = std::stoi(std::string(date + 3, 2));
    EXPECT_EQ(deformat_text(pictures::kDate, c.typed),
              std::to_string(date_number(month, day, c.year)));
  }
  const FixedToday today(2027, 1, 2);
  // Day-first, year-first and packed pictures take the same rule.
  EXPECT_EQ(deformat_text(date_picture(5), "01.06.05"), std::to_string(date_number(6, 1, 2005)));
  // The year comes first here: 2075 would lie after today, so 75 is 1975.
  EXPECT_EQ(deformat_text(date_picture(9), "75/06/01"), std::to_string(date_number(6, 1, 1975)));
  // Six digits without separators are split by position into 50, 06 and 01; 2050 is ahead of
  // today, so the year is 1950.
  EXPECT_EQ(deformat_text(date_picture(11), "500601"), std::to_string(date_number(6, 1, 1950)));
  // 02/29/27 is no date in 1927 either.
  EXPECT_EQ(deformat_text(pictures::kDate, "02/29/27"), "0");
  // The stored number and the picture are as before: 2005 shows with two digits again.
  EXPECT_EQ(format_value(pictures::kDate, Value::of(date_number(6, 1, 2005))), " 6/01/05");
  // The run-time's own date arithmetic still reads a bare year below 100 as 19xx.
  EXPECT_EQ(date_number(6, 1, 5), date_number(6, 1, 1905));
}

TEST_F(PictureTest, EveryDatePictureReadsBackWhatItShows) {
  // Fixes the century for the two-digit pictures: 05 gives 2005, while 91 gives 1991 because 2091
  // is ahead.
  const FixedToday today(2027, 1, 2);
  for (int number = 1; number <= 12; ++number) {
    SCOPED_TRACE("date picture " + std::to_string(number));
    const Picture p = date_picture(number);
    // Four-digit-year pictures keep the century; two-digit ones read the latest not after
    // today.
    for (std::int32_t date : {k25Dec1991, k30Sep1991, k1May1991, k9Jan2005}) {
      EXPECT_EQ(deformat_text(p, format_value(p, Value::of(date))), std::to_string(date));
    }
    // A picture showing nothing but its literals reads back as 0, so "no date" survives the trip
    // too.
    EXPECT_EQ(deformat_text(p, format_value(p, Value::of(0))), "0");
  }
}

TEST_F(PictureTest, EveryValidDateSurvivesTheRoundTrip) {
  // Four-digit years keep every date of the range; two-digit years every date of the hundred
  // years up to today.
  const FixedToday today(2027, 1, 2);
  // The window runs from 3 January 1927 to 2 January 2027, exactly the hundred years that end
  // today. Within it a two-digit year names one date, so the pictures in two can be reversed.
  const std::int32_t first_shown = date_number(1, 3, 1927), last_shown = date_number(1, 2, 2027);
  const Picture four[] = {date_picture(2), date_picture(3),  date_picture(4), date_picture(6),
                          date_picture(8), date_picture(10), date_picture(12)};
  const Picture two[] = {date_picture(1), date_picture(5), date_picture(7), date_picture(9),
                         date_picture(11)};
  // Every 17th day (so every day of the month and every month come round), and both ends.
  std::vector<std::int32_t> days = {k1Jan1801,   k31Dec2099, 36221,           36222,         72746,
                                    first_shown, last_shown, first_shown - 1, last_shown + 1};
  // The fixed days added above include calendar edges: 36221 and 36222 are 28 February and 1 March
  // 1900, neighbours because 1900 is no leap year, and 72746 is 29 February 2000.
  for (std::int32_t n = k1Jan1801; n <= k31Dec2099; n += 17) days.push_back(n);
  int failures = 0;
  for (const std::int32_t n : days) {
    // A broken conversion would fail for thousands of days, so the loop stops once ten failures
    // are reported.
    if (failures >= 10) break;
    for (const Picture& p : four) {
      if (deformat_text(p, format_value(p, Value::of(n))) != std::to_string(n)) {
        ADD_FAILURE() << "date number " << n << ", picture " << int{p.number};
        ++failures;
      }
    }
    // Outside the window a two-digit year reads back as another century, so those days are checked
    // with the four-digit pictures alone. The days just before and just after the window end here.
    if (n < first_shown || n > last_shown) continue;
    for (const Picture& p : two) {
      if (deformat_text(p, format_value(p, Value::of(n))) != std::to_string(n)) {
        ADD_FAILURE() << "date number " << n << ", picture " << int{p.number};
        ++failures;
      }
    }
  }
}

TEST_F(PictureTest, DatePicturesReadTheirOwnOrder) {
  // Named locals, because the cases below keep pointers to them.
  const Picture p3 = date_picture(3), p4 = date_picture(4), p5 = date_picture(5),
                p7 = date_picture(7), p9 = date_picture(9), p11 = date_picture(11);
  const std::string dec25 = std::to_string(k25Dec1991);
  // The order of the parts comes from the picture and is not guessed from the text: 25/12/91 is
  // valid because picture 5 puts the day first. Pictures with a month name accept either case, but
  // a number in its place gives 0. The packed picture 11 shows six digits and yet reads eight, and
  // 911325 fails on month 13.
  expect_reads({
      {"month name lower case", &p3, "dec 25 1991", dec25},
      {"full month name", &p4, "December 25, 1991", dec25},
      {"unknown month name", &p3, "XYZ 25,1991", "0"},
      {"no month name", &p3, "12 25 1991", "0"},
      {"day before month", &p5, "25/12/91", dec25},
      {"day month-name year", &p7, "25 Dec 91", dec25},
      {"year month day", &p9, "91/12/25", dec25},
      {"packed six digits", &p11, "911225", dec25},
      {"packed eight digits", &p11, "19911225", dec25},
      {"packed invalid", &p11, "911325", "0"},
  });
}

TEST_F(PictureTest, TimePicturesShowEachForm) {
  struct Row {
    std::int32_t time;
    std::string p1, p2, p3, p4;
  };
  // Midnight shows as 24:00 in the 24-hour forms, but five past it is 0:05; the 12-hour form
  // writes 12 for hour 0. The hundredths are dropped and not rounded, so 8640000 still shows
  // 23:59:59. 0 and 8640001 lie just outside the day and leave only the colons.
  const std::vector<Row> rows = {
      {time_of(9, 5, 30), " 9:05", "0905", " 9:05AM", " 9:05:30"},
      {time_of(13, 45, 0), "13:45", "1345", " 1:45PM", "13:45:00"},
      {time_of(0, 0, 0), "24:00", "2400", "12:00AM", "24:00:00"},
      {time_of(0, 5, 0), " 0:05", "0005", "12:05AM", " 0:05:00"},
      {time_of(12, 30, 0), "12:30", "1230", "12:30PM", "12:30:00"},
      {time_of(23, 59, 59) + 99, "23:59", "2359", "11:59PM", "23:59:59"},
      {0, "  :  ", "    ", "  :    ", "  :  :  "},
      {8640001, "  :  ", "    ", "  :    ", "  :  :  "},
  };
  // Index i holds time picture i + 1.
  const Picture p[] = {time_picture(1), time_picture(2), time_picture(3), time_picture(4)};
  for (const Row& r : rows) {
    SCOPED_TRACE("time number " + std::to_string(r.time));
    EXPECT_EQ(format_value(p[0], Value::of(r.time)), r.p1);
    EXPECT_EQ(format_value(p[1], Value::of(r.time)), r.p2);
    EXPECT_EQ(format_value(p[2], Value::of(r.time)), r.p3);
    EXPECT_EQ(format_value(p[3], Value::of(r.time)), r.p4);
  }
}

TEST_F(PictureTest, TimePicturesReadBack) {
  const Picture p1 = time_picture(1), p2 = time_picture(2), p3 = time_picture(3),
                p4 = time_picture(4);
  // The expected text is the time number in digits, so midnight is "1" and differs from "0" for no
  // time.
  const auto t = [](int h, int m, int s) { return std::to_string(time_of(h, m, s)); };
  // 24:00 is midnight, while 0:00 reads as no time; the way midnight is shown keeps the two apart.
  // With AM or PM, 12 is the hour that needs care: 12:30AM is 0:30 and 12:30PM stays 12:30.
  expect_reads({
      {"hours and minutes", &p1, " 9:05", t(9, 5, 0)},
      {"hour 24 is midnight", &p1, "24:00", t(0, 0, 0)},
      {"all zero", &p1, " 0:00", "0"},
      {"blank", &p1, "  :  ", "0"},
      {"hour 25", &p1, "25:00", "0"},
      {"minute 60", &p1, " 9:60", "0"},
      {"one number", &p2, "0905", t(9, 5, 0)},
      {"one number, midnight", &p2, "2400", t(0, 0, 0)},
      {"afternoon", &p3, " 1:45PM", t(13, 45, 0)},
      {"noon", &p3, "12:30PM", t(12, 30, 0)},
      {"after midnight", &p3, "12:30AM", t(0, 30, 0)},
      {"midnight", &p3, "12:00AM", t(0, 0, 0)},
      {"lower-case p", &p3, " 1:45pm", t(13, 45, 0)},
      {"morning", &p3, " 9:05AM", t(9, 5, 0)},
      {"seconds", &p4, " 9:05:30", t(9, 5, 30)},
      {"second 60", &p4, " 9:05:60", "0"},
  });
  // The times have no seconds, because pictures 1 to 3 do not show them and could not give them
  // back.
  for (std::int32_t time : {time_of(9, 5, 0), time_of(13, 45, 0), time_of(0, 0, 0)}) {
    for (const Picture* p : {&p1, &p2, &p3, &p4}) {
      EXPECT_EQ(deformat_text(*p, format_value(*p, Value::of(time))), std::to_string(time));
    }
  }
}

TEST_F(PictureTest, PageNumbers) {
  // Unlike the pattern pictures, a numeric picture rounds: 41.5 gives 42. The fit is judged after
  // rounding, so 999.5 becomes 1000 and overflows three positions.
  expect_formats({
      {"1", &pictures::kPageNumber, Value::of(1), "  1"},
      {"12", &pictures::kPageNumber, Value::of(12), " 12"},
      {"123", &pictures::kPageNumber, Value::of(123), "123"},
      {"1000", &pictures::kPageNumber, Value::of(1000), "***"},
      {"0", &pictures::kPageNumber, Value::of(0), "  0"},
      {"real rounds half up", &pictures::kPageNumber, Value::of_real(41.5), " 42"},
      {"real rounds down", &pictures::kPageNumber, Value::of_real(41.49), " 41"},
      {"rounding carries into overflow", &pictures::kPageNumber, Value::of_real(999.5), "***"},
  });
}

TEST_F(PictureTest, NumericPicturesWithDecimalsAndSigns) {
  // Seven positions: four integer digits, the point and two places. The largest value that fits is
  // 9999.99.
  static constexpr Picture kMoney = numeric_picture("ZZZ9.99");
  static constexpr Picture kMoneyBlank = numeric_picture("ZZZ9.99", 0, true);
  // A minus in the picture reserves a fixed place for the sign: -5 shows "-  5" and 5 leaves that
  // place blank.
  static constexpr Picture kSigned = numeric_picture("-ZZ9");
  // Under this flag the comma is blanked too when no digit stands before it: 5 shows as five
  // positions ending in 5, not as ",  5".
  static constexpr Picture kGrouped =
      numeric_picture("Z,ZZ9", numeric_format::kBlankBeforeFirstDigit);
  // No flag and no Z: zeros and comma stay, so 5 gives 0,005.
  static constexpr Picture kZeroFilled = numeric_picture("9,999");
  static constexpr Picture kFraction = numeric_picture(".99");
  // Rounding works on the decimal text of the number. 2.675 has no exact binary form and is stored
  // slightly lower, yet it must give 2.68. A carry may add a digit: 99.999 becomes 100.00, but
  // 9999.995 becomes 10000.00 and overflows. In ZZZ9.99 the minus takes a blanked place before the
  // first digit, so -2.5 fits and -1234.5 does not. A value rounded to zero loses its minus.
  expect_formats({
      {"cut to two places", &kMoney, Value::of_real(3.14159), "   3.14"},
      {"half up from the decimal text", &kMoney, Value::of_real(2.675), "   2.68"},
      {"half up below one", &kMoney, Value::of_real(0.005), "   0.01"},
      {"padded places", &kMoney, Value::of(12), "  12.00"},
      {"carry adds an integer digit", &kMoney, Value::of_real(99.999), " 100.00"},
      {"carry overflows", &kMoney, Value::of_real(9999.995), "*******"},
      {"zero", &kMoney, Value::of(0), "   0.00"},
      {"full width", &kMoney, Value::of_real(1234.5), "1234.50"},
      {"too many integer digits", &kMoney, Value::of(12345), "*******"},
      {"minus before the first digit", &kMoney, Value::of_real(-2.5), "  -2.50"},
      {"no room for the minus", &kMoney, Value::of_real(-1234.5), "*******"},
      {"rounds to zero, no minus", &kMoney, Value::of_real(-0.001), "   0.00"},
      {"number from a text", &kMoney, Value::of_text("  12.7xyz"), "  12.70"},
      {"exponent text", &kMoney, Value::of_text("1.5e2"), " 150.00"},
      {"huge exponent overflows", &kMoney, Value::of_text("1e999999"), "*******"},
      {"tiny exponent is zero", &kMoney, Value::of_text("1e-999999"), "   0.00"},
      {"blank when zero", &kMoneyBlank, Value::of(0), "       "},
      {"blank when zero, not zero", &kMoneyBlank, Value::of_real(0.5), "   0.50"},
      {"sign position, negative", &kSigned, Value::of(-5), "-  5"},
      {"sign position, positive", &kSigned, Value::of(5), "   5"},
      {"blank before first digit", &kGrouped, Value::of(5), "    5"},
      {"grouped", &kGrouped, Value::of(1234), "1,234"},
      {"zero filled", &kZeroFilled, Value::of(5), "0,005"},
      {"places only", &kFraction, Value::of_real(0.256), ".26"},
  });
}

TEST_F(PictureTest, PatternAndNumericTextsReadBack) {
  static constexpr Picture kBlanked = pattern_picture("ZZ99");
  static constexpr Picture kMoney = numeric_picture("ZZZ9.99");
  static constexpr Picture kSigned = numeric_picture("-ZZ9");
  // Pattern pictures give back one digit for each digit position, leading zeros included, and a
  // blank, a letter or a missing character counts as zero: "12" in four places is 1200. Z places
  // drop their leading zeros, so "0012" gives 12, but 9 places keep theirs, so "00  " gives 00.
  // Numeric pictures give a plain number without trailing zeros: -2.50 becomes -2.5. An overflowed
  // field reads as 0, and an opening parenthesis in the sign place counts as a minus.
  expect_reads({
      {"telephone", &pictures::kTelephone, "(212)555-1234", "2125551234"},
      {"telephone with zeros", &pictures::kTelephone, "(000)555-1234", "0005551234"},
      {"blanks count as zero", &pictures::kTelephone, "(   )   -    ", "0000000000"},
      {"letters count as zero", &pictures::kTelephone, "(2x2)555-1234", "2025551234"},
      {"four digits", &pictures::kFourDigits, "0704", "0704"},
      {"short text", &pictures::kFourDigits, "12", "1200"},
      {"blanked zeros dropped", &kBlanked, "0012", "12"},
      {"blanked zeros as shown", &kBlanked, "  12", "12"},
      {"only blanked zeros", &kBlanked, "00  ", "00"},
      {"inner zero kept", &kBlanked, "0102", "102"},
      {"money", &kMoney, "   3.14", "3.14"},
      {"money negative", &kMoney, "  -2.50", "-2.5"},
      {"money whole", &kMoney, "  12.00", "12"},
      {"asterisks", &kMoney, "*******", "0"},
      {"sign position", &kSigned, "-  5", "-5"},
      {"sign as parenthesis", &kSigned, "( 12", "-12"},
      {"page number", &pictures::kPageNumber, "  1", "1"},
  });
}

TEST_F(PictureTest, TextReadAsANumber) {
  // The text is scanned from left to right, and characters that do not belong to a number are
  // skipped. A minus counts just before the first digit and a second point is ignored, so "12-5"
  // is 125 and "1.2.3" is 1.23. Leading zeros go, even the one before a point: -0.5 becomes "-.5".
  // Trailing zeros stay, unlike with a numeric picture. Without a digit the answer is "0" and not
  // an empty text.
  expect_reads({
      {"minus, point and digits", &pictures::kText10, "  -12.50xyz", "-12.50"},
      {"leading zeros dropped", &pictures::kText10, "007", "7"},
      {"zeros only", &pictures::kText10, "000", "0"},
      {"no digit", &pictures::kText10, "abc", "0"},
      {"empty", &pictures::kText10, "", "0"},
      {"exponent with its sign", &pictures::kText10, "1.5e-3", "1.5E-3"},
      {"one point only", &pictures::kText10, "1.2.3", "1.23"},
      {"minus after digits ignored", &pictures::kText10, "12-5", "125"},
      {"zero before the point", &pictures::kText10, "-0.5", "-.5"},
  });
  // The same reading without a picture.
  EXPECT_EQ(deformat_plain_text("  42 "), "42");
}

TEST_F(PictureTest, EveryPictureGivesExactlyItsLengthForAnyValue) {
  // Samples from each kind of picture: text, date, pattern, numeric and time, among them ones with
  // literals, a sign place and blank when zero.
  const std::vector<Picture> all = {pictures::kText1,
                                    pictures::kText25,
                                    pictures::kDate,
                                    pictures::kFourDigits,
                                    pictures::kTelephone,
                                    pictures::kPageNumber,
                                    date_picture(4),
                                    date_picture(12),
                                    time_picture(3),
                                    numeric_picture("-Z,ZZ9.99"),
                                    pattern_picture("99-99", true)};
  // Values at the edges. The lowest 32-bit integer is written as a subtraction because 2147483648
  // is no int literal. 1e300 and the 255 nines have far more digits than the pictures have places.
  // The last text holds bytes above 0x7F, which are negative where char is signed, and exponents
  // without digits.
  const std::vector<Value> values = {
      Value::of(0),
      Value::of(-2147483647 - 1),
      Value::of(2147483647),
      Value::of_real(1e300),
      Value::of_real(-1e-300),
      Value::of_real(0.5),
      Value::of_text(""),
      Value::of_text(std::string(255, '9')),
      Value::of_text("\xff\x80garbage e+ e- 1e"),
  };
  for (const Picture& p : all) {
    for (const Value& v : values) {
      const std::string text = format_value(p, v);
      EXPECT_EQ(text.size(), p.length);
      // Reading any text back never fails either.
      EXPECT_FALSE(deformat_text(p, text).empty());
      // Feeds the raw text of the value to the reader, which did not come from this picture and
      // need not have its length.
      EXPECT_FALSE(deformat_text(p, v.text).empty());
    }
  }
}

// Picture strings: assignments go through their pictures.
class PictureStringTest : public PictureTest {
 protected:
  // Builds a string variable over the caller's bytes and then marks it as a picture string. It
  // owns neither the bytes nor the picture: both must outlive it, and the buffer must hold at
  // least p.length bytes.
  static Var picture_var(std::uint8_t* bytes, const Picture& p) {
    Var v = Var::string(bytes, p.length);
    v.type = Type::kPicture;
    v.picture = &p;
    return v;
  }
  // The bytes carry no terminating zero, so the length has to be given.
  static std::string text_of(const std::uint8_t* bytes, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
  }
};

TEST_F(PictureStringTest, AssigningIntoAPictureStringFormats) {
  // Each buffer is exactly as long as its picture.
  std::uint8_t phone[13], date[8], page[3];
  assign(picture_var(phone, pictures::kTelephone), Value::of_real(2125551234.0));
  EXPECT_EQ(text_of(phone, 13), "(212)555-1234");
  assign(picture_var(date, pictures::kDate), Value::of(k1May1991));
  EXPECT_EQ(text_of(date, 8), " 5/01/91");
  assign(picture_var(page, pictures::kPageNumber), Value::of(12));
  EXPECT_EQ(text_of(page, 3), " 12");
}

TEST_F(PictureStringTest, ReadingAPictureStringIntoANumberDeformats) {
  std::uint8_t date[8], number[4], phone[13], decimal[6];
  const Var date_var = picture_var(date, pictures::kDate);
  assign(date_var, Value::of(k25Dec1991));
  const Var long_var = Var::long_(number);
  // The bytes hold "12/25/91". Loading keeps the link to the picture, so the assignment stores
  // date number 69758 and not the digits 122591.
  assign(long_var, load(date_var));
  EXPECT_EQ(to_long(load(long_var)), k25Dec1991);

  // A telephone through its picture into a DECIMAL(11,0) and back.
  const Var phone_var = picture_var(phone, pictures::kTelephone);
  // Copies the 13 characters and leaves out the literal's terminating zero, for which the buffer
  // has no room.
  std::memcpy(phone, "(000)555-1234", 13);
  const Var decimal_var = Var::decimal(decimal, 11, 0);
  assign(decimal_var, load(phone_var));
  EXPECT_EQ(to_long(load(decimal_var)), 5551234);
  // The decimal holds 5551234 without its leading zeros; the picture puts them back, so the text
  // returns unchanged.
  assign(phone_var, load(decimal_var));
  EXPECT_EQ(text_of(phone, 13), "(000)555-1234");
}

TEST_F(PictureStringTest, DeformatFunctionUsesThePicture) {
  // The same reading through the function that takes the picture by pointer: a date gives its
  // number, while a pattern keeps its leading zero.
  EXPECT_EQ(deformat("12/25/91", &pictures::kDate), std::to_string(k25Dec1991));
  EXPECT_EQ(deformat("0704", &pictures::kFourDigits), "0704");
}

TEST_F(PictureStringTest, TextPictureStringsCopyTheirCharacters) {
  std::uint8_t initial[1], name[10];
  const Var initial_var = picture_var(initial, pictures::kText1);
  assign(initial_var, Value::of_text("Margaret"));
  EXPECT_EQ(text_of(initial, 1), "M");
  // The picture string holds one character, so the plain string gets M and nine blanks; the rest
  // of the name was lost at the first assignment.
  assign(Var::string(name, 10), load(initial_var));
  EXPECT_EQ(text_of(name, 10), "M         ");
}

}  // namespace
}  // namespace guild
