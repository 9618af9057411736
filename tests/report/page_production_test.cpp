// Page production: the byte stream of small reports (header, details crossing page breaks,
// footer with its advance), the page and line counters, and the open and close rules.
#include <gtest/gtest.h>

#include <string>

#include "app/pictures.h"
#include "report/report.h"
#include "report_fixture.h"

namespace guild {
namespace {

using report::blanks;
using report::CR;
using report::FF;
using report::field;
using report::formatted;
using report::LF;
using report::str;
using testing::times;

// A report with optional header and footer; the sections are built in the test body, after
// the report exists, since each names its report.
struct Paged {
  report::Report report;
  report::Section header;
  report::Section footer;
  report::Section detail;

  void wire(bool with_header, bool with_footer) {
    report.header = with_header ? &header : nullptr;
    report.footer = with_footer ? &footer : nullptr;
  }
};

class PageProductionTest : public testing::ReportTest {
 protected:
  // One-line header "H\n", one-line details showing the last name's first letter, a one-line
  // footer "F\n"; counters named.
  void small(Paged& p, int body, bool with_header = true, bool with_footer = true) {
    p.report.line_counter = &line_count_;
    p.report.page_counter = &page_count_;
    p.report.body_lines = static_cast<std::uint8_t>(body);
    p.header = report::make_section(&p.report, {str("H"), LF});
    p.footer = report::make_section(&p.report, {str("F"), LF});
    p.detail = report::make_section(&p.report, {field(&last_name_, 1), LF});
    p.wire(with_header, with_footer);
  }
  void detail(Paged& p, const std::string& letter) {
    set_last(letter);
    report::print(p.detail);
  }
};

TEST_F(PageProductionTest, FourDetailsOnThreeBodyLinesBreakOnceAndCloseWithTheAdvance) {
  Paged p;
  small(p, 3);
  report::open_report(p.report);
  EXPECT_EQ(printed(), "H\n");
  for (const char* letter : {"a", "b", "c", "d"}) detail(p, letter);
  EXPECT_EQ(printed(), "H\na\nb\nc\n\rF\nH\nd\n");
  report::close_report(p.report);
  EXPECT_EQ(printed(), "H\na\nb\nc\n\rF\nH\nd\n\r\n\nF\n");
  EXPECT_EQ(error_code(), 0);
  EXPECT_FALSE(report::is_open(p.report));
}

TEST_F(PageProductionTest, ClosingAReportNeverOpenedWritesNothing) {
  Paged p;
  small(p, 3);
  report::close_report(p.report);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(printer_.writes(), 0);
  EXPECT_TRUE(printer_.raw_switches().empty());
}

TEST_F(PageProductionTest, OpeningAnOpenReportPrintsNoSecondHeader) {
  Paged p;
  small(p, 3);
  report::open_report(p.report);
  detail(p, "a");
  report::open_report(p.report);
  EXPECT_EQ(printed(), "H\na\n");
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(line(), 3);
}

TEST_F(PageProductionTest, ADetailOfAClosedReportOpensItWithItsHeaderFirst) {
  Paged p;
  small(p, 3);
  assign(page_count_, Value::of(41));
  assign(line_count_, Value::of(17));
  detail(p, "x");
  EXPECT_TRUE(report::is_open(p.report));
  EXPECT_EQ(printed(), "H\nx\n");
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(line(), 3);
}

TEST_F(PageProductionTest, BodyLinesZeroNeverBreakAndCloseWithASingleCarriageReturn) {
  Paged p;
  small(p, 0);
  report::open_report(p.report);
  for (int i = 0; i < 40; ++i) detail(p, "z");
  report::close_report(p.report);
  EXPECT_EQ(
      printed(), "H\n" + [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "z\n";
        return s;
      }() + "\rF\n");
  EXPECT_EQ(page(), 1);
}

TEST_F(PageProductionTest, NeitherHeaderNorFooterWritesOnlyTheDetails) {
  Paged p;
  small(p, 2, false, false);
  report::open_report(p.report);
  EXPECT_EQ(printed(), "");
  for (const char* letter : {"a", "b", "c", "d", "e"}) detail(p, letter);
  report::close_report(p.report);
  EXPECT_EQ(printed(), "a\nb\nc\nd\ne\n");
  // A page start still counts a page at every break, header or not.
  EXPECT_EQ(page(), 3);
}

TEST_F(PageProductionTest, ADetailTallerThanTheBodyBreaksEvenAtTheTopOfAPage) {
  Paged p;
  small(p, 2);
  report::Section tall = report::make_section(&p.report, {str("T"), LF, LF, LF});
  report::open_report(p.report);
  report::print(tall);
  // The first page holds only its header, the advance of the body lines and the footer.
  EXPECT_EQ(printed(), "H\n\r\n\nF\nH\nT\n\n\n");
  EXPECT_EQ(page(), 2);
  // Lines on the page are past the body: the next detail starts a page without a footer.
  detail(p, "n");
  EXPECT_EQ(printed(), "H\n\r\n\nF\nH\nT\n\n\nH\nn\n");
  EXPECT_EQ(page(), 3);
  report::close_report(p.report);
  EXPECT_EQ(printed(), "H\n\r\n\nF\nH\nT\n\n\nH\nn\n\r\nF\n");
}

TEST_F(PageProductionTest, ASectionOfNoLinesNeverBreaksAPage) {
  Paged p;
  small(p, 2);
  report::Section closing = report::make_section(&p.report, {CR});
  report::open_report(p.report);
  detail(p, "a");
  detail(p, "b");
  report::print(closing);
  report::print(closing);
  EXPECT_EQ(printed(), "H\na\nb\n\r\r");
  EXPECT_EQ(page(), 1);
}

TEST_F(PageProductionTest, HeaderAndFooterPrintedOnDemand) {
  Paged p;
  small(p, 4);
  // The header of a closed report opens it and is printed once.
  report::print(p.header);
  EXPECT_EQ(printed(), "H\n");
  EXPECT_EQ(page(), 1);
  detail(p, "a");
  // The footer on demand advances to the body lines like a page end.
  report::print(p.footer);
  EXPECT_EQ(printed(), "H\na\n\r\n\n\nF\n");
  report::print(p.header);
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(line(), 2);
  EXPECT_EQ(printed(), "H\na\n\r\n\n\nF\nH\n");
}

TEST_F(PageProductionTest, AfterAFooterOnDemandTheNextDetailStartsAPageWithoutAnotherFooter) {
  Paged p;
  small(p, 4);
  report::open_report(p.report);
  detail(p, "a");
  report::print(p.footer);
  // The page now holds the detail, the advance and the footer: past the body lines.
  detail(p, "b");
  EXPECT_EQ(printed(), "H\na\n\r\n\n\nF\nH\nb\n");
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(line(), 3);
}

TEST_F(PageProductionTest, TheFooterOfAClosedReportOpensItWithItsHeader) {
  Paged p;
  small(p, 2);
  report::print(p.footer);
  EXPECT_EQ(printed(), "H\n\r\n\nF\n");
}

// The listing by name: header 6 lines, detail 5, footer 2 with its form feed, body 51.
class ListingTest : public PageProductionTest {
 protected:
  void SetUp() override {
    PageProductionTest::SetUp();
    std::memset(first_, ' ', sizeof first_);
    std::memset(middle_, ' ', sizeof middle_);
    std::memset(position_, ' ', sizeof position_);
    r_.line_counter = &line_count_;
    r_.page_counter = &page_count_;
    r_.body_lines = 51;
    header_ = report::make_section(
        &r_, {LF, CR, blanks(17), str("Print BY NAME/OFFICE HELD"), LF, LF, CR, blanks(7),
              str("LAST NAME, FIRST, MIDDLE INTL  OFFICE HELD"), CR, LF, LF, LF, CR});
    detail_ =
        report::make_section(&r_, {LF, CR, blanks(6), field(&last_name_, 20), blanks(1), str(1),
                                   blanks(1), str(","), blanks(2), field(&middle_name_, 1),
                                   blanks(3), field(&position_name_, 15), CR, LF, LF, LF, LF, CR});
    closing_ = report::make_section(&r_, {CR});
    footer_ = report::make_section(
        &r_, {LF, CR, blanks(64), str("PAGE"), blanks(1),
              formatted(&page_count_, &pictures::kPageNumber), CR, LF, CR, FF, CR});
    r_.header = &header_;
    r_.footer = &footer_;
  }

