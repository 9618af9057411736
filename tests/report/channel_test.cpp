// The output channel: the printer's raw mode and print jobs, report files (append, create,
// empty, already open, not openable), the open-files list, closing at the program's end,
// direct writes on handles, and the keyboard check between entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "report/printer.h"
#include "report/report.h"
#include "report_fixture.h"
#include "runtime/host/print/pipe_printer.h"
#include "runtime/host/file.h"
#include "runtime/host/print/pdf_printer.h"
#include "runtime/keys.h"
#include "runtime/shutdown.h"

namespace guild {
namespace {

using report::CR;
using report::field;
using report::LF;
using report::str;
using testing::read_file;
using testing::write_file;

// A report with a header, a footer and a one-line detail, printing on the destination held
// in `name` (a STRING(250)), or on the printer when `to_printer`.
struct Filed {
  // Backing bytes for `name`. The report holds a pointer to that variable, so both must outlive
  // the report's use of them.
  std::uint8_t storage[250];
  Var name = Var::string(storage, 250);
  report::Report report;
  report::Section header, footer, detail;

  explicit Filed(const std::string& destination, bool to_printer = false) {
    assign(name, Value::of_text(destination));
    report.destination = to_printer ? nullptr : &name;
    // With no body lines a page never breaks, and closing puts a single carriage return before the
    // footer instead of an advance. That is why the expected output below ends in "\n\rFOOT\n".
    report.body_lines = 0;
    // Each section is given the report's address, and the report then points back at its header
    // and footer. A copied Filed would still point into the original, so use it only where it was
    // built.
    header = report::make_section(&report, {str("HEAD"), LF});
    footer = report::make_section(&report, {str("FOOT"), LF});
    detail = report::make_section(&report, {str("line"), LF});
    report.header = &header;
    report.footer = &footer;
  }
};

// Adds only `path`, which turns a bare name into a full one in the test folder, ready to be used
// as a report destination.
class ChannelTest : public testing::ReportTest {
 protected:
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
};

TEST_F(ChannelTest, APrinterReportIsRawWhileOpenAndEndsItsJobAtClose) {
  Filed a("", true);
  report::open_report(a.report);
  EXPECT_EQ(a.report.control.handle, report::kPrinterHandle);
  EXPECT_TRUE(printer_.raw());
  report::print(a.detail);
  report::close_report(a.report);
  EXPECT_FALSE(printer_.raw());
  // One switch on and one off: printing the detail must not switch the mode again.
  EXPECT_EQ(printer_.raw_switches(), (std::vector<bool>{true, false}));
  EXPECT_EQ(printer_.jobs_ended(), 1);
  EXPECT_EQ(printed(), "HEAD\nline\n\rFOOT\n");
}

TEST_F(ChannelTest, TwoReportsOnThePrinterKeepItRawUntilTheLastCloses) {
  Filed start("", true);
  // Without header and footer this report sends nothing itself, so it only keeps the printer open
  // beside the listing.
  start.report.header = nullptr;
  start.report.footer = nullptr;
  Filed listing("", true);
  report::open_report(start.report);
  report::open_report(listing.report);
  report::close_report(start.report);
  EXPECT_TRUE(printer_.raw());
  // A report without a footer does not end the job; neither does one while another is open.
  EXPECT_EQ(printer_.jobs_ended(), 0);
  report::print(listing.detail);
  report::close_report(listing.report);
  EXPECT_FALSE(printer_.raw());
  // The listing has a footer and is the last to close, so its close is the one that ends the job.
  EXPECT_EQ(printer_.jobs_ended(), 1);
  EXPECT_EQ(printer_.raw_switches(), (std::vector<bool>{true, false}));
}

TEST_F(ChannelTest, APlusNameAppendsToAnExistingFile) {
  write_file(folder_ / "LOG.TXT", "old\n");
  // The blank after the plus and the three at the end are not part of the file name; the file read
  // back below is plain LOG.TXT.
  Filed a("+ " + path("LOG.TXT") + "   ");
  report::open_report(a.report);
  EXPECT_EQ(error_code(), 0);
  // DOS keeps handles 0 to 4 for the standard devices, so a report file's handle starts at 5.
  EXPECT_GE(a.report.control.handle, 5);
  report::print(a.detail);
  report::close_report(a.report);
  EXPECT_EQ(read_file(folder_ / "LOG.TXT"), "old\nHEAD\nline\n\rFOOT\n");
  EXPECT_EQ(printed(), "");
  // A report that goes to a file must leave the printer's mode alone, not switch it on and off
  // again.
  EXPECT_TRUE(printer_.raw_switches().empty());
}

TEST_F(ChannelTest, APlusNameCreatesAMissingFile) {
  // Here no blank follows the plus, so the blank in the previous test is optional.
  Filed a("+" + path("NEW.TXT"));
  report::open_report(a.report);
  report::close_report(a.report);
  EXPECT_EQ(read_file(folder_ / "NEW.TXT"), "HEAD\n\rFOOT\n");
}

TEST_F(ChannelTest, ANameWithoutPlusEmptiesTheFileFirst) {
  write_file(folder_ / "OUT.TXT", "yesterday's listing\n");
  Filed a(path("OUT.TXT"));
  report::open_report(a.report);
  report::print(a.detail);
  report::close_report(a.report);
  EXPECT_EQ(read_file(folder_ / "OUT.TXT"), "HEAD\nline\n\rFOOT\n");
}

TEST_F(ChannelTest, AStarNameLeavesTheFooterOutAtClose) {
  Filed a("*" + path("PART.TXT"));
  report::open_report(a.report);
  report::print(a.detail);
  report::close_report(a.report);
  // The carriage return that comes before a footer is left out as well, so the file ends right
  // after the detail's line feed. The star is not part of the file name.
  EXPECT_EQ(read_file(folder_ / "PART.TXT"), "HEAD\nline\n");
  EXPECT_FALSE(report::is_open(a.report));
}

TEST_F(ChannelTest, ASecondReportOnTheSameFilePrintsOnThePrinter) {
  Filed a(path("SAME.TXT"));
  // The same file by another spelling: lower case, and a detour through the folder.
  Filed b(path("../" + folder_.filename().string() + "/same.txt"));
  report::open_report(a.report);
  report::print(a.detail);
  report::open_report(b.report);
  // The code set by the refused open outlasts the header that the same open prints on the printer.
  // Only the next successful print, below, brings it back to 0, so it has to be checked before
  // that.
  EXPECT_EQ(error_code(), kFileAlreadyOpen);
  EXPECT_EQ(b.report.control.handle, report::kPrinterHandle);
  report::print(b.detail);
  EXPECT_EQ(error_code(), 0);
  report::close_report(b.report);
  report::close_report(a.report);
  // The first report's output is whole; the second went to the printer.
  EXPECT_EQ(read_file(folder_ / "SAME.TXT"), "HEAD\nline\n\rFOOT\n");
  EXPECT_EQ(printed(), "HEAD\nline\n\rFOOT\n");
}

struct UnopenableCase {
  const char* name;
  std::string destination;  // relative to the test folder; "" stays empty
  int code;
};

TEST_F(ChannelTest, ADestinationThatCannotBeOpenedGivesThePrinterAndTheReason) {
  std::filesystem::create_directories(folder_ / "A_FOLDER");
  const UnopenableCase cases[] = {
      {"missing folder", "NO_SUCH/OUT.TXT", kPathNotFound},
      {"missing folder, appending", "+NO_SUCH/OUT.TXT", kPathNotFound},
      {"a folder", "A_FOLDER", kAccessDenied},
      {"blank name", "", kPathNotFound},
      {"plus only", "+", kPathNotFound},
  };
  for (const UnopenableCase& c : cases) {
    // Drops the output of the case before, since the checks below compare everything printed.
    printer_.clear();
    std::string destination = c.destination;
    // The folder goes between the plus and the name: "+NO_SUCH/OUT.TXT" becomes a plus, the test
    // folder, then NO_SUCH/OUT.TXT. The empty name and the lone plus stay as they are, because
    // joining an empty name to the folder would name the folder itself.
    if (!destination.empty() && destination != "+") {
      destination =
          destination.front() == '+' ? "+" + path(destination.substr(1)) : path(destination);
    }
    Filed a(destination);
    report::open_report(a.report);
    EXPECT_EQ(error_code(), c.code) << c.name;
    EXPECT_EQ(a.report.control.handle, report::kPrinterHandle) << c.name;
    EXPECT_EQ(printed(), "HEAD\n") << c.name;
    report::close_report(a.report);
    EXPECT_EQ(printed(), "HEAD\n\rFOOT\n") << c.name;
  }
  // A refused open leaves nothing behind: the missing folder is not created, even when appending.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "NO_SUCH"));
}

TEST_F(ChannelTest, AFileHeldByAnotherWriterIsRefusedAndNotEmptied) {
  write_file(folder_ / "HELD.DAT", "precious");
  host::File holder;
  // The holder denies writing to others for as long as it is open, so the report's open meets a
  // sharing conflict.
  ASSERT_EQ(holder.open(path("HELD.DAT"), host::Access::kReadWrite, host::Share::kDenyWrite), 0);
  Filed a(path("HELD.DAT"));
  report::open_report(a.report);
  EXPECT_EQ(error_code(), kFileLocked);
  EXPECT_EQ(a.report.control.handle, report::kPrinterHandle);
  report::close_report(a.report);
  holder.close();
  // A name without a plus normally empties the file, so the intact content shows that the refusal
  // comes before any truncation.
  EXPECT_EQ(read_file(folder_ / "HELD.DAT"), "precious");
}

TEST_F(ChannelTest, AnOpenReportFileIsListedForTheDump) {
  Filed a(path("LISTED.TXT"));
  report::open_report(a.report);
  const std::string full = report::full_path(path("LISTED.TXT"));
  const std::string list = open_files_list();
  EXPECT_NE(list.find("  RPT     " + full + "\r\n"), std::string::npos) << list;
  // Searching backwards from position 0 can only match at the start, so this checks that the list
  // begins with the heading and entry 1.
  EXPECT_EQ(list.rfind("OPEN FILES:\r\n  1| ", 0), 0u) << list;
  report::close_report(a.report);
  // With no file open the list is wholly empty, without even its heading.
  EXPECT_EQ(open_files_list(), "");
}

// A printout cut short by the end is dropped where the device holds it, never finished.
TEST_F(ChannelTest, TheProgramsEndClosesReportFilesWithoutTheirFooterAndCutsThePrintout) {
  Filed file(path("CUT.TXT"));
  Filed printer("", true);
  report::open_report(file.report);
  report::print(file.detail);
  report::open_report(printer.report);
  report::close_all_channels();
  EXPECT_FALSE(report::is_open(file.report));
  // Neither the footer nor its carriage return is written, unlike with close_report.
  EXPECT_EQ(read_file(folder_ / "CUT.TXT"), "HEAD\nline\n");
  EXPECT_EQ(open_files_list(), "");
  EXPECT_FALSE(printer_.raw());
  EXPECT_EQ(printer_.jobs_ended(), 0);
  EXPECT_EQ(printer_.abandoned(), 1);
}

TEST_F(ChannelTest, TheShutdownStepsCloseWhatTheReportsLeftOpen) {
  Filed file(path("LEFT.TXT"));
  report::open_report(file.report);
  const auto steps = shutdown_step_names();
  EXPECT_NE(std::find(steps.begin(), steps.end(), "reports"), steps.end());
  rearm_shutdown();
  run_shutdown_steps();
  rearm_shutdown();
  EXPECT_FALSE(report::is_open(file.report));
  // The shutdown step closes the file as close_all_channels does: the header printed at opening
  // stays and no footer follows.
  EXPECT_EQ(read_file(folder_ / "LEFT.TXT"), "HEAD\n");
  EXPECT_EQ(open_files_list(), "");
}

TEST_F(ChannelTest, AFailingReportFileSetsTheCodeWithoutAWindow) {
  Filed a(path("FULL.TXT"));
  report::open_report(a.report);
  // From here each write fails with ENOSPC while other file operations go on. The header was
  // written at opening, before the hook, and so is already in the file.
  host::set_fault_hook(
      [](host::FileOp op, const std::string&) { return op == host::FileOp::kWrite ? ENOSPC : 0; });
  report::print(a.detail);
  host::set_fault_hook(nullptr);
  // No key was scripted: a window would have run out of keys. A full disk is a short write.
  EXPECT_EQ(error_code(), kAccessDenied);
  // Two codes describe the one failure: the program's error code says access denied, and the
  // extended DOS error keeps the real cause, the full disk.
  EXPECT_EQ(last_dos_extended_error(), host::kDosDiskFull);
  EXPECT_TRUE(console_.frames().empty());
  EXPECT_TRUE(report::is_open(a.report));
  report::print(a.detail);
  report::close_report(a.report);
  // Two details were printed but one is in the file. The failed line is lost and not retried, and
  // the report goes on once writes succeed.
  EXPECT_EQ(read_file(folder_ / "FULL.TXT"), "HEAD\nline\n\rFOOT\n");
}

TEST_F(ChannelTest, WritesOnHandles) {
  EXPECT_EQ(report::write_bytes(report::kClosedHandle, "x", 1), kInvalidHandle);
  EXPECT_EQ(report::write_bytes(77, "x", 1), kInvalidHandle);
  // A write of no bytes succeeds without reaching the device, as the unchanged write count shows.
  EXPECT_EQ(report::write_bytes(report::kPrinterHandle, "x", 0), 0);
  EXPECT_EQ(printer_.writes(), 0);
  // The length decides what is sent, not a terminating zero, so the 00h byte must arrive too. The
  // expected string needs its explicit length for the same reason.
  EXPECT_EQ(report::write_bytes(report::kPrinterHandle, "\f\0", 2), 0);
  EXPECT_EQ(printed(), std::string("\f\0", 2));
}

TEST_F(ChannelTest, ThePrinterSettingChoosesTheDevice) {
  EXPECT_EQ(host::printer_for_setting(nullptr)->description(), "PRINTER.TXT");
  EXPECT_EQ(host::printer_for_setting("")->description(), "PRINTER.TXT");
  EXPECT_EQ(host::printer_for_setting("/tmp/lp.out")->description(), "/tmp/lp.out");
  const auto pipe = host::printer_for_setting("|lp -o raw");
  // A leading bar selects a pipe to a command, and the description keeps the bar.
  EXPECT_NE(dynamic_cast<host::PipePrinter*>(pipe.get()), nullptr);
  EXPECT_EQ(pipe->description(), "|lp -o raw");
  for (const char* pdf : {"/tmp/roster.pdf", "ROSTER.PDF"}) {
    const auto device = host::printer_for_setting(pdf);
    EXPECT_NE(dynamic_cast<host::PdfPrinter*>(device.get()), nullptr) << pdf;
    EXPECT_EQ(device->file_path(), pdf);
  }
  // Only the end of the name counts, in either case of letters: ROSTER.PDF gets the PDF device,
  // roster.pdf.txt does not.
  EXPECT_EQ(dynamic_cast<host::PdfPrinter*>(host::printer_for_setting("roster.pdf.txt").get()),
            nullptr);
}

TEST_F(ChannelTest, APrintServerCommandGetsAPdfUnlessAskedForRawBytes) {
  using Format = host::PipePrinter::Format;
  // The first word decides, with its folder ignored: /usr/bin/lpr counts as lpr, while "ssh hall
  // lp" is raw although lp occurs in it. The raw option is recognised with or without a blank
  // after -o, and for lpr it is -l.
  const struct {
    const char* command;
    Format format;
  } cases[] = {
      {"lp", Format::kPdf},
      {"lp -d office", Format::kPdf},
      {"/usr/bin/lpr -P hall", Format::kPdf},
      {"lp -o raw", Format::kRaw},
      {"lp -d office -oraw", Format::kRaw},
      {"lpr -l", Format::kRaw},
      {"cat >> out.txt", Format::kRaw},
      {"ssh hall lp", Format::kRaw},
      {"", Format::kRaw},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::PipePrinter::default_format(c.command), c.format) << c.command;
  }
}

TEST_F(ChannelTest, TheEnvironmentNamesThePrinterFileAndItIsAppendedTo) {
  const std::string file = path("PRN.OUT");
  write_file(file, "earlier\n");
  ::setenv("GUILD_PRINTER", file.c_str(), 1);
  // With no printer attached, the device is taken from the environment, so the variable is set
  // beforehand.
  host::attach_printer(nullptr);
  Filed a("", true);
  report::open_report(a.report);
  report::close_report(a.report);
  ::unsetenv("GUILD_PRINTER");
  // Puts the fixture's recording printer back for whatever runs afterwards.
  host::attach_printer(&printer_);
  EXPECT_EQ(read_file(file), "earlier\nHEAD\n\rFOOT\n");
}

TEST_F(ChannelTest, WithoutASettingPrinterTxtInTheCurrentFolderIsAppendedTo) {
  const char* setting = std::getenv("GUILD_PRINTER");
  // Copied because the pointer from getenv may no longer be valid once the variable is removed.
  const std::string saved_setting = setting != nullptr ? setting : "";
  ::unsetenv("GUILD_PRINTER");
  const auto saved_folder = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is saved above and restored before the
  // checks.
  std::filesystem::current_path(folder_);
  // The text has no line end, so the expected "kept|HEAD" shows that printing continues at the
  // very next byte.
  write_file(folder_ / "PRINTER.TXT", "kept|");
  host::attach_printer(nullptr);
  Filed a("", true);
  report::open_report(a.report);
  report::close_report(a.report);
  host::attach_printer(&printer_);
  std::filesystem::current_path(saved_folder);
  // The pointer is only compared with null here, which tells a variable that was set but empty
  // from one that was not set at all.
  if (setting != nullptr) ::setenv("GUILD_PRINTER", saved_setting.c_str(), 1);
  EXPECT_EQ(read_file(folder_ / "PRINTER.TXT"), "kept|HEAD\n\rFOOT\n");
}

TEST_F(ChannelTest, TheKeyboardCheckStopsAtCtrlEscAndDropsOtherKeys) {
  // The first check drops 'a' and Enter, stops at Ctrl-Esc and leaves 'z' waiting. The second
  // drops 'z' and finds no stop key; the third finds no keys and returns false without waiting for
  // one.
  keys_.key('a').key(key::kEnter).key(key::kCtrlEsc).key('z');
  EXPECT_TRUE(report::stop_key_pressed());
  EXPECT_EQ(keyboard::peek_key(), 'z');
  EXPECT_FALSE(report::stop_key_pressed());
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_FALSE(report::stop_key_pressed());
}

}  // namespace
}  // namespace guild
