// Printouts as PDF, read back with poppler's pdftotext: the listings page by page as the
// stream gives them, and mailing labels on sheets, each label in its cell.
#include "runtime/host/print/pdf_printout.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "label_fixture.h"
#include "listing_fixture.h"
#include "runtime/host/cp437.h"
#include "runtime/host/print/page_geometry.h"
#include "runtime/host/print/paper.h"
#include "runtime/host/print/pdf_printer.h"
#include "runtime/host/print/print_head.h"

namespace guild {
namespace {

// The output of a command.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// The text of every page of a PDF as pdftotext -layout reads it (extra options before the
// file name).
std::vector<std::string> pdf_pages(const std::filesystem::path& pdf,
                                   const std::string& options = "") {
  const std::string text =
      run_command("pdftotext -layout " + options + " '" + pdf.string() + "' -");
  std::vector<std::string> pages;
  std::string page;
  for (char c : text) {
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else {
      page += c;
    }
  }
  if (!page.empty()) pages.push_back(page);
  return pages;
}

int pdf_page_count(const std::filesystem::path& pdf) {
  const std::string info = run_command("pdfinfo '" + pdf.string() + "'");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Lines without trailing blanks, without the blank lines above the first and below the last.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
  // The page's margin is no part of its text.
  std::size_t margin = std::string::npos;
  for (const auto& l : lines)
    if (!l.empty()) margin = std::min(margin, l.find_first_not_of(' '));
  for (auto& l : lines)
    if (!l.empty()) l.erase(0, margin);
  return lines;
}

// pdftotext gives a long run of blank lines as a short one: runs of blank lines as one.
std::vector<std::string> squeezed(std::vector<std::string> lines) {
  std::vector<std::string> out;
  for (auto& line : lines) {
    if (line.empty() && !out.empty() && out.back().empty()) continue;
    out.push_back(std::move(line));
  }
  return out;
}

// The lines of each page that hold text, numbered from the first one, from where pdftotext
// finds the words (6 lines an inch).
std::vector<std::vector<int>> text_rows(const std::filesystem::path& pdf) {
  const std::string boxes = run_command("pdftotext -bbox '" + pdf.string() + "' -");
  std::vector<std::vector<double>> tops;
  for (std::size_t at = 0; (at = boxes.find('<', at)) != std::string::npos; ++at) {
    if (boxes.compare(at, 6, "<page ") == 0) tops.emplace_back();
    if (boxes.compare(at, 6, "<word ") == 0 && !tops.empty())
      tops.back().push_back(std::atof(boxes.c_str() + boxes.find("yMin=\"", at) + 6));
  }
  std::vector<std::vector<int>> pages;
  for (const auto& page : tops) {
    std::vector<int> rows;
    const double first = page.empty() ? 0 : *std::min_element(page.begin(), page.end());
    for (const double top : page) rows.push_back(static_cast<int>(std::lround((top - first) / 12)));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    pages.push_back(rows);
  }
  return pages;
}

std::vector<int> text_rows_of(const std::vector<std::string>& lines) {
  std::vector<int> rows;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty()) rows.push_back(static_cast<int>(i));
  return rows;
}

// What a printer shows of the stream, page by page: cut at form feeds, lines at line feeds,
// a carriage return back to the first column, the PC characters in UTF-8.
std::vector<std::string> stream_pages(const std::string& stream) {
  std::vector<std::string> pages;
  std::vector<std::string> page(1);
  std::size_t column = 0;
  auto end_page = [&] {
    std::string text;
    for (const auto& line : page) text += line + "\n";
    pages.push_back(text);
    page.assign(1, "");
    column = 0;
  };
  for (const char c : stream) {
    if (c == '\f') {
      end_page();
    } else if (c == '\n') {
      page.emplace_back(std::string(column, ' '));
    } else if (c == '\r') {
      column = 0;
    } else {
      // The listings never print over what a line holds: the column is where the line ends.
      std::string& line = page.back();
      std::size_t cells = 0;
      for (unsigned char b : line) cells += (b & 0xC0) != 0x80;
      if (column < cells) line.clear(), column = 0;  // not used by these streams
      line += host::cp437_to_utf8(static_cast<std::uint8_t>(c));
      ++column;
    }
  }
  if (lines_of([&] {
        std::string text;
        for (const auto& line : page) text += line + "\n";
        return text;
      }())
          .size() > 0)
    end_page();
  return pages;
}

// The columns a stream's pages are drawn in: 80, or its widest line's.
int stream_columns(const std::string& stream, int page_lines) {
  std::size_t widest = 80;
  for (const auto& page : host::lay_out_pages(stream, page_lines))
    for (const auto& line : page.lines) widest = std::max(widest, line.size());
  return static_cast<int>(widest);
}

// A word's box on its page, as pdftotext -bbox gives it, in points from the top left.
struct Box {
  double x0, y0, x1, y1;
  std::string text;
};
struct BoxedPage {
  double width = 0, height = 0;
  std::vector<Box> words;
};

double attribute(const std::string& text, std::size_t at, const char* name) {
  const auto found = text.find(std::string(name) + "=\"", at);
  return found == std::string::npos ? -1 : std::atof(text.c_str() + found + std::strlen(name) + 2);
}

std::vector<BoxedPage> boxed_pages(const std::filesystem::path& pdf) {
  const std::string boxes = run_command("pdftotext -bbox '" + pdf.string() + "' -");
  std::vector<BoxedPage> pages;
  for (std::size_t at = 0; (at = boxes.find('<', at)) != std::string::npos; ++at) {
    if (boxes.compare(at, 6, "<page ") == 0) {
      pages.push_back({attribute(boxes, at, "width"), attribute(boxes, at, "height"), {}});
    } else if (boxes.compare(at, 6, "<word ") == 0 && !pages.empty()) {
      const auto open = boxes.find('>', at) + 1;
      const auto close = boxes.find("</word>", open);
      pages.back().words.push_back({attribute(boxes, at, "xMin"), attribute(boxes, at, "yMin"),
                                    attribute(boxes, at, "xMax"), attribute(boxes, at, "yMax"),
                                    boxes.substr(open, close - open)});
    }
  }
  return pages;
}

constexpr double kMm = 72.0 / 25.4;

// Every word of every page inside the 5 mm every printer can print.
void expect_inside_printable_area(const std::vector<BoxedPage>& pages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const Box& w : pages[p].words) {
      EXPECT_GE(w.x0, 5 * kMm - 0.01) << "page " << p + 1 << " " << w.text;
      EXPECT_LE(w.x1, pages[p].width - 5 * kMm + 0.01) << "page " << p + 1 << " " << w.text;
      EXPECT_GE(w.y0, 5 * kMm - 0.01) << "page " << p + 1 << " " << w.text;
      EXPECT_LE(w.y1, pages[p].height - 5 * kMm + 0.01) << "page " << p + 1 << " " << w.text;
    }
  }
}

