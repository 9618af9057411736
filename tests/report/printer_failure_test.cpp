// A failing printer: the critical-error window for "PRN     " and what each answer does to
// the report being printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "report/report.h"
#include "report_fixture.h"
#include "runtime/halt.h"
#include "runtime/host/print/pipe_printer.h"
#include "runtime/host/print/pdf_printer.h"
#include "runtime/host/events.h"
#include "runtime/host/file.h"
#include "runtime/keys.h"
#include "runtime/program_stop.h"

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
  // The device line with the reason after the device name, trailing blanks removed.
  std::string reason_line() const {
    std::string line = shown(9, 14, 51);
    return line.erase(line.find_last_not_of(' ') + 1);
  }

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

TEST_F(PrinterFailureTest, IgnoreGoesOnAsIfTheRestOfThePrintoutHadSucceeded) {
  report::open_report(r_);
  printer_.fail_writes(1, EIO);
  keys_.key('i');
  detail("LOST");
  // The answer holds for the rest of the printout: nothing more is asked or sent.
  detail("GONE");
  EXPECT_EQ(printed(), "H\n");
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(line(), 4);
  EXPECT_EQ(r_.control.lines_on_page, 2);
  report::close_report(r_);
  EXPECT_EQ(printer_.abandoned(), 1);
  EXPECT_EQ(printer_.jobs_ended(), 0);
  // The next printout is asked about again.
  printer_.fail_writes(1, EIO);
  keys_.key('r');
  report::open_report(r_);
  EXPECT_EQ(printed(), "H\nH\n");
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(PrinterFailureTest, FailReturnsTheErrorForTheRestOfThePrintoutWithoutAskingAgain) {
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
  // No key is left: a second window would end the test with its script exhausted.
  detail("TRE");
  EXPECT_EQ(error_code(), 14);
  EXPECT_EQ(line(), 3);
  report::close_report(r_);
  EXPECT_EQ(printed(), "H\nONE \n");
  EXPECT_EQ(printer_.writes(), 3);
  EXPECT_FALSE(report::is_open(r_));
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
  EXPECT_EQ(printed(), "");
}

int g_writes_to_fail = 0;
int fail_one_write(host::FileOp op, const std::string&) {
  return op == host::FileOp::kWrite && --g_writes_to_fail == 0 ? ENOSPC : 0;
}

TEST_F(PrinterFailureTest, AFailedPageEndStopsTheBreakAndTheNextDetailTriesAgain) {
  // A report file returns a failed write at once, without a window: the report's own
  // handling shows.
  std::uint8_t storage[250];
  const Var name = Var::string(storage, 250);
  assign(name, Value::of_text((folder_ / "R.TXT").string()));
  r_.destination = &name;
  report::open_report(r_);
  detail("a");
  detail("b");
  detail("c");
  g_writes_to_fail = 1;  // the CR before the footer
  host::set_fault_hook(fail_one_write);
  detail("d");
  host::set_fault_hook(nullptr);
  EXPECT_EQ(error_code(), kAccessDenied);
  EXPECT_EQ(testing::read_file(folder_ / "R.TXT"), "H\na   \nb   \nc   \n");
  EXPECT_EQ(page(), 1);
  detail("e");
  EXPECT_EQ(testing::read_file(folder_ / "R.TXT"), "H\na   \nb   \nc   \n\rF\nH\ne   \n");
  EXPECT_EQ(page(), 2);
  report::close_report(r_);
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

TEST_F(PrinterFailureTest, APrinterFileInAMissingFolderIsRetriedOnceTheFolderExists) {
  const auto folder = folder_ / "spool";
  host::FilePrinter device((folder / "PRINTER.TXT").string());
  host::attach_printer(&device);
  ActingKeys keys;
  keyboard::attach(&keys);
  keys.add('r', [&] { std::filesystem::create_directories(folder); });

  report::open_report(r_);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(reason_line(), "Error on PRN      No such file or directory");
  EXPECT_EQ(description_line(), "Printer off-line    ");
  // The printer's file on a line of its own, cut at its start when it is too long.
  const std::string target = (folder / "PRINTER.TXT").string();
  const std::string on_screen =
      target.size() <= 51 ? target : "..." + target.substr(target.size() - 48);
  EXPECT_EQ(shown(8, 14, static_cast<int>(on_screen.size())), on_screen);
  detail("MEND");
  report::close_report(r_);
  keyboard::attach(&keys_);
  EXPECT_EQ(testing::read_file(folder / "PRINTER.TXT"), "H\nMEND\n\r\n\nF\n");
}

TEST_F(PrinterFailureTest, ADeadPrinterFileAsksOncePerPrintout) {
  host::FilePrinter device((folder_ / "missing" / "PRINTER.TXT").string());
  host::attach_printer(&device);
  r_.body_lines = 0;
  // One answer for a printout of many writes, then one for the next printout.
  keys_.key('f').key('i');
  for (int i = 0; i < 50; ++i) detail("M" + std::to_string(i));
  report::close_report(r_);
  EXPECT_EQ(keys_.remaining(), 1u);
  for (int i = 0; i < 50; ++i) detail("N" + std::to_string(i));
  report::close_report(r_);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(error_code(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(PrinterFailureTest, APrintoutThatFailsAtItsEndIsSentAgainWholeOnRetry) {
  report::open_report(r_);
  detail("ONE");
  printer_.fail_finishes(1, EIO, "paper jam in tray 2");
  keys_.key('r');
  report::close_report(r_);
  EXPECT_EQ(reason_line(), "Error on PRN      paper jam in tray 2");
  EXPECT_EQ(shown(8, 14, 6), "memory");
  EXPECT_EQ(printer_.restarts(), 1);
  EXPECT_EQ(printer_.jobs_ended(), 1);
  EXPECT_EQ(error_code(), 0);
}

TEST_F(PrinterFailureTest, FailOrIgnoreAtTheEndDropThePrintout) {
  const struct {
    int key;
    int error;
  } cases[] = {{'f', 14}, {'i', 0}};
  for (const auto& c : cases) {
    printer_.fail_finishes(1, EIO, "exit status 1");
    const int abandoned = printer_.abandoned();
    keys_.key(c.key);
    report::open_report(r_);
    report::close_report(r_);
    EXPECT_EQ(error_code(), c.error) << static_cast<char>(c.key);
    EXPECT_EQ(printer_.abandoned(), abandoned + 1);
    EXPECT_EQ(printer_.restarts(), 0);
  }
  EXPECT_EQ(printer_.jobs_ended(), 0);
}

TEST_F(PrinterFailureTest, TheRostersOwnFilesAreRefusedAsPrinterAndLeftUnchanged) {
  const auto data = folder_ / "GUILD.DAT";
  testing::write_file(data, "member bytes");
  const int fd = ::open(data.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  register_open_file(fd, OpenFileKind::kData, 0, true, false, data.string());
  // The same file under another name is refused as well.
  const auto alias = folder_ / "alias.txt";
  std::filesystem::create_symlink(data, alias);
  for (const auto& target : {data, alias}) {
    host::FilePrinter device(target.string());
    host::attach_printer(&device);
    // Retry finds the same file again; Fail drops the printout.
    keys_.key('r').key('f');
    report::open_report(r_);
    detail("X");
    report::close_report(r_);
    EXPECT_EQ(reason_line(), "Error on PRN      is one of the roster's own files");
    EXPECT_EQ(error_code(), 5);
    EXPECT_EQ(keys_.remaining(), 0u);
    EXPECT_EQ(testing::read_file(data), "member bytes");
    host::attach_printer(&printer_);
  }
  unregister_open_file(fd);
  ::close(fd);
}

// A key source whose peeks type Ctrl-C once, as the terminal does while the program waits;
// its keys are there only for the windows that wait for one.
class BreakingKeys : public host::ScriptedKeys {
 public:
  int peek_key() override {
    if (++peeks_ == 3) host::request_break();
    return 0;
  }

 private:
  int peeks_ = 0;
};

TEST_F(PrinterFailureTest, WaitingForACommandThatNeverReadsAnswersCtrlCAndAsksAfterTheStall) {
  const auto pid_file = folder_ / "PID";
  host::PipePrinter device("echo $$ > '" + pid_file.string() + "'; exec sleep 30",
                           host::PipePrinter::Format::kRaw);
  host::attach_printer(&device);
  report::set_printer_stall_ms(300);
  BreakingKeys keys;
  // Enter in the program-stop window goes on waiting; F in the critical-error window that
  // the stall brings stops the command.
  keys.key(key::kEnter).key('f');
  keyboard::attach(&keys);
  install_break_check();
  report::open_report(r_);
  // More than a pipe holds: the writes go to the spool and never wait.
  for (int i = 0; i < 20000; ++i) detail("WAIT");
  report::close_report(r_);
  keyboard::attach(&keys_);
  EXPECT_EQ(keys.remaining(), 0u);
  EXPECT_EQ(error_code(), 5);
  bool stop_window = false;
  bool stall_window = false;
  bool notice = false;
  for (const auto& frame : console_.frames()) {
    for (int row = 1; row <= 25; ++row)
      if (host::row_text(frame, row, 1, 80).find("Ctrl-Break") != std::string::npos)
        stop_window = true;
    stall_window =
        stall_window ||
        host::row_text(frame, 9, 14, 51).rfind("Error on PRN      no progress for 1 s", 0) == 0;
    notice =
        notice || host::row_text(frame, 11, 16, 41) == "The printer is still taking the printout:";
  }
  EXPECT_TRUE(stop_window);
  EXPECT_TRUE(stall_window);
  EXPECT_TRUE(notice);
  // The notice is gone with the wait: the screen is as it was.
  EXPECT_EQ(host::row_text(console_.frames().back(), 11, 16, 41), std::string(41, ' '));
  EXPECT_TRUE(testing::process_ends(std::stoi(testing::read_file(pid_file))));
}

// A reader that takes 512 bytes every 0.1 s is slow but steady: it is never called stalled,
// even though the whole printout (8 KB) fits in its pipe at once and takes it longer than
// the stall time (1 s).
TEST_F(PrinterFailureTest, ASlowButSteadyReaderIsNeverCalledStalled) {
  const auto out = folder_ / "SLOW";
  host::PipePrinter device("while :; do dd bs=512 count=1 status=none > '" + out.string() +
                               ".part'; [ -s '" + out.string() + ".part' ] || break; cat '" +
                               out.string() + ".part' >> '" + out.string() + "'; sleep 0.1; done",
                           host::PipePrinter::Format::kRaw);
  const auto print = [&] {
    report::open_report(r_);
    for (int i = 0; i < 1200; ++i) detail("SLOW");
    report::close_report(r_);
  };
  print();
  const std::string whole = printer_.bytes();
  ASSERT_GE(whole.size(), 8000u);
  host::attach_printer(&device);
  report::set_printer_stall_ms(1000);
  print();
  // No window came up (its answer would have run the key script out), and all was printed.
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(testing::read_file(out), whole);
  host::attach_printer(&printer_);
}

// Esc or Ctrl-Esc while the printer still takes the printout stops it: the command is stopped,
// no window asks, and the keys typed meanwhile are read, so none of them reaches the screen
// after the printout.
TEST_F(PrinterFailureTest, EscWhileThePrinterFinishesStopsThePrintoutAndTakesTheKeys) {
  for (const int stop : {key::kEsc, key::kCtrlEsc}) {
    std::filesystem::remove(folder_ / "PID");
    host::PipePrinter device("echo $$ > '" + (folder_ / "PID").string() + "'; exec sleep 30",
                             host::PipePrinter::Format::kRaw);
    host::attach_printer(&device);
    keys_.key('x').key(key::kDown).key(stop);
    report::open_report(r_);
    for (int i = 0; i < 20000; ++i) detail("WAIT");
    report::close_report(r_);
    EXPECT_EQ(keys_.remaining(), 0u);
    EXPECT_EQ(error_code(), 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(folder_ / "PID"); ++i) ::usleep(10000);
    EXPECT_TRUE(testing::process_ends(std::stoi(testing::read_file(folder_ / "PID"))));
    host::attach_printer(&printer_);
  }
}

// Esc while a long printout is drawn as a PDF stops the drawing: no PDF is written, and the
// file the printer names is left as it was.
TEST_F(PrinterFailureTest, EscWhileAPdfIsDrawnStopsItAndWritesNothing) {
  const auto pdf = folder_ / "ROSTER.PDF";
  testing::write_file(pdf, "the last printout");
  host::PdfPrinter device(pdf.string());
  host::attach_printer(&device);
  keys_.key(key::kEsc);
  report::open_report(r_);
  // Some 10000 pages: drawing them takes far longer than the first wait for the printer.
  for (int i = 0; i < 30000; ++i) detail("DRAW");
  report::close_report(r_);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(testing::read_file(pdf), "the last printout");
  // Nothing half drawn is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    files += entry.path().filename().string().rfind("ROSTER.PDF", 0) == 0;
  EXPECT_EQ(files, 1);
  host::attach_printer(&printer_);
}

// The dump file is one of the roster's own files before it exists as well.
TEST_F(PrinterFailureTest, TheDumpFileIsRefusedAsPrinterBeforeItExists) {
  const std::string saved = dump_file();
  set_dump_file((folder_ / "KORVENT.DMP").string());
  host::FilePrinter device((folder_ / "KORVENT.DMP").string());
  host::attach_printer(&device);
  keys_.key('f');
  report::open_report(r_);
  detail("X");
  report::close_report(r_);
  EXPECT_EQ(reason_line(), "Error on PRN      is one of the roster's own files");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "KORVENT.DMP"));
  host::attach_printer(&printer_);
  set_dump_file(saved);
}

}  // namespace
}  // namespace guild
