// How the printer stream lies on paper (the print head the PDF is drawn from), and the paper
// and label sheets the environment names.
#include "runtime/host/print/print_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/print/page_geometry.h"
#include "runtime/host/print/paper.h"

namespace guild {
namespace {

// The pages of a stream as UTF-8 lines.
std::vector<std::vector<std::string>> pages(const std::string& stream, int page_lines) {
  std::vector<std::vector<std::string>> out;
  // A page_lines of 0 sets no page length: in the rows that use it, a page ends at a form feed or
  // at the end of the stream.
  for (const auto& page : host::lay_out_pages(stream, page_lines)) {
    std::vector<std::string> lines;
    for (const auto& line : page.lines) lines.push_back(host::to_utf8(line));
    out.push_back(lines);
  }
  return out;
}

using Pages = std::vector<std::vector<std::string>>;

// Four of the rows traced: in "ab\ncd" the line feed keeps the column, so cd lands in columns 3
// and 4. In "a\tb\bc" the tab goes to column 9, b prints there, the backspace returns to it and c
// replaces b. In "abc\r  X" the two blanks leave a and b standing and X replaces c. With two lines
// to a page, the line feed after "2" already ends page one, so the form feed behind it adds no
// blank page.
TEST(PrintHead, ControlBytesMoveTheHeadAsAPrinterDoes) {
  const struct {
    const char* what;
    // A std::string with an explicit length, because one row holds a 00h byte that would end a C
    // string early.
    std::string stream;
    int page_lines;
    Pages expected;
  } cases[] = {
      {"CR back to column 1, LF down in the same column",
       "ab\ncd\r\nef",
       0,
       {{"ab", "  cd", "ef"}}},
      {"a form feed ejects the page", "one\fTWO\f", 0, {{"one"}, {"TWO"}}},
      {"two form feeds give a blank page", "a\f\fb", 0, {{"a"}, {}, {"b"}}},
      {"a page full of lines is cut", "1\r\n2\r\n3\r\n4", 2, {{"1", "2"}, {"3", "4"}}},
      {"no blank page for a form feed right after the cut",
       "1\r\n2\r\n\f3",
       2,
       {{"1", "2"}, {"3"}}},
      {"blank lines above the text stay, below it go", "\n\nx\n\n\n", 0, {{"", "", "x"}}},
      {"trailing blanks go", "ab   \r\n", 0, {{"ab"}}},
      {"a blank over a letter leaves the letter, a letter over one replaces it",
       "abc\r  X\r \x20",
       0,
       {{"abX"}}},
      {"tab to the next multiple of eight, backspace one back", "a\tb\bc", 0, {{"a       c"}}},
      {"PC characters decoded, 00h a blank",
       std::string("M\x81LLER\x00\xc9\xcd\xbb", 10),
       0,
       {{"MüLLER ╔═╗"}}},
      {"the control range as the PC shows it", "\x01\x03\x1b", 0, {{"☺♥←"}}},
      {"nothing printed gives no page", "\r\r\r", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pages(c.stream, c.page_lines), c.expected) << c.what;
}

TEST(PrintHead, LabelsAreCutEverySixLines) {
  std::string stream = "\r\r";
  // One label sends 1 + 1 + 4 = 6 line feeds, exactly the page length given below, so the cut
  // falls between labels without a form feed. The empty name still sends its line feed, which
  // keeps STREET on the second line.
  for (const char* name : {"ANNA  ONE", "", "BOB  THREE"})
    stream += std::string(name) + "\n\rSTREET\n\rCITY\r\n\n\n\n\r";
  stream += "\r\r\r";
  // The blank label keeps its place; the closing CRs make no label.
  EXPECT_EQ(pages(stream, 6), (Pages{{"ANNA  ONE", "STREET", "CITY"},
                                     {"", "STREET", "CITY"},
                                     {"BOB  THREE", "STREET", "CITY"}}));
}

TEST(PrintHead, AStreamWithoutLineEndsDoesNotGrowForEver) {
  // 1 << 20 is 1,048,576 characters with no line end. The line is expected to stop at 1024
  // columns, which bounds the memory one line can take.
  const auto laid = host::lay_out_pages(std::string(1 << 20, 'x'), 0);
  ASSERT_EQ(laid.size(), 1u);
  EXPECT_EQ(laid[0].lines.at(0).size(), 1024u);
}

class PaperTest : public ::testing::Test {
 protected:
  // Environment variables belong to the whole process, so a value left set here would choose the
  // paper in a later test.
  void TearDown() override {
    for (const char* v : {"GUILD_PAPER", "GUILD_LABELS", "LC_ALL", "LC_PAPER", "LANG"})
      ::unsetenv(v);
  }
};

TEST_F(PaperTest, PaperByNameOrByTheLocale) {
  EXPECT_EQ(host::paper_named("A4")->name, "a4");
  // A4 is 210 mm wide: 210 / 25.4 * 72 = 595.28 points. Letter is 11 inches high, exactly 792
  // points, so its check needs no tolerance.
  EXPECT_NEAR(host::paper_named("a4")->width, 595.28, 0.01);
  EXPECT_EQ(host::paper_named("Letter")->height, 792);
  EXPECT_FALSE(host::paper_named("a5").has_value());
  host::PrintoutSettings settings;
  ::setenv("GUILD_PAPER", "letter", 1);
  // The result is an error text, and an empty one means the settings were accepted.
  EXPECT_EQ(host::printout_settings_from_environment(settings), "");
  EXPECT_EQ(settings.paper.name, "letter");
  ::setenv("GUILD_PAPER", "quarto", 1);
  EXPECT_EQ(host::printout_settings_from_environment(settings), "unknown paper quarto");
  ::unsetenv("GUILD_PAPER");
  // The C locale's paper is A4; a locale that is not installed is judged by its territory.
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(host::locale_paper().name, "a4");
  ::setenv("LC_ALL", "en_US.UTF-8.not-installed", 1);
  // The made-up suffix keeps the system from finding the locale, so the answer comes from the US
  // or DE in the name and not from what is installed on the machine.
  EXPECT_EQ(host::locale_paper().name, "letter");
  ::setenv("LC_ALL", "de_DE.UTF-8.not-installed", 1);
  EXPECT_EQ(host::locale_paper().name, "a4");
}

// A print queue's paper comes before the locale's, GUILD_PAPER before both; a label layout
// given alone is the sheet of the paper in force.
TEST_F(PaperTest, TheQueuesPaperBeforeTheLocalesAndGuildPaperBeforeBoth) {
  ::setenv("LC_ALL", "C", 1);
  const host::Paper letter = *host::paper_named("letter");
  host::PrintoutSettings settings;
  ::setenv("GUILD_LABELS", "3x10", 1);
  EXPECT_EQ(host::printout_settings_from_environment(settings, letter), "");
  EXPECT_EQ(settings.paper.name, "letter");
  EXPECT_EQ(settings.sheet->name, "letter-3x10");
  ::setenv("GUILD_LABELS", "2x7", 1);
  EXPECT_EQ(host::printout_settings_from_environment(settings, letter), "");
  EXPECT_EQ(settings.sheet->name, "letter-2x7");
  EXPECT_EQ(host::printout_settings_from_environment(settings), "");
  EXPECT_EQ(settings.paper.name, "a4");
  EXPECT_EQ(settings.sheet->name, "a4-2x7");
  ::setenv("GUILD_PAPER", "a4", 1);
  EXPECT_EQ(host::printout_settings_from_environment(settings, letter), "");
  EXPECT_EQ(settings.paper.name, "a4");
  // The margins every printer keeps where nothing says more.
  EXPECT_NEAR(settings.margins.left, 5 * host::kPointsPerMm, 1e-9);
  EXPECT_NEAR(settings.margins.bottom, 5 * host::kPointsPerMm, 1e-9);
}

TEST_F(PaperTest, LabelSheetsByNameByLayoutOrInMillimetres) {
  const auto a4 = *host::paper_named("a4");
  const auto letter = *host::paper_named("letter");
  std::string error;
  const auto a4_3x7 = host::label_sheet_named("A4-3x7", letter, error);
  ASSERT_TRUE(a4_3x7.has_value());
  EXPECT_EQ(a4_3x7->paper.name, "a4");
  EXPECT_EQ(a4_3x7->per_sheet(), 21);
  EXPECT_EQ(host::label_sheet_named("3x10", a4, error)->name, "letter-3x10");
  // A layout made on both papers: the one of the paper in use.
  EXPECT_EQ(host::label_sheet_named("2x7", a4, error)->name, "a4-2x7");
  EXPECT_EQ(host::label_sheet_named("2x7", letter, error)->name, "letter-2x7");
  const auto custom = host::label_sheet_named("2x4,90,60,10,12", a4, error);
  ASSERT_TRUE(custom.has_value());
  EXPECT_EQ(custom->per_sheet(), 8);
  EXPECT_NEAR(custom->pitch_y, 60 * host::kPointsPerMm, 1e-9);
  EXPECT_EQ(custom->paper.name, "a4");
  for (const char* bad : {"9x99", "banana", "2x4,90,60", "2x4,90,-1,10,12", "0x4,1,1,1,1"}) {
    error.clear();
    EXPECT_FALSE(host::label_sheet_named(bad, a4, error).has_value()) << bad;
    EXPECT_EQ(error, std::string("unknown label sheet ") + bad);
  }
  // A sheet of the user's own that does not fit the paper is refused with the reason.
  const struct {
    const char* setting;
    const char* reason;
  } too_big[] = {
      {"3x7,70,38.1,15,5", "is wider than the paper (a4)"},
      {"2x8,99,38.1,10,5", "is taller than the paper (a4)"},
  };
  for (const auto& c : too_big) {
    error.clear();
    EXPECT_FALSE(host::label_sheet_named(c.setting, a4, error).has_value()) << c.setting;
    EXPECT_EQ(error, std::string("label sheet ") + c.setting + " " + c.reason);
  }
  // Every known sheet fits on its paper.
  for (const auto& sheet : host::known_label_sheets()) {
    EXPECT_LE(sheet.left + (sheet.columns - 1) * sheet.pitch_x + sheet.width,
              sheet.paper.width + 0.01)
        << sheet.name;
    EXPECT_LE(sheet.top + (sheet.rows - 1) * sheet.pitch_y + sheet.height,
              sheet.paper.height + 0.01)
        << sheet.name;
  }
}

// The page geometry: the columns centred on the sheet, inside the printable area (5 mm at
// least), at 10 characters an inch where they fit; 6 lines an inch.
TEST(PageGeometryTest, ColumnsAreCentredInsideThePrintableAreaAtTenAnInchWhereTheyFit) {
  const auto a4 = *host::paper_named("a4");
  const auto letter = *host::paper_named("letter");
  const double mm = host::kPointsPerMm;
  const host::Margins least{host::kLeastMargin, host::kLeastMargin, host::kLeastMargin,
                            host::kLeastMargin};
  const struct {
    const char* name;
    host::Paper paper;
    host::Margins margins;
    int columns;
    double column;  // points
    int lines;
  } cases[] = {
      // Letter holds 80 and 81 columns at 10 an inch within 5 mm; A4 does not: narrower.
      {"letter 80", letter, least, 80, 7.2, 60},
      {"letter 81", letter, least, 81, 7.2, 60},
      {"a4 80", a4, least, 80, (210 - 10) * mm / 80, 64},
      {"a4 81", a4, least, 81, (210 - 10) * mm / 81, 64},
      // A queue's larger margins: the wider side holds on both sides; 1 inch top and bottom.
      {"letter queue", letter, {18, 25, 72, 72}, 80, (612 - 50.0) / 80, 54},
      // A queue that says nothing (all 0) still gets 5 mm.
      {"a4 no margins", a4, {}, 80, (210 - 10) * mm / 80, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const host::PageGeometry g = host::page_geometry(c.paper, c.margins, c.columns);
    EXPECT_NEAR(g.column, c.column, 1e-9);
    const double right = g.left + c.columns * g.column;
    // Centred to the point, not to a whole column.
    EXPECT_NEAR(g.left, c.paper.width - right, 1e-9);
    const double side = std::max({c.margins.left, c.margins.right, host::kLeastMargin});
    EXPECT_GE(g.left, side - 1e-9);
    EXPECT_EQ(g.lines, c.lines);
    EXPECT_GE(g.top, std::max(c.margins.top, host::kLeastMargin));
    EXPECT_LE(g.top + g.lines * g.pitch,
              c.paper.height - std::max(c.margins.bottom, host::kLeastMargin) + 1e-9);
  }
}

TEST(PageGeometryTest, APageOfLabelsHoldsWholeLabelsOnly) {
  const struct {
    int page, label, lines;
  } cases[] = {{64, 6, 60}, {60, 6, 60}, {64, 0, 64}, {5, 6, 5}, {64, 9, 63}};
  for (const auto& c : cases)
    EXPECT_EQ(host::label_page_lines(c.page, c.label), c.lines) << c.page << " " << c.label;
}

}  // namespace
}  // namespace guild
