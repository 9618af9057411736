// A fixture for the report tests: the printer in memory, the in-memory console keeping every
// frame it was shown (the critical-error window waits for its answer there), a key script,
// a private folder for report files, and a few variables the sections print.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common_fixture.h"
#include "report/printer.h"
#include "report/report.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/memory_console.h"
#include "runtime/host/print/printer.h"
#include "runtime/keyboard.h"
#include "runtime/options.h"
#include "runtime/picture.h"
#include "runtime/startup.h"
#include "runtime/video.h"

namespace guild::testing {

// True once a process has ended (a zombie not yet collected counts as ended), waiting up to
// two seconds for it.
inline bool process_ends(int pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    ::usleep(10000);
  }
  return false;
}

// n copies of a byte.
inline std::string times(int n, char c) {
  return std::string(static_cast<std::size_t>(n), c);
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video::attach(&console_);
    video::init_video();
    keyboard::reset();
    keyboard::attach(&keys_);
    reset_runtime_state();
    options::reset();
    clear_open_files();
    report::reset_channels();
    host::attach_printer(&printer_);
    folder_ = std::filesystem::temp_directory_path() /
              ("guild_report_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    std::filesystem::create_directories(folder_);
    std::memset(last_, ' ', sizeof last_);
    std::memset(page_, 0, sizeof page_);
    std::memset(line_, 0, sizeof line_);
    std::memset(long_, 0, sizeof long_);
  }
  void TearDown() override {
    report::reset_channels();
    host::attach_printer(nullptr);
    clear_open_files();
    reset_runtime_state();
    keyboard::reset();
    keyboard::attach(nullptr);
    video::attach(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& printed() const { return printer_.bytes(); }
  int page() const { return to_long(load(page_count_)); }
  int line() const { return to_long(load(line_count_)); }
  void set_last(const std::string& text) { assign(last_name_, Value::of_text(text)); }
  void set_number(std::int32_t n) { assign(number_, Value::of(n)); }

  // The screen as it was when the program last waited for a key, row text from `col`.
  std::string shown(int row, int col, int count) const {
    EXPECT_FALSE(console_.frames().empty());
    if (console_.frames().empty()) return "";
    return host::row_text(console_.frames().back(), row, col, count);
  }

  template <typename Body>
  int exit_code_of(Body body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  RecordingConsole console_;
  host::ScriptedKeys keys_;
  host::MemoryPrinter printer_;
  std::filesystem::path folder_;

  // PAGE_COUNT and LINE_COUNT stand-ins (DECIMAL(3,0)), a STRING(20) and a LONG.
  std::uint8_t page_[2];
  std::uint8_t line_[2];
  std::uint8_t last_[20];
  std::uint8_t long_[4];
  const Var page_count_ = Var::decimal(page_, 3, 0);
  const Var line_count_ = Var::decimal(line_, 3, 0);
  const Var last_name_ = Var::string(last_, 20);
  const Var number_ = Var::long_(long_);

  static inline int counter_ = 0;
};

}  // namespace guild::testing