class PdfListing : public listing_test::ListingTest {
 protected:
  void add_members(int count) {
    for (int i = 0; i < count; ++i) {
      listing_test::Person p;
      // Accented names in the PC character set: ü is 81h, é 82h, Å 8Fh.
      p.last = std::string(i % 3 == 0   ? "M\x81LLER"
                           : i % 3 == 1 ? "CAF\x82"
                                        : "\x8FSTR\x94M") +
               std::to_string(1000 + i);
      p.first = "ANNA";
      p.position = "TREASURER";
      p.club = "ROWING";
      p.homephon = 5551234;
      add(p);
    }
  }
  std::filesystem::path pdf_ = folder_ / "ROSTER.PDF";
};

TEST_F(PdfListing, EachPageOfAListingIsAPageOfThePdf) {
  for (const int members : {11, 200}) {
    SCOPED_TRACE(members);
    files::close_all_files();
    ASSERT_EQ(files::create(app::GUILD()), 0);
    add_members(members);
    printer_.clear();
    EXPECT_EQ(run("RPT_NAME"), -1);
    const std::string stream = printed();
    const auto expected = stream_pages(stream);
    // Ten members to a page.
    EXPECT_EQ(expected.size(), static_cast<std::size_t>((members + 9) / 10));

    host::PrintoutSettings settings;
    settings.paper = *host::paper_named("a4");
    ASSERT_EQ(host::render_pdf_file(stream, settings, pdf_.string()), "");
    EXPECT_EQ(pdf_page_count(pdf_), static_cast<int>(expected.size()));
    const double column =
        host::page_geometry(settings.paper, settings.margins, stream_columns(stream, 64)).column;
    const auto pages = pdf_pages(pdf_, "-fixed " + std::to_string(column));
    ASSERT_EQ(pages.size(), expected.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(squeezed(lines_of(pages[i])), squeezed(lines_of(expected[i]))) << "page " << i + 1;
    // Where the lines stand on each page, which the text above leaves out.
    const auto rows = text_rows(pdf_);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i], text_rows_of(lines_of(expected[i]))) << "page " << i + 1;
  }
}

