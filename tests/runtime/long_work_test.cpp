// Keeping the terminal live during long work: the picture is handed over at once by
// show_now() and by keep_live() once 100 ms have passed, typed keys are read ahead (and kept).
#include "runtime/long_work.h"

#include <gtest/gtest.h>

#include "runtime/host/events.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/program_stop.h"
#include "runtime/runtime_fixture.h"
#include "runtime/video.h"

namespace guild {
namespace {

// A key source that counts how often it was looked at.
class CountingKeys : public host::KeySource {
 public:
  int read_key(int) override { return 0; }
  int peek_key() override {
    ++peeks;
    return 'x';
  }
  int peeks = 0;
};

class LongWork : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    long_work::set_clock([this] { return ms_; });
    keyboard::attach(&counting_);
  }
  void TearDown() override {
    long_work::set_clock(nullptr);
    long_work::reset();
    RuntimeTest::TearDown();
  }
  long long ms_ = 1000;
  CountingKeys counting_;
};

TEST_F(LongWork, ShowNowHandsThePictureOverAtOnce) {
  video::write_text(25, 1, "REBUILDING", 0x70);
  long_work::show_now();
  ASSERT_EQ(console_.presents(), 1);
  EXPECT_EQ(console_.row(25).substr(0, 10), "REBUILDING");
}

TEST_F(LongWork, KeepLiveFlushesAndReadsKeysEveryHundredMilliseconds) {
  struct Step {
    long long advance;
    int presents;  // after the call
    int peeks;
  };
  // The first call flushes; then only once 100 ms have passed since the last flush.
  const Step steps[] = {{0, 1, 1},  {50, 1, 1},  {49, 1, 1}, {1, 2, 2},
                        {99, 2, 2}, {100, 3, 3}, {500, 4, 4}};
  for (const Step& s : steps) {
    ms_ += s.advance;
    long_work::keep_live();
    EXPECT_EQ(console_.presents(), s.presents) << ms_;
    EXPECT_EQ(counting_.peeks, s.peeks) << ms_;
  }
  // show_now() starts the interval again.
  long_work::show_now();
  ms_ += 60;
  long_work::keep_live();
  EXPECT_EQ(console_.presents(), 5);
}

// A Ctrl-C typed while the program works reaches the break flag only when the terminal is
// read: the decision point reads it, and the program-stop window comes up there.
TEST_F(LongWork, TheBreakCheckReadsTheTerminalFirst) {
  class BreakTyped : public host::KeySource {
   public:
    int read_key(int) override { return key::kEnter; }
    int peek_key() override {
      host::request_break();  // as the terminal does when it decodes a Ctrl-C
      return 0;
    }
  } typed;
  keyboard::attach(&typed);
  ms_ += 1000;
  check_break();
  bool stop_window = false;
  for (const auto& frame : console_.frames()) {
    stop_window =
        stop_window || host::row_text(frame, 10).find("Program Stop") != std::string::npos;
  }
  EXPECT_TRUE(stop_window);
  EXPECT_FALSE(host::break_pending());
}

}  // namespace
}  // namespace guild
