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

#include "common_fixture.h"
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

inline std::string screen_row(int row, int col = 1, int count = 80) {
  return frame_text(video::cells(), row, col, count);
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