// Lines of 80 and of 81 columns, read back from the PDF: centred within 0.5 mm on A4 and on
// Letter, inside the 5 mm margins, at 10 characters an inch on Letter, narrower on A4.
TEST(PdfGeometry, ColumnsAreCentredInsideThePrintableArea) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("guild_pdf_geometry_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto pdf = folder / "g.pdf";
  for (const char* paper : {"a4", "letter"}) {
    for (const int columns : {80, 81}) {
      SCOPED_TRACE(std::string(paper) + " " + std::to_string(columns));
      host::PrintoutSettings settings;
      settings.paper = *host::paper_named(paper);
      // A full line, and one word at column 11.
      const std::string stream = std::string(static_cast<std::size_t>(columns), 'X') + "\r\n" +
                                 std::string(10, ' ') + "Y\r\n";
      ASSERT_EQ(host::render_pdf_file(stream, settings, pdf.string()), "");
      const auto pages = boxed_pages(pdf);
      ASSERT_EQ(pages.size(), 1u);
      ASSERT_EQ(pages[0].words.size(), 2u);
      const Box& line = pages[0].words[0];
      EXPECT_NEAR(pages[0].width, settings.paper.width, 0.01);
      EXPECT_NEAR(line.x0, pages[0].width - line.x1, 0.5 * kMm);
      const double column = (line.x1 - line.x0) / columns;
      if (std::string(paper) == "letter") {
        EXPECT_NEAR(column, 7.2, 0.01);
      }
      EXPECT_NEAR(pages[0].words[1].x0, line.x0 + 10 * column, 0.05);
      expect_inside_printable_area(pages);
    }
  }
  std::filesystem::remove_all(folder);
}

// Every listing, on A4 and on Letter: every glyph inside the printable area, its columns
// centred (the page's text starts where the centred geometry puts column 1).
TEST_F(PdfListing, EveryListingStaysInsideThePrintableAreaOnA4AndLetter) {
  add_members(30);
  for (const char* procedure :
       {"RPT_NAME", "RPT_GUILD", "RPT_BIRTHDAY", "RPT_HIRED", "RPT_POSITION"}) {
    printer_.clear();
    EXPECT_EQ(run(procedure), -1) << procedure;
    const std::string stream = printed();
    for (const char* paper : {"a4", "letter"}) {
      SCOPED_TRACE(std::string(procedure) + " on " + paper);
      host::PrintoutSettings settings;
      settings.paper = *host::paper_named(paper);
      ASSERT_EQ(host::render_pdf_file(stream, settings, pdf_.string()), "");
      const auto pages = boxed_pages(pdf_);
      ASSERT_FALSE(pages.empty());
      expect_inside_printable_area(pages);
      const int lines = host::page_geometry(settings.paper, settings.margins, 80).lines;
      const auto g =
          host::page_geometry(settings.paper, settings.margins, stream_columns(stream, lines));
      for (const auto& page : pages)
        for (const Box& w : page.words) {
          const double at = (w.x0 - g.left) / g.column;
          EXPECT_NEAR(at, std::round(at), 0.01) << w.text;
        }
    }
  }
}

