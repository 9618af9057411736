// Sections: laying out the text and its members, filling fields from their variables and
// pictures, section strings, stand-alone sections and direct printing of values.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/pictures.h"
#include "report/report.h"
#include "report_fixture.h"

namespace guild {
namespace {

using report::blanks;
using report::bytes;
using report::CR;
using report::field;
using report::formatted;
using report::LF;
using report::str;
using testing::times;

// Reads the section's own byte buffer without printing or filling it, so a test can compare what
// the last fill or assignment left there with what the printer received.
std::string text_of(const report::Section& s) {
  return std::string(s.text.begin(), s.text.end());
}

class SectionsTest : public testing::ReportTest {};

TEST_F(SectionsTest, LayoutPlacesMembersAndCountsLineFeeds) {
  // Offsets run on from item to item: LF 0, CR 1, three blanks 2 to 4, "AB" 5 and 6, the field 7
  // to 10, the two blanks 11 and 12, the picture from 13. Control bytes and blanks take room in
  // the text but make no member.
  report::Section s =
      report::make_section(nullptr, {LF, CR, blanks(3), str("AB"), field(&last_name_, 4), str(2),
                                     formatted(&number_, &pictures::kTelephone), bytes("\n\f\n")});
  EXPECT_EQ(text_of(s), "\n\r   AB" + times(4, ' ') + "  " + times(13, ' ') + "\n\f\n");
  // One LF at the start and two inside bytes() make three; the CR and the form feed are not
  // counted.
  EXPECT_EQ(s.lines, 3);
  ASSERT_EQ(s.members.size(), 4u);
  const auto& a = std::get<report::SectionString>(s.members[0]);
  EXPECT_EQ(a.offset, 5);
  EXPECT_EQ(a.length, 2);
  const auto& f = std::get<report::PrintField>(s.members[1]);
  EXPECT_EQ(f.offset, 7);
  EXPECT_EQ(f.width, 4);
  EXPECT_EQ(f.source, &last_name_);
  const auto& blank = std::get<report::SectionString>(s.members[2]);
  EXPECT_EQ(blank.offset, 11);
  EXPECT_EQ(blank.length, 2);
  const auto& g = std::get<report::FormattedPrintField>(s.members[3]);
  EXPECT_EQ(g.offset, 13);
  EXPECT_EQ(g.picture, &pictures::kTelephone);
}

struct FieldCase {
  const char* name;
  Value value;
  std::string shown;  // in a print field of width 6
};

TEST_F(SectionsTest, PrintFieldsShowTheValueAsAStringOfTheirWidth) {
  const FieldCase cases[] = {
      {"short text padded", Value::of_text("AB"), "AB    "},
      {"long text cut", Value::of_text("ABCDEFGHIJ"), "ABCDEF"},
      {"integer left-justified", Value::of(42), "42    "},
      {"negative integer", Value::of(-7), "-7    "},
      {"empty text", Value::of_text(""), "      "},
  };
  // The source variable and the section that points to it are both built anew for each case, so
  // neither outlives the other's storage.
  for (const FieldCase& c : cases) {
    std::uint8_t storage[20];
    const Var source = Var::string(storage, 20);
    const Var* from = &source;
    // Numbers go through the LONG variable, so the field has to convert them to text itself; a
    // string variable would already hold text.
    if (c.value.kind != Value::Kind::kString) from = &number_;
    assign(*from, c.value);
    report::Section s = report::make_section(nullptr, {str("["), field(from, 6), str("]")});
    report::print(s);
    EXPECT_EQ(text_of(s), "[" + c.shown + "]") << c.name;
  }
  // The printer keeps the bytes of all five prints in order, eight from each section: two brackets
  // and six of field.
  EXPECT_EQ(printed(), "[AB    ][ABCDEF][42    ][-7    ][      ]");
}

TEST_F(SectionsTest, FormattedFieldsGoThroughTheirPictures) {
  std::uint8_t phone[8] = {};
  const Var telephone = Var::real(phone);
  std::uint8_t day[4] = {};
  const Var date = Var::long_(day);
  std::uint8_t birth[2] = {};
  const Var birthday = Var::short_(birth);
  // The section is laid out before the variables get their values. It holds their addresses, so
  // one layout prints twice with different contents.
  report::Section s =
      report::make_section(nullptr, {formatted(&telephone, &pictures::kTelephone), str("|"),
                                     formatted(&date, &pictures::kDate), str("|"),
                                     formatted(&birthday, &pictures::kFourDigits), str("|"),
                                     formatted(&page_count_, &pictures::kPageNumber)});
  assign(telephone, Value::of_real(2125551234.0));
  assign(date, Value::of(date_number(12, 25, 1991)));
  assign(birthday, Value::of(704));
  assign(page_count_, Value::of(12));
  report::print(s);
  assign(telephone, Value::of(0));
  assign(date, Value::of(date_number(5, 1, 1991)));
  assign(birthday, Value::of(1225));
  assign(page_count_, Value::of(1));
  report::print(s);
  // Leading zeros depend on the picture: 704 becomes 0704 and a zero telephone keeps its zeros,
  // while month 5 and page 1 are filled with blanks on the left.
  EXPECT_EQ(printed(),
            "(212)555-1234|12/25/91|0704| 12"
            "(000)000-0000| 5/01/91|1225|  1");
}

TEST_F(SectionsTest, FieldsWithoutSourceAndSectionStringsKeepTheirText) {
  report::Section s = report::make_section(nullptr, {str("TITLE"), field(nullptr, 3), str(1)});
  // The procedure sets a section string; a field without source leaves its bytes alone.
  assign(report::section_string(s, 2), Value::of_text("Z"));
  // The sourceless field covers offsets 5 to 7, after the five bytes of TITLE, so this is its
  // middle byte. Printing twice shows that a fill does not blank it.
  s.text[6] = 'q';
  report::print(s);
  report::print(s);
  EXPECT_EQ(printed(), "TITLE q ZTITLE q Z");
  EXPECT_EQ(text_of(s), "TITLE q Z");
}

TEST_F(SectionsTest, AFilledValueStaysUntilTheNextFill) {
  report::Section s = report::make_section(nullptr, {field(&last_name_, 5), str("!")});
  set_last("ADAMS");
  report::print(s);
  EXPECT_EQ(text_of(s), "ADAMS!");
  set_last("LEE");
  // Assigning the variable does not touch the section; the text changes at the next print, when
  // LEE is also padded over the old last letters.
  EXPECT_EQ(text_of(s), "ADAMS!");
  report::print(s);
  EXPECT_EQ(text_of(s), "LEE  !");
}

TEST_F(SectionsTest, SectionStringsAreNumberedAmongThemselves) {
  // Fields and control bytes take no number, so the comma is string 2 and the last byte string 3.
  // The comma lies at offset 72, after 50 + 2 + 20 bytes.
  report::Section s =
      report::make_section(nullptr, {str(50), LF, CR, field(&last_name_, 20), str(","), str(1)});
  const Var name_line = report::section_string(s, 1);
  EXPECT_EQ(name_line.size, 50);
  assign(name_line, Value::of_text(concatenate(clip("JOHN "), "  SMITH")));
  // The variable is one byte long, so JOHN is cut to J.
  assign(report::section_string(s, 3), Value::of_text("JOHN"));
  EXPECT_EQ(text_of(s).substr(0, 50), "JOHN  SMITH" + times(39, ' '));
  EXPECT_EQ(text_of(s).substr(72), ",J");
  // Past the last section string: a variable of no length, which no assignment can pass.
  const Var none = report::section_string(s, 4);
  EXPECT_EQ(none.size, 0);
  assign(none, Value::of_text("overflow"));
  EXPECT_EQ(text_of(s).size(), 74u);
  EXPECT_EQ(text_of(s).substr(72), ",J");
}

TEST_F(SectionsTest, ANamedSectionStringIsFoundByItsNameOnly) {
  constexpr report::StringName kInitial{"initial"};
  report::Section s = report::make_section(
      nullptr, {str("Mr"), field(&last_name_, 5), str(","), str(kInitial, 1), str(2)});
  const Var initial = report::section_string(s, kInitial);
  EXPECT_EQ(initial.size, 1);
  assign(initial, Value::of_text("JOHN"));
  // The field still shows five blanks because nothing has been printed; the assignment wrote
  // straight into the section's text.
  EXPECT_EQ(text_of(s), "Mr     ,J  ");
  // Known by its number too, counted among all the section strings.
  EXPECT_EQ(report::section_string(s, 3).data, initial.data);
  // An unknown name throws, unlike a number past the last string, which gives a variable of length
  // zero.
  EXPECT_THROW(report::section_string(s, report::StringName{"other"}), std::logic_error);
}

TEST_F(SectionsTest, ASectionWithTwoStringsOfOneNameIsRefused) {
  constexpr report::StringName kInitial{"initial"};
  // The clash is found while the section is being built, before any lookup by name.
  EXPECT_THROW(report::make_section(nullptr, {str(kInitial, 1), LF, str(kInitial, 2)}),
               std::logic_error);
}

TEST_F(SectionsTest, MembersOutsideTheTextAreCutToIt) {
  // A hand-built section whose fields reach past its text: only the bytes inside are filled.
  report::Section s;
  s.text = {'-', '-', '-', '-'};
  // Members are filled in order. The first puts W and X at offsets 2 and 3, then the picture's
  // opening parenthesis replaces the X. The last two start beyond the four bytes and have nothing
  // to write.
  s.members = {report::PrintField{2, &last_name_, 10},
               report::FormattedPrintField{3, &number_, &pictures::kTelephone},
               report::PrintField{9, &last_name_, 5}, report::SectionString{8, 4}};
  set_last("WXYZ");
  assign(number_, Value::of(5551234));
  report::print(s);
  EXPECT_EQ(text_of(s), "--W(");
  EXPECT_EQ(report::section_string(s, 1).size, 0);
}

TEST_F(SectionsTest, AStandAloneSectionGoesToThePrinterUncounted) {
  // Values other than zero show that the counters are neither advanced nor reset, although the
  // section contains a line feed.
  assign(page_count_, Value::of(5));
  assign(line_count_, Value::of(9));
  report::Section s = report::make_section(nullptr, {CR, str("HELLO"), LF});
  report::print(s);
  EXPECT_EQ(printed(), "\rHELLO\n");
  EXPECT_EQ(page(), 5);
  EXPECT_EQ(line(), 9);
  EXPECT_TRUE(printer_.raw_switches().empty());
  EXPECT_EQ(error_code(), 0);
}

TEST_F(SectionsTest, VariablesAndValuesPrintDirectly) {
  set_last("DOE");
  report::print(last_name_);
  // A group: every stored byte, control bytes included.
  std::uint8_t raw[4] = {'A', '\r', 0, 'B'};
  Var group = Var::string(raw, 4);
  // The type alone changes; the variable still covers the same four bytes.
  group.type = Type::kGroup;
  report::print(group);
  assign(number_, Value::of(-12));
  report::print(number_);
  report::print(Value::of_real(3.5));
  report::print(Value::of_text("end"));
  // The string variable prints at its full 20 bytes, but the numbers get no padding, so -12 and
  // 3.5 run together. The explicit length 4 keeps the zero byte from ending the expected text.
  EXPECT_EQ(printed(), "DOE" + times(17, ' ') + std::string("A\r\0B", 4) + "-123.5end");
}

}  // namespace
}  // namespace guild