  void member(const std::string& last, const std::string& first, const std::string& middle,
              const std::string& office) {
    set_last(last);
    assign(report::section_string(detail_, 1), Value::of_text(first.substr(0, 1)));
    assign(middle_name_, Value::of_text(middle));
    assign(position_name_, Value::of_text(office));
    report::print(detail_);
  }

  static std::string header_bytes() {
    return "\n\r" + times(17, ' ') + "Print BY NAME/OFFICE HELD\n\n\r" + times(7, ' ') +
           "LAST NAME, FIRST, MIDDLE INTL  OFFICE HELD\r\n\n\n\r";
  }
  static std::string detail_bytes(const std::string& last20, char initial, char middle,
                                  const std::string& office15) {
    return "\n\r" + times(6, ' ') + last20 + " " + initial + " ,  " + middle + "   " + office15 +
           "\r\n\n\n\n\r";
  }
  static std::string footer_bytes(const std::string& page3) {
    return "\n\r" + times(64, ' ') + "PAGE " + page3 + "\r\n\r\f\r";
  }

  report::Report r_;
  report::Section header_, detail_, closing_, footer_;
  std::uint8_t first_[20];
  std::uint8_t middle_[1];
  std::uint8_t position_[15];
  const Var middle_name_ = Var::string(middle_, 1);
  const Var position_name_ = Var::string(position_, 15);
};

TEST_F(ListingTest, SectionsHaveTheirByteCountsAndLines) {
  EXPECT_EQ(header_.text.size(), 101u);
  EXPECT_EQ(header_.lines, 6);
  EXPECT_EQ(detail_.text.size(), 59u);
  EXPECT_EQ(detail_.lines, 5);
  EXPECT_EQ(closing_.text.size(), 1u);
  EXPECT_EQ(closing_.lines, 0);
  EXPECT_EQ(footer_.text.size(), 79u);
  EXPECT_EQ(footer_.lines, 2);
  // Column positions on the detail line: last name 7, initial 28, comma 30, middle 33,
  // office 37 (1-based, after the LF CR that start the section).
  ASSERT_EQ(detail_.members.size(), 5u);
  EXPECT_EQ(std::get<report::PrintField>(detail_.members[0]).offset, 2 + 6);
  EXPECT_EQ(std::get<report::SectionString>(detail_.members[1]).offset, 2 + 27);
  EXPECT_EQ(std::get<report::SectionString>(detail_.members[2]).offset, 2 + 29);
  EXPECT_EQ(std::get<report::PrintField>(detail_.members[3]).offset, 2 + 32);
  EXPECT_EQ(std::get<report::PrintField>(detail_.members[4]).offset, 2 + 36);
}

TEST_F(ListingTest, EmptyListingIsHeaderClosingAndAFullAdvance) {
  report::open_report(r_);
  report::print(closing_);
  report::close_report(r_);
  EXPECT_EQ(printed(), header_bytes() + "\r" + "\r" + times(51, '\n') + footer_bytes("  1"));
  EXPECT_EQ(printer_.raw_switches(), (std::vector<bool>{true, false}));
}

TEST_F(ListingTest, TheEleventhMemberStartsPageTwo) {
  report::open_report(r_);
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(line(), 7);
  std::string expected = header_bytes();
  for (int i = 0; i < 10; ++i) {
    member("SMITH", "JOHN", "Q", "TREASURER");
    expected += detail_bytes("SMITH" + times(15, ' '), 'J', 'Q', "TREASURER      ");
  }
  EXPECT_EQ(line(), 57);
  EXPECT_EQ(printed(), expected);

  member("JONES-WORTHINGTON-SMYTHE", "", "", "PRESIDENT OF THE BOARD");
  expected += "\r\n" + footer_bytes("  1") + header_bytes();
  // A blank first name prints a blank initial; long values are cut to their widths.
  expected += detail_bytes("JONES-WORTHINGTON-SM", ' ', ' ', "PRESIDENT OF TH");
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(line(), 12);

  report::print(closing_);
  report::close_report(r_);
  expected += "\r\r" + times(46, '\n') + footer_bytes("  2");
  EXPECT_EQ(printed(), expected);
}

TEST_F(ListingTest, FieldsShowTheLineAtWhichTheirSectionStarts) {
  // The line counter in the detail shows where it starts; in the footer, the line the
  // footer starts on (the advance is counted before the footer is filled).
  detail_.members.push_back(report::PrintField{2, &line_count_, 3});
  footer_.members.push_back(report::PrintField{2, &line_count_, 3});
  report::open_report(r_);
  for (int i = 0; i < 11; ++i) member("A", "B", "C", "D");
  const std::string& out = printed();
  // The first detail starts on line 7, the tenth on 52, the eleventh (page 2) on 7.
  const std::size_t first = header_bytes().size();
  EXPECT_EQ(out.substr(first + 2, 3), "7  ");
  EXPECT_EQ(out.substr(first + 9 * 59 + 2, 3), "52 ");
  const std::size_t footer_at = first + 10 * 59 + 2;  // after CR, LF
  EXPECT_EQ(out.substr(footer_at + 2, 3), "58 ");
  const std::size_t eleventh = footer_at + 79 + 101;
  EXPECT_EQ(out.substr(eleventh + 2, 3), "7  ");
}

// Reports whose header and footer are single carriage returns, as the roster and the labels
// use them.
struct Bare {
  report::Report report;
  report::Section header, footer, detail, closing;
};

class BareReportTest : public testing::ReportTest {
 protected:
  void build(Bare& b, int body, int detail_lines) {
    b.report.line_counter = &line_count_;
    b.report.page_counter = &page_count_;
    b.report.body_lines = static_cast<std::uint8_t>(body);
    b.header = report::make_section(&b.report, {CR});
    b.footer = report::make_section(&b.report, {CR});
    b.closing = report::make_section(&b.report, {CR});
    b.detail = report::make_section(&b.report, {field(&last_name_, 2)});
    for (int i = 0; i < detail_lines; ++i) b.detail.text.push_back('\n');
    b.detail.lines = static_cast<std::uint16_t>(detail_lines);
    b.report.header = &b.header;
    b.report.footer = &b.footer;
  }
  std::string run(Bare& b, int members) {
    report::open_report(b.report);
    for (int i = 0; i < members; ++i) {
      set_last(std::to_string(10 + i % 90));
      report::print(b.detail);
    }
    report::print(b.closing);
    report::close_report(b.report);
    return printed();
  }
};

TEST_F(BareReportTest, RosterOfFifteenBreaksAfterFourteenWithoutAFormFeed) {
  Bare b;
  build(b, 59, 4);
  std::string expected = "\r";
  for (int i = 0; i < 14; ++i) expected += std::to_string(10 + i) + "\n\n\n\n";
  expected += "\r\n\n\n\r\r";
  expected += "24\n\n\n\n";
  expected += "\r\r" + times(55, '\n') + "\r";
  EXPECT_EQ(run(b, 15), expected);
  EXPECT_EQ(page(), 2);
}

TEST_F(BareReportTest, RosterWithoutMembersAdvancesTheWholePage) {
  Bare b;
  build(b, 59, 4);
  EXPECT_EQ(run(b, 0), "\r\r\r" + times(59, '\n') + "\r");
}

TEST_F(BareReportTest, LabelsNeverBreakAPage) {
  Bare b;
  build(b, 0, 6);
  std::string expected = "\r";
  for (int i = 0; i < 30; ++i) expected += std::to_string(10 + i) + times(6, '\n');
  expected += "\r\r\r";
  EXPECT_EQ(run(b, 30), expected);
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(line(), 1 + 30 * 6);
}

TEST_F(BareReportTest, LabelsWithoutMembersAreCarriageReturnsOnly) {
  Bare b;
  build(b, 0, 6);
  EXPECT_EQ(run(b, 0), "\r\r\r\r");
}

}  // namespace
}  // namespace guild
