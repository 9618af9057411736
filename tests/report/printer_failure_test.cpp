// A failing printer: the critical-error window for "PRN     " and what each answer does to
// the report being printed.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "report/report.h"
#include "report_fixture.h"
#include "runtime/keys.h"

namespace guild {
namespace {

using report::field;
using report::LF;
using report::str;
using testing::times;

class PrinterFailureTest : public testing::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    r_.line_counter = &line_count_;
    r_.page_counter = &page_count_;
    r_.body_lines = 3;
    header_ = report::make_section(&r_, {str("H"), LF});
    footer_ = report::make_section(&r_, {str("F"), LF});
    detail_ = report::make_section(&r_, {field(&last_name_, 4), LF});
    r_.header = &header_;
    r_.footer = &footer_;
  }
  void detail(const std::string& text) {
    set_last(text);
    report::print(detail_);
  }
  // The window's description lines as last shown.
  std::string device_line() const { return shown(9, 14, 17); }
  std::string description_line() const { return shown(10, 14, 20); }

  report::Report r_;
  report::Section header_, footer_, detail_;
};

TEST_F(PrinterFailureTest, RetryWritesTheRestOnceTheWindowIsAnswered) {
  report::open_report(r_);
  printer_.fail_writes(1, EIO, 2);
  keys_.key('r');
  detail("ABCD");
  EXPECT_EQ(printed(), "H\nABCD\n");
  EXPECT_EQ(device_line(), "Error on PRN     ");
  EXPECT_EQ(description_line(), "Printer off-line    ");
  EXPECT_EQ(shown(11, 21, 1), "R");
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(line(), 3);
  // The screen beneath is back.
  EXPECT_EQ(host::row_text(video::cells(), 9, 14, 17), times(17, ' '));
}

TEST_F(PrinterFailureTest, RetryAgainAndAgainUntilThePrinterTakesTheBytes) {
  report::open_report(r_);
  printer_.fail_writes(3, EIO, 1);
  keys_.key('x').key('r').key('R').key('r');
  detail("WXYZ");
  EXPECT_EQ(printed(), "H\nWXYZ\n");
  EXPECT_EQ(printer_.failed_writes(), 3);
  // A key that is no answer rings the bell and is not taken.
  EXPECT_EQ(console_.bells(), 1);
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(PrinterFailureTest, APrinterOutOfPaperIsSaidSo) {
  report::open_report(r_);
  printer_.fail_writes(1, ENOSPC);
  keys_.key('r');
  detail("A");
  EXPECT_EQ(description_line(), "Printer out of paper");
  EXPECT_EQ(printed(), "H\nA   \n");
}

TEST_F(PrinterFailureTest, IgnoreGoesOnAsIfTheWriteHadSucceeded) {
  report::open_report(r_);
  printer_.fail_writes(1, EIO);
  keys_.key('i');
  detail("LOST");
  detail("KEPT");
  EXPECT_EQ(printed(), "H\nKEPT\n");
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(line(), 4);
  EXPECT_EQ(r_.control.lines_on_page, 2);
}

TEST_F(PrinterFailureTest, FailReturnsTheErrorAndTheDetailCountsForNothing) {
  report::open_report(r_);
  detail("ONE");
  printer_.fail_writes(1, EIO);
  keys_.key('f');
  detail("TWO");
  EXPECT_EQ(error_code(), 14);
  EXPECT_EQ(last_dos_error(), 14);
  EXPECT_EQ(line(), 3);
  EXPECT_EQ(r_.control.lines_on_page, 1);
  EXPECT_TRUE(report::is_open(r_));
  // Later operations carry on normally.
  detail("TRE");
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(printed(), "H\nONE \nTRE \n");
  EXPECT_EQ(line(), 4);
}

TEST_F(PrinterFailureTest, AFailedHeaderLeavesThePageEmptyAndEndsThePrint) {
  printer_.fail_writes(1, EACCES);
  keys_.key('f');
  detail("SKIP");
  EXPECT_EQ(error_code(), 5);
  EXPECT_TRUE(report::is_open(r_));
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(line(), 1);
  EXPECT_EQ(r_.control.lines_on_page, 0);
  EXPECT_EQ(printed(), "");
  detail("NEXT");
  EXPECT_EQ(printed(), "NEXT\n");
}

TEST_F(PrinterFailureTest, AFailedPageEndStopsTheBreakAndTheNextDetailTriesAgain) {
  report::open_report(r_);
  detail("a");
  detail("b");
  detail("c");
  printer_.fail_writes(1, EIO);  // the CR before the footer
  keys_.key('f');
  detail("d");
  EXPECT_EQ(error_code(), 14);
  EXPECT_EQ(printed(), "H\na   \nb   \nc   \n");
  EXPECT_EQ(page(), 1);
  detail("e");
  EXPECT_EQ(printed(), "H\na   \nb   \nc   \n\rF\nH\ne   \n");
  EXPECT_EQ(page(), 2);
}

TEST_F(PrinterFailureTest, AFailedFooterAtCloseStillClosesTheReport) {
  report::open_report(r_);
  detail("a");
  printer_.fail_writes(1, EIO);
  keys_.key('f');
  report::close_report(r_);
  EXPECT_EQ(error_code(), 14);
  EXPECT_FALSE(report::is_open(r_));
  EXPECT_FALSE(printer_.raw());
  // Its next run starts afresh with a header.
  report::open_report(r_);
  EXPECT_EQ(printed(), "H\na   \nH\n");
  EXPECT_EQ(page(), 1);
}

TEST_F(PrinterFailureTest, AbortEndsTheProgram) {
  report::open_report(r_);
  printer_.fail_writes(1, EIO);
  keys_.key('a');
  EXPECT_EQ(exit_code_of([&] { detail("x"); }), 0);
  EXPECT_EQ(error_code(), kCriticalErrorAbort);
}

// A key source that runs an action before it gives each key, so that a test can mend the
// printer while the window waits.
class ActingKeys : public host::KeySource {
 public:
  void add(int code, std::function<void()> action = {}) { steps_.push_back({code, action}); }
  int read_key(int) override {
    if (steps_.empty()) throw host::ScriptExhausted();
    auto step = steps_.front();
    steps_.erase(steps_.begin());
    if (step.action) step.action();
    return step.code;
  }
  int peek_key() override { return 0; }

 private:
  struct Step {
    int code;
    std::function<void()> action;
  };
  std::vector<Step> steps_;
};

TEST_F(PrinterFailureTest, APrinterFileInAMissingFolderFailsUntilTheFolderExists) {
  const auto folder = folder_ / "spool";
  host::FilePrinter device((folder / "PRINTER.TXT").string());
  host::attach_printer(&device);
  ActingKeys keys;
  keyboard::attach(&keys);
  keys.add('f');
  keys.add('r', [&] { std::filesystem::create_directories(folder); });

  report::open_report(r_);
  EXPECT_EQ(error_code(), 2);
  EXPECT_EQ(device_line(), "Error on PRN     ");
  EXPECT_EQ(description_line(), "Printer off-line    ");
  detail("MEND");
  EXPECT_EQ(error_code(), 0);
  report::close_report(r_);
  keyboard::attach(&keys_);
  EXPECT_EQ(testing::read_file(folder / "PRINTER.TXT"), "MEND\n\r\n\nF\n");
}

}  // namespace
}  // namespace guild