// The words of each line, for text whose spacing pdftotext guesses (labels of several sizes).
std::vector<std::string> words_of_lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(text)) {
    std::istringstream in(line);
    std::string word;
    std::string joined;
    while (in >> word) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) out.push_back(joined);
  }
  return out;
}

class PdfLabels : public testing::LabelTest {
 protected:
  void TearDown() override {
    ::unsetenv("GUILD_LABELS");
    ::unsetenv("GUILD_PAPER");
    LabelTest::TearDown();
  }
  // Members named by number, so that name order is number order.
  void add_members(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(100 + i);
      texts_.push_back(
          {"ANNA" + n, "MEMBER" + n, n + " ELM STREET", "SPRINGFIELD", "IL", "627" + n});
    }
    for (const auto& t : texts_) {
      add_member(
          {t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str(), ""});
    }
  }
  // The lines of the i-th label as printed.
  std::vector<std::string> label(std::size_t i) const {
    const auto& t = texts_[i];
    return {t[0] + " " + t[1], t[2], t[3] + " " + t[4] + " " + t[5]};
  }
  // Prints the labels in name order through a PDF printer, as GUILD_PRINTER=NAME.pdf does.
  void print_labels() {
    host::PdfPrinter device(pdf_.string());
    host::attach_printer(&device);
    EXPECT_EQ(run("NAME_LABEL"), -1);
    host::attach_printer(&printer_);
    ASSERT_TRUE(std::filesystem::exists(pdf_));
  }
  // The text inside one cell of the sheet.
  std::string cell(const host::LabelSheet& sheet, int page, int index) const {
    const double x = sheet.left + (index % sheet.columns) * sheet.pitch_x;
    const double y = sheet.top + (index / sheet.columns) * sheet.pitch_y;
    char crop[200];
    std::snprintf(crop, sizeof crop, "-f %d -l %d -x %d -y %d -W %d -H %d", page, page,
                  static_cast<int>(x), static_cast<int>(y), static_cast<int>(sheet.width),
                  static_cast<int>(sheet.height));
    return run_command("pdftotext -layout -r 72 " + std::string(crop) + " '" + pdf_.string() +
                       "' -");
  }

  std::vector<std::vector<std::string>> texts_;
  std::filesystem::path pdf_ = folder_ / "labels.pdf";
};

