// The printer devices of the host: a file appended to, a command fed from the spool, and how
// each fails. The commands are small scripts put first on PATH, as a print server would be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "report_fixture.h"
#include "runtime/host/print/pipe_printer.h"
#include "runtime/host/print/print_queue.h"
#include "runtime/host/print/printer.h"
#include "runtime/host/print/queue_printer.h"

namespace guild {
namespace {

using testing::read_file;

class PrinterDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for tests within one process.
    folder_ = std::filesystem::temp_directory_path() /
              ("guild_printer_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    std::filesystem::create_directories(folder_ / "bin");
    const char* search = std::getenv("PATH");
    // Copied into a string before setenv changes PATH, since the pointer from getenv may no longer
    // be valid after that.
    saved_path_ = search != nullptr ? search : "/usr/bin:/bin";
    ::setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    // The fake print commands. OUT is where a printing one puts what it received.
    command("printok", "cat > \"$OUT\"");
    // Exits without reading its input, so the device may meet a closed pipe while it is still
    // feeding the job.
    command("failnow", "echo 'printok: no such queue' >&2; exit 1");
    // Takes the whole input first, so feeding succeeds and the exit status alone tells of the
    // failure.
    command("readallfail", "cat > /dev/null; echo 'paper jam in tray 2' >&2; exit 1");
    // exec replaces the shell with sleep under the same process id, so the number written to
    // PIDFILE is that of the process the test later expects to end.
    command("neverread", "echo $$ > \"$PIDFILE\"; exec sleep 30");
    // Fails its first run (after reading everything), prints from its second.
    command("flaky",
            "if [ -e \"$FLAG\" ]; then cat >> \"$OUT\"; else touch \"$FLAG\"; cat >/dev/null; "
            "exit 2; fi");
    ::setenv("OUT", path("OUT").c_str(), 1);
    ::setenv("FLAG", path("FLAG").c_str(), 1);
    ::setenv("PIDFILE", path("PID").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    // With an error code passed in, remove_all reports a failure there instead of throwing out of
    // the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // The script needs its execute bits to be found and run through PATH, hence the chmod after
  // writing.
  void command(const std::string& name, const std::string& body) {
    testing::write_file(folder_ / "bin" / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((folder_ / "bin" / name).c_str(), 0755);
  }

  // Returns the error number of the write, 0 for success. The count of bytes taken is dropped, so
  // a partly taken write shows only in what the device holds afterwards.
  static int put(host::PrinterDevice& device, const std::string& bytes) {
    std::size_t taken = 0;
    return device.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), taken);
  }

  // Ends the job, waiting while the device is busy (a generous while, then gives up busy).
  static host::JobState finish(host::PrinterDevice& device) {
    // Starting as busy makes the loop call finish_job at least once; done or failed ends it at
    // once.
    host::JobState state = host::JobState::kBusy;
    for (int i = 0; i < 100 && state == host::JobState::kBusy; ++i) state = device.finish_job(100);
    return state;
  }

  std::filesystem::path folder_;
  std::string saved_path_;
  static inline int counter_ = 0;
};

const std::string kEveryByte = [] {
  std::string s;
  // The counter is an int because a char could not reach 256 and the loop would not end. The
  // string is 256 + 3 = 259 bytes long and starts with 00h, so it also catches code that treats a
  // job as a C string.
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s + "\r\n\f";
}();

TEST_F(PrinterDeviceTest, AFileIsAppendedToAcrossJobsWithEveryByteUnchanged) {
  // The text already in the file shows that the device appends and does not truncate, both on the
  // first job and on the next one.
  testing::write_file(folder_ / "P.TXT", "before|");
  host::FilePrinter device(path("P.TXT"));
  device.set_raw(true);
  EXPECT_EQ(put(device, kEveryByte), 0);
  EXPECT_EQ(finish(device), host::JobState::kDone);
  EXPECT_EQ(put(device, "|next job"), 0);
  device.set_raw(false);
  EXPECT_EQ(finish(device), host::JobState::kDone);
  EXPECT_EQ(read_file(folder_ / "P.TXT"), "before|" + kEveryByte + "|next job");
  EXPECT_FALSE(device.raw());
  EXPECT_EQ(device.file_path(), path("P.TXT"));
}

TEST_F(PrinterDeviceTest, AFileInAMissingFolderFailsUntilTheFolderIsThere) {
  host::FilePrinter device(path("SPOOL/P.TXT"));
  EXPECT_EQ(put(device, "x"), ENOENT);
  EXPECT_EQ(device.failure().reason, "No such file or directory");
  std::filesystem::create_directories(folder_ / "SPOOL");
  // The same device recovers once the folder exists. The failed "x" is not kept for later: the
  // file ends up with "y" alone.
  EXPECT_EQ(put(device, "y"), 0);
  EXPECT_EQ(finish(device), host::JobState::kDone);
  EXPECT_EQ(read_file(folder_ / "SPOOL/P.TXT"), "y");
}

// The program runs in the data folder; names in GUILD_PRINTER are the user's, taken from the
// folder it was started in, and a command runs there. PRINTER.TXT stays with the data.
TEST_F(PrinterDeviceTest, RelativeNamesAndCommandsBelongToTheStartFolderPrinterTxtToTheData) {
  const std::filesystem::path start = folder_ / "start", data = folder_ / "data";
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(data);
  struct Case {
    const char* setting;
    std::filesystem::path lands_in;
  };
  const Case cases[] = {
      {"out.txt", start / "out.txt"},
      {"|cat > piped.txt", start / "piped.txt"},
      {"", data / "PRINTER.TXT"},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(data);
  host::set_printer_folder(start.string());
  for (const Case& c : cases) {
    const std::unique_ptr<host::PrinterDevice> device = host::printer_for_setting(c.setting);
    EXPECT_EQ(put(*device, std::string("job of ") + c.setting), 0) << c.setting;
    EXPECT_EQ(finish(*device), host::JobState::kDone) << c.setting;
  }
  host::set_printer_folder("");
  std::filesystem::current_path(before);
  for (const Case& c : cases) EXPECT_EQ(read_file(c.lands_in), std::string("job of ") + c.setting);
  EXPECT_FALSE(std::filesystem::exists(data / "out.txt"));
  EXPECT_FALSE(std::filesystem::exists(data / "piped.txt"));
}

TEST_F(PrinterDeviceTest, APipeNobodyReadsFailsAtOnceInsteadOfHanging) {
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
  host::FilePrinter device(path("FIFO"));
  // Opening a FIFO for writing without blocking gives ENXIO when it has no reader; a blocking open
  // would wait for one.
  EXPECT_EQ(put(device, "x"), ENXIO);
}

TEST_F(PrinterDeviceTest, ACommandReceivesEveryByteOfTheJobAndTheNextJobRunsItAgain) {
  host::PipePrinter device("printok", host::PipePrinter::Format::kRaw);
  // More than a pipe holds, so the spool has to feed it in parts.
  std::string job;
  while (job.size() < 300000) job += kEveryByte;
  // The loop stops at 1159 * 259 = 300,181 bytes. Splitting them over two writes shows that the
  // writes of one job reach a single run of the command.
  EXPECT_EQ(put(device, job.substr(0, 100000)), 0);
  EXPECT_EQ(put(device, job.substr(100000)), 0);
  EXPECT_EQ(finish(device), host::JobState::kDone);
  EXPECT_EQ(read_file(folder_ / "OUT"), job);
  EXPECT_EQ(put(device, "second"), 0);
  EXPECT_EQ(finish(device), host::JobState::kDone);
  // printok truncates OUT on each run, so finding just "second" proves a new run that received
  // nothing of the first job.
  EXPECT_EQ(read_file(folder_ / "OUT"), "second");
}

TEST_F(PrinterDeviceTest, ACommandThatFailsAtOnceFailsTheJobWithItsMessage) {
  host::PipePrinter device("failnow", host::PipePrinter::Format::kRaw);
  int error = 0;
  // Up to 50 blocks of 64 KiB, about 3.2 MB, give the device many chances to notice that the
  // command has ended.
  const std::string block(65536, 'x');
  // Writes only fill the spool; the command's end is seen on one of them or at the end.
  for (int i = 0; i < 50 && error == 0; ++i) error = put(device, block);
  if (error == 0) {
    EXPECT_EQ(finish(device), host::JobState::kFailed);
  }
  EXPECT_EQ(device.failure().reason, "printok: no such queue");
  // No SIGPIPE is left waiting and none is held back any more.
  sigset_t pending;
  // Writing to a pipe whose reader is gone raises SIGPIPE, which by default kills the process.
  // Whatever the device does to survive that must leave the thread's signal state as it was.
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigset_t mask;
  // With a null set, pthread_sigmask changes nothing and just reports the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

TEST_F(PrinterDeviceTest, ACommandThatReadsEverythingAndExitsWithAnErrorFailsTheJob) {
  host::PipePrinter device("readallfail", host::PipePrinter::Format::kRaw);
  EXPECT_EQ(put(device, "a page\r\n\f"), 0);
  EXPECT_EQ(finish(device), host::JobState::kFailed);
  EXPECT_EQ(device.failure().reason, "paper jam in tray 2");
  EXPECT_EQ(device.failure().error, EIO);
}

TEST_F(PrinterDeviceTest, WithoutAnErrorLineTheExitStatusIsTheReason) {
  // The command is shell text, not merely a program name, so redirections and several statements
  // work.
  host::PipePrinter device("cat >/dev/null; exit 7", host::PipePrinter::Format::kRaw);
  EXPECT_EQ(put(device, "x"), 0);
  EXPECT_EQ(finish(device), host::JobState::kFailed);
  EXPECT_EQ(device.failure().reason, "exit status 7");
}

TEST_F(PrinterDeviceTest, ACommandThatNeverReadsNeverBlocksAWriteAndIsStoppedWhenDropped) {
  host::PipePrinter device("neverread", host::PipePrinter::Format::kRaw);
  const std::string block(1 << 20, 'x');
  // 4 MiB is far more than a pipe holds, so these writes can succeed only because the spool takes
  // what the command leaves unread.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(put(device, block), 0);
  EXPECT_EQ(device.finish_job(50), host::JobState::kBusy);
  const std::uint64_t progress = device.progress();
  EXPECT_EQ(device.finish_job(50), host::JobState::kBusy);
  // Progress that stands still between two busy answers is how a caller can tell a stuck command
  // from a slow one.
  EXPECT_EQ(device.progress(), progress);
  const pid_t pid = std::stoi(read_file(folder_ / "PID"));
  device.abandon_job(true);
  EXPECT_TRUE(testing::process_ends(pid));
  // The next job starts afresh.
  host::PipePrinter other("printok", host::PipePrinter::Format::kRaw);
  EXPECT_EQ(put(other, "after"), 0);
  EXPECT_EQ(finish(other), host::JobState::kDone);
}

// Progress is what the command has read, not what went into its pipe: a command that read
// 1000 bytes of a job larger than the pipe has progressed by 1000 and no more.
TEST_F(PrinterDeviceTest, ProgressIsWhatTheCommandHasRead) {
  host::PipePrinter device(
      "dd bs=1000 count=1 status=none > /dev/null; touch \"$FLAG\"; exec sleep 30",
      host::PipePrinter::Format::kRaw);
  EXPECT_EQ(put(device, std::string(200000, 'x')), 0);
  for (int i = 0; i < 200 && !std::filesystem::exists(folder_ / "FLAG"); ++i)
    EXPECT_EQ(device.finish_job(10), host::JobState::kBusy);
  ASSERT_TRUE(std::filesystem::exists(folder_ / "FLAG"));
  EXPECT_EQ(device.finish_job(10), host::JobState::kBusy);
  EXPECT_EQ(device.progress(), 1000u);
  device.abandon_job(true);
}

// A command that ends with status 0 before it has read the whole printout (`true`) has not
// printed it: the job fails, whether its end is seen on a write or at the end of the job.
TEST_F(PrinterDeviceTest, ACommandThatEndsWellWithoutReadingEverythingFailsTheJob) {
  for (const std::string& command : {std::string("true"), std::string("exec head -c 3")}) {
    host::PipePrinter device(command, host::PipePrinter::Format::kRaw);
    // A one-member report: far less than a pipe holds.
    const int error = put(device, "SMITH  J\r\n\f");
    if (error == 0) {
      EXPECT_EQ(finish(device), host::JobState::kFailed) << command;
    }
    EXPECT_EQ(device.failure().reason, "the command did not read the whole printout") << command;
  }
}

TEST_F(PrinterDeviceTest, ARestartedJobIsSentWholeOnceToANewRunOfTheCommand) {
  host::PipePrinter device("flaky", host::PipePrinter::Format::kRaw);
  EXPECT_EQ(put(device, "page one\r\n\f"), 0);
  EXPECT_EQ(put(device, "page two\r\n\f"), 0);
  EXPECT_EQ(finish(device), host::JobState::kFailed);
  EXPECT_EQ(device.failure().reason, "exit status 2");
  // No further put follows: the job is sent again from what the spool kept. The second run of
  // flaky appends to OUT, so a page sent twice would show up twice below.
  device.restart_job();
  EXPECT_EQ(finish(device), host::JobState::kDone);
  EXPECT_EQ(read_file(folder_ / "OUT"), "page one\r\n\fpage two\r\n\f");
}

TEST_F(PrinterDeviceTest, TheCommandsOwnOutputNeverReachesTheScreen) {
  // Standard output and error of this process go to a file for the length of the test.
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  const int capture = ::open(path("SCREEN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(capture, 0);
  ::dup2(capture, 1);
  ::dup2(capture, 2);
  // Declared outside the block so that the device is destroyed while the capture is still in
  // place, and the result can be checked after the screen is restored.
  host::JobState state;
  {
    host::PipePrinter device("echo request id is 1; echo oops >&2; printok",
                             host::PipePrinter::Format::kRaw);
    EXPECT_EQ(put(device, "page"), 0);
    state = finish(device);
  }
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(capture);
  // Checked after descriptors 1 and 2 are restored, so that a failure message here reaches the
  // real output and not the capture file.
  EXPECT_EQ(state, host::JobState::kDone);
  EXPECT_EQ(read_file(folder_ / "OUT"), "page");
  EXPECT_EQ(read_file(folder_ / "SCREEN"), "");
}

TEST_F(PrinterDeviceTest, APdfCommandGetsTheJobDrawnAsAPdf) {
  host::PipePrinter device("printok", host::PipePrinter::Format::kPdf);
  EXPECT_EQ(put(device, "HELLO\r\n\f"), 0);
  EXPECT_EQ(finish(device), host::JobState::kDone);
  // A PDF begins with this marker, so the text was drawn and not passed through raw.
  EXPECT_EQ(read_file(folder_ / "OUT").substr(0, 5), "%PDF-");
}

TEST_F(PrinterDeviceTest, AMemoryPrinterFailsAsToldAndKeepsWhatItTook) {
  host::MemoryPrinter device;
  // The next two writes fail with EIO but still take up to 3 bytes: "abc" of the first, the whole
  // "gh" of the second. The third succeeds, which gives "abcghij". writes() counts the failed ones
  // too.
  device.fail_writes(2, EIO, 3);
  EXPECT_EQ(put(device, "abcdef"), EIO);
  EXPECT_EQ(put(device, "gh"), EIO);
  EXPECT_EQ(put(device, "ij"), 0);
  EXPECT_EQ(device.bytes(), "abcghij");
  EXPECT_EQ(device.writes(), 3);
  EXPECT_EQ(device.failed_writes(), 2);
}

// Which settings name a print queue: queue:NAME, and the lp and lpr command lines that say
// no more than a queue; anything else stays a command (or a file).
TEST(QueueSetting, QueueNamesAndThePlainLpAndLprCommandLines) {
  const struct {
    const char* setting;
    std::optional<std::string> queue;
  } cases[] = {
      {"queue:hall", "hall"},
      {"queue:", ""},
      {"|lp", ""},
      {"|lp -d hall", "hall"},
      {"|lp -dhall", "hall"},
      {"| /usr/bin/lp  -d  hall ", "hall"},
      {"|lpr", ""},
      {"|lpr -P hall", "hall"},
      {"|lpr -Phall", "hall"},
      {"|lp -d hall -o raw", std::nullopt},
      {"|lp -h server -d hall", std::nullopt},
      {"|lp -n 1", std::nullopt},
      {"|lp -d 'hall'", std::nullopt},
      {"|lp -d hall;rm x", std::nullopt},
      {"|lpr -d hall", std::nullopt},
      {"|lpq", std::nullopt},
      {"|cat > out", std::nullopt},
      {"PRINTER.TXT", std::nullopt},
      {"queue.pdf", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::QueuePrinter::queue_of_setting(c.setting), c.queue) << c.setting;
  // The device a setting makes.
  EXPECT_NE(dynamic_cast<host::QueuePrinter*>(host::printer_for_setting("|lp -d hall").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<host::PipePrinter*>(host::printer_for_setting("|lp -n 1").get()), nullptr);
  EXPECT_EQ(host::printer_for_setting("queue:hall")->description(), "print queue hall");
  EXPECT_EQ(host::printer_for_setting("queue:")->description(), "the default print queue");
}

// The media a job names for the paper it was drawn on.
TEST(QueueSetting, TheMediaOfAPaper) {
  EXPECT_EQ(host::PrintQueue::media_for(*host::paper_named("a4")), "iso_a4_210x297mm");
  EXPECT_EQ(host::PrintQueue::media_for(*host::paper_named("letter")), "na_letter_8.5x11in");
  EXPECT_EQ(host::PrintQueue::media_for(*host::paper_named("legal")), "na_legal_8.5x14in");
  // A queue's paper of a known size is known by its short name (label sheets go by it).
  EXPECT_EQ(host::known_paper_or({"na_letter_8.5x11in", 612.0, 792.0}).name, "letter");
  EXPECT_EQ(host::known_paper_or({"iso_a5_148x210mm", 419.5, 595.3}).name, "iso_a5_148x210mm");
}

// A queue on a print server that is not there fails the job with the reason, naming the
// server; nothing waits long for it.
TEST_F(PrinterDeviceTest, AQueueOnAServerThatIsNotThereFailsWithTheReason) {
  const char* saved = std::getenv("CUPS_SERVER");
  const std::string before = saved != nullptr ? saved : "";
  // A port nothing listens on: one just closed.
  ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  host::QueuePrinter device("hall");
  EXPECT_EQ(put(device, "a page\r\n\f"), 0);
  EXPECT_EQ(finish(device), host::JobState::kFailed);
  EXPECT_EQ(device.failure().reason.rfind("cannot reach the print server 127.0.0.1:1", 0), 0u)
      << device.failure().reason;
  device.abandon_job(true);
  if (saved != nullptr) {
    ::setenv("CUPS_SERVER", before.c_str(), 1);
  } else {
    ::unsetenv("CUPS_SERVER");
  }
}

}  // namespace
}  // namespace guild
