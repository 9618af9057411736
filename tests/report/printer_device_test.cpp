// The printer devices of the host: a file appended to, a pipe to a command, and how each
// fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "report_fixture.h"
#include "runtime/host/printer.h"

namespace guild {
namespace {

using testing::read_file;

class PrinterDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("guild_printer_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  static int put(host::PrinterDevice& device, const std::string& bytes) {
    std::size_t written = 0;
    return device.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), written);
  }

  // The command writes its file on its own time: wait until it holds `size` bytes (or give
  // up after a generous while, and let the comparison that follows fail).
  std::string file_when(const std::string& name, std::size_t size) const {
    for (int i = 0; i < 1000; ++i) {
      std::error_code e;
      if (std::filesystem::exists(folder_ / name, e) &&
          std::filesystem::file_size(folder_ / name, e) >= size)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(folder_ / name);
  }

  std::filesystem::path folder_;
  static inline int counter_ = 0;
};

const std::string kEveryByte = [] {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s + "\r\n\f";
}();

TEST_F(PrinterDeviceTest, AFileIsAppendedToAcrossJobsWithEveryByteUnchanged) {
  testing::write_file(folder_ / "P.TXT", "before|");
  host::FilePrinter device(path("P.TXT"));
  device.set_raw(true);
  EXPECT_EQ(put(device, kEveryByte), 0);
  device.end_job();
  EXPECT_EQ(put(device, "|next job"), 0);
  device.set_raw(false);
  device.end_job();
  EXPECT_EQ(read_file(folder_ / "P.TXT"), "before|" + kEveryByte + "|next job");
  EXPECT_FALSE(device.raw());
}

TEST_F(PrinterDeviceTest, AFileInAMissingFolderFailsUntilTheFolderIsThere) {
  host::FilePrinter device(path("SPOOL/P.TXT"));
  EXPECT_EQ(put(device, "x"), ENOENT);
  std::filesystem::create_directories(folder_ / "SPOOL");
  EXPECT_EQ(put(device, "y"), 0);
  device.end_job();
  EXPECT_EQ(read_file(folder_ / "SPOOL/P.TXT"), "y");
}

TEST_F(PrinterDeviceTest, APipeNobodyReadsFailsAtOnceInsteadOfHanging) {
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
  host::FilePrinter device(path("FIFO"));
  EXPECT_EQ(put(device, "x"), ENXIO);
}

TEST_F(PrinterDeviceTest, ACommandReceivesTheJobAndPrintsWhenItEnds) {
  host::PipePrinter device("cat >> '" + path("OUT") + "'");
  EXPECT_EQ(put(device, kEveryByte), 0);
  EXPECT_EQ(put(device, "tail"), 0);
  device.end_job();
  EXPECT_EQ(file_when("OUT", kEveryByte.size() + 4), kEveryByte + "tail");
  // The next write starts the command again for a second job.
  EXPECT_EQ(put(device, "+2"), 0);
  device.end_job();
  EXPECT_EQ(file_when("OUT", kEveryByte.size() + 6), kEveryByte + "tail+2");
}

TEST_F(PrinterDeviceTest, TheCommandsOwnOutputNeverReachesTheScreen) {
  // Standard output and error of this process go to a file for the length of the test.
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  const int capture = ::open(path("SCREEN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(capture, 0);
  ::dup2(capture, 1);
  ::dup2(capture, 2);
  {
    host::PipePrinter device("echo request id is 1; echo oops >&2; cat > '" + path("OUT") + "'");
    EXPECT_EQ(put(device, "page"), 0);
    device.end_job();
    (void)file_when("OUT", 4);
  }
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(capture);
  EXPECT_EQ(read_file(folder_ / "OUT"), "page");
  EXPECT_EQ(read_file(folder_ / "SCREEN"), "");
}

TEST_F(PrinterDeviceTest, ACommandThatEndsEarlyFailsTheWriteWithoutEndingTheProgram) {
  host::PipePrinter device("exit 3");
  const std::string block(65536, 'x');
  int error = 0;
  for (int i = 0; i < 200 && error == 0; ++i) error = put(device, block);
  EXPECT_EQ(error, EPIPE);
  // No SIGPIPE is left waiting and none is held back any more.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

TEST_F(PrinterDeviceTest, ACommandThatTakesNoInputStallsTheWrite) {
  host::PipePrinter device("sleep 2", 50);
  const std::string block(1 << 20, 'x');
  std::size_t written = 0;
  EXPECT_EQ(
      device.write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), written),
      EAGAIN);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());
  device.end_job();
}

TEST_F(PrinterDeviceTest, AMemoryPrinterFailsAsToldAndKeepsWhatItTook) {
  host::MemoryPrinter device;
  device.fail_writes(2, EIO, 3);
  EXPECT_EQ(put(device, "abcdef"), EIO);
  EXPECT_EQ(put(device, "gh"), EIO);
  EXPECT_EQ(put(device, "ij"), 0);
  EXPECT_EQ(device.bytes(), "abcghij");
  EXPECT_EQ(device.writes(), 3);
  EXPECT_EQ(device.failed_writes(), 2);
}

}  // namespace
}  // namespace guild