TEST_F(PdfLabels, EveryLabelsLinesStandInOrderInItsCellOfTheSheet) {
  const struct {
    const char* sheet;
    const char* paper;
    int members;
    int pages;
  } cases[] = {{"a4-3x7", "a4", 25, 2}, {"3x10", "letter", 35, 2}, {"letter-2x10", "a4", 41, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    files::close_all_files();
    ASSERT_EQ(files::create(app::GUILD()), 0);
    texts_.clear();
    add_members(c.members);
    ::setenv("GUILD_LABELS", c.sheet, 1);
    ::setenv("GUILD_PAPER", c.paper, 1);
    print_labels();
    std::string error;
    const auto sheet = host::label_sheet_named(c.sheet, *host::paper_named(c.paper), error);
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(pdf_page_count(pdf_), c.pages);
    for (int i = 0; i < c.members; ++i) {
      const int page = i / sheet->per_sheet() + 1;
      EXPECT_EQ(words_of_lines(cell(*sheet, page, i % sheet->per_sheet())), label(i))
          << "label " << i + 1;
    }
    // The cells after the last label are empty.
    const int last = c.members % sheet->per_sheet();
    if (last != 0) {
      EXPECT_EQ(words_of_lines(cell(*sheet, c.pages, last)), std::vector<std::string>{});
    }
  }
}

TEST_F(PdfLabels, WithoutASheetTheLabelsAreTheStreamAsItIs) {
  add_members(3);
  ::setenv("GUILD_PAPER", "a4", 1);
  print_labels();
  EXPECT_EQ(pdf_page_count(pdf_), 1);
  std::vector<std::string> all;
  for (std::size_t i = 0; i < 3; ++i)
    for (const auto& line : label(i)) all.push_back(line);
  EXPECT_EQ(words_of_lines(pdf_pages(pdf_).at(0)), all);
  // One label every six lines.
  EXPECT_EQ(text_rows(pdf_).at(0), (std::vector<int>{0, 1, 2, 6, 7, 8, 12, 13, 14}));
}

// Without a sheet a page holds whole labels only: 10 labels of 6 lines on a page of A4 (64
// lines) and of Letter (60), none split across two pages.
TEST_F(PdfLabels, WithoutASheetEveryLabelIsWholeOnItsPage) {
  add_members(25);
  for (const char* paper : {"a4", "letter"}) {
    SCOPED_TRACE(paper);
    ::setenv("GUILD_PAPER", paper, 1);
    print_labels();
    EXPECT_EQ(pdf_page_count(pdf_), 3);
    const auto rows = text_rows(pdf_);
    const auto pages = pdf_pages(pdf_);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(pages.size(), 3u);
    std::size_t next = 0;
    for (std::size_t p = 0; p < 3; ++p) {
      const std::size_t count = p < 2 ? 10 : 5;
      std::vector<int> expected_rows;
      std::vector<std::string> expected_words;
      for (std::size_t i = 0; i < count; ++i, ++next) {
        for (int line = 0; line < 3; ++line)
          expected_rows.push_back(static_cast<int>(i) * 6 + line);
        for (const auto& line : label(next)) expected_words.push_back(line);
      }
      EXPECT_EQ(rows[p], expected_rows) << "page " << p + 1;
      EXPECT_EQ(words_of_lines(pages[p]), expected_words) << "page " << p + 1;
    }
  }
}

// On a sheet every label is drawn in one size, the one in which the widest label fits its
// cell, so a long name does not make its label look different from the others.
TEST_F(PdfLabels, EveryLabelOfASheetIsInOneSize) {
  add_members(4);
  texts_.push_back({"BARTHOLOMEW-ALEXANDER", "VANDERWESTHUIZEN-MONTGOMERY", "1 ELM STREET",
                    "SPRINGFIELD", "IL", "62701"});
  const auto& t = texts_.back();
  add_member(
      {t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str(), ""});
  ::setenv("GUILD_LABELS", "a4-3x7", 1);
  print_labels();
  const auto pages = boxed_pages(pdf_);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_GT(pages[0].words.size(), 20u);
  const double height = pages[0].words[0].y1 - pages[0].words[0].y0;
  for (const Box& w : pages[0].words) EXPECT_NEAR(w.y1 - w.y0, height, 0.01) << w.text;
  // And the long name still fits its cell.
  std::string error;
  const auto sheet = host::label_sheet_named("a4-3x7", *host::paper_named("a4"), error);
  for (const Box& w : pages[0].words) EXPECT_LE(w.x1, sheet->left + 3 * sheet->pitch_x) << w.text;
}

TEST_F(PdfLabels, AnUnknownSheetFailsThePrintoutWithItsName) {
  add_members(1);
  ::setenv("GUILD_LABELS", "4x99", 1);
  host::PdfPrinter device(pdf_.string());
  host::attach_printer(&device);
  type_when_asked();
  later_.add({'f'});
  EXPECT_EQ(run("NAME_LABEL"), -1);
  EXPECT_EQ(later_.remaining(), 0u);
  host::attach_printer(&printer_);
  ASSERT_FALSE(console_.frames().empty());
  EXPECT_EQ(testing::frame_text(console_.frames().back(), 9, 14, 40),
            "Error on PRN      unknown label sheet 4x");
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

}  // namespace
}  // namespace guild
