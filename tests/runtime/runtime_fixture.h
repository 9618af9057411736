// A test fixture for the run-time's windows and start-up: the in-memory console (keeping
// every presented frame), a key script that can also press Ctrl-Break, a fixed clock, and a
// private folder for the dump file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/clock.h"
#include "runtime/host/events.h"
#include "runtime/host/memory_console.h"
#include "runtime/keyboard.h"
#include "runtime/program_stop.h"
#include "runtime/startup.h"
#include "runtime/video.h"

namespace guild::testing {

// A display that keeps every frame it was shown, so a test can look at what a window showed
// while it waited for a key.
class RecordingConsole : public host::MemoryConsole {
 public:
  void present(const host::CellGrid& cells, const host::CursorState& cursor) override {
    MemoryConsole::present(cells, cursor);
    frames_.push_back(cells);
    cursors_.push_back(cursor);
  }
  const std::vector<host::CellGrid>& frames() const { return frames_; }
  const std::vector<host::CursorState>& cursors() const { return cursors_; }

 private:
  std::vector<host::CellGrid> frames_;
  std::vector<host::CursorState> cursors_;
};

// Key codes in order; kBreak presses Ctrl-Break (the source then answers "no key", so the
// keyboard runs its idle routine). Running out throws ScriptExhausted.
class KeyScript : public host::KeySource {
 public:
  static constexpr int kBreak = -1;

  void add(std::initializer_list<int> codes) { codes_.insert(codes_.end(), codes); }
  std::size_t remaining() const { return codes_.size(); }

  // How often a key was asked for (a wait that found the script empty counts too).
  int reads() const { return reads_; }

  int read_key(int) override {
    ++reads_;
    if (codes_.empty()) throw host::ScriptExhausted();
    const int code = codes_.front();
    codes_.pop_front();
    if (code == kBreak) {
      host::request_break();
      return 0;
    }
    return code;
  }
  int peek_key() override {
    return codes_.empty() || codes_.front() == kBreak ? 0 : codes_.front();
  }

 private:
  std::deque<int> codes_;
  int reads_ = 0;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The characters of a row of a grid, from `col` for `count` cells.
inline std::string row_of(const host::CellGrid& cells, int row, int col = 1, int count = 80) {
  return host::row_text(cells, row, col, count);
}
inline std::string screen_row(int row, int col = 1, int count = 80) {
  return row_of(video::cells(), row, col, count);
}
inline std::uint8_t cell_attr(const host::CellGrid& cells, int row, int col) {
  return cells[static_cast<std::size_t>((row - 1) * host::kCols + (col - 1))].attr;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    while (host::take_break()) {
    }
    video::attach(&console_);
    video::init_video();
    keyboard::reset();
    keyboard::attach(&keys_);
    reset_runtime_state();
    set_startup_settings(StartupSettings{});
    clear_open_files();
    host::set_fixed_clock(host::LocalTime{1991, 7, 4, 14, 5, 30, 0});
    folder_ = std::filesystem::temp_directory_path() /
              ("guild_runtime_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    std::filesystem::create_directories(folder_);
    set_dump_file((folder_ / "KORVENT.DMP").string());
  }
  void TearDown() override {
    while (host::take_break()) {
    }
    host::set_fixed_clock(std::nullopt);
    clear_open_files();
    reset_runtime_state();
    set_startup_settings(StartupSettings{});
    keyboard::reset();
    keyboard::attach(nullptr);
    video::attach(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs `body`, which must end the program, and returns the exit code.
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

  std::string dump() const { return read_file(folder_ / "KORVENT.DMP"); }

  RecordingConsole console_;
  KeyScript keys_;
  std::filesystem::path folder_;
  static inline int counter_ = 0;
};

}  // namespace guild::testing
