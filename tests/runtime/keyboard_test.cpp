/*
 * Runs the keyboard module against a scripted key source and an in-memory console, so that
 * waiting, blanking, sounds and the numlock stack can be checked without a terminal. The module
 * keeps its state outside any object, so the fixture resets it and attaches its own console and
 * keys before a test and detaches them afterwards. The module's clock reads the script's time: a
 * pause queued in the script is what makes idle time pass. A test queues keys and pauses, calls
 * get_key or peek_key, then reads the outcome from the module and from what the console recorded.
 */
#include "runtime/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/error.h"
#include "runtime/host/memory_console.h"
#include "runtime/keys.h"
#include "runtime/video.h"

namespace guild {
namespace {

// One timer tick is 1/18.2 s: 182 ticks make 10 seconds.
constexpr long kTenSecondsTicks = 182;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video::attach(&console_);
    video::init_video();
    // The reset clears what an earlier test left behind, such as a delay, a hook or the last key.
    // It comes before attach and set_clock, so that it cannot undo them.
    keyboard::reset();
    keyboard::attach(&keys_);
    keyboard::set_clock([this] { return keys_.now_ms(); });
  }
  void TearDown() override {
    keyboard::reset();
    // The clock's lambda holds this fixture's pointer, so it has to go before the fixture does;
    // the same holds for the attached keys and console.
    keyboard::set_clock(nullptr);
    keyboard::attach(nullptr);
    video::attach(nullptr);
  }

  host::MemoryConsole console_;
  host::ScriptedKeys keys_;
};

TEST_F(KeyboardTest, GetKeyReturnsScriptedKeysAndStoresTheLast) {
  keys_.key('a').key(key::kEnter).key(key::kCtrlEsc);
  EXPECT_EQ(keyboard::get_key(), 'a');
  EXPECT_EQ(keyboard::last_key(), 'a');
  EXPECT_EQ(keyboard::get_key(), key::kEnter);
  EXPECT_EQ(keyboard::get_key(), key::kCtrlEsc);
  EXPECT_EQ(keyboard::last_key(), key::kCtrlEsc);
  // A read past the end of the script throws, so a test that asks for one key too many ends
  // instead of waiting.
  EXPECT_THROW(keyboard::get_key(), host::ScriptExhausted);
}

TEST_F(KeyboardTest, GetKeyFlushesTheScreenFirst) {
  video::write_text(2, 3, "shown", 0x1F);
  keys_.key('x');
  keyboard::get_key();
  // Screen columns count from 1 and the row's string from 0, so column 3 is offset 2.
  EXPECT_EQ(console_.row(2).substr(2, 5), "shown");
}

TEST_F(KeyboardTest, WithoutAKeySourceGetKeyFailsInsteadOfHanging) {
  keyboard::attach(nullptr);
  EXPECT_THROW(keyboard::get_key(), keyboard::NoKeySource);
  EXPECT_EQ(keyboard::peek_key(), 0);
}

TEST_F(KeyboardTest, PeekKeyLeavesTheKeyWaiting) {
  keys_.key('q').key('r');
  EXPECT_EQ(keyboard::peek_key(), 'q');
  EXPECT_EQ(keyboard::peek_key(), 'q');
  // Peeking does not count as reading: the last key stays 0 until get_key takes 'q'.
  EXPECT_EQ(keyboard::last_key(), 0);
  EXPECT_EQ(keyboard::get_key(), 'q');
  EXPECT_EQ(keyboard::peek_key(), 'r');
  EXPECT_EQ(keyboard::get_key(), 'r');
  EXPECT_EQ(keyboard::peek_key(), 0);
}

TEST_F(KeyboardTest, PeekKeyDuringAPauseSeesNothing) {
  keys_.pause(500).key('z');
  EXPECT_EQ(keyboard::peek_key(), 0);
  EXPECT_EQ(keyboard::get_key(), 'z');
}

TEST_F(KeyboardTest, IdleHookRunsWhileNoKeyComes) {
  int idle = 0;
  keyboard::set_idle_hook([&] { ++idle; });
  keys_.pause(1000).key('a');
  EXPECT_EQ(keyboard::get_key(), 'a');
  // How many slices the wait is cut into is left open; one call of the hook is enough.
  EXPECT_GE(idle, 1);
}

TEST_F(KeyboardTest, WhatTheIdleHookDrawsIsShownBeforeTheWaitGoesOn) {
  keyboard::set_idle_hook([] { video::write_text(10, 1, "drawn by the hook", 0x70); });
  // No key is queued, so get_key ends by the exception. The hook draws after the flush at the
  // start of get_key, so its text can reach the console only by a flush within the wait.
  keys_.pause(300).pause(300);
  EXPECT_THROW(keyboard::get_key(), host::ScriptExhausted);
  EXPECT_EQ(console_.row(10).substr(0, 17), "drawn by the hook");
}

TEST_F(KeyboardTest, IdleHookMayEndTheWait) {
  // The run-time acts on a pending break from the idle hook; an end unwinds get_key.
  keyboard::set_idle_hook([] { end_program(0); });
  keys_.pause(300).key('a');
  EXPECT_THROW(keyboard::get_key(), ProgramEnd);
}

TEST_F(KeyboardTest, APollEndsTheWaitWithItsCodeWhichIsNoKeyTyped) {
  // 'a' typed, then three waits of 200 ms without keys; the poll answers at the third.
  keys_.key('a').pause(600).key('b');
  EXPECT_EQ(keyboard::get_key(), 'a');
  const long long typed_at = keys_.now_ms();
  int calls = 0;
  // A poll answers 0 for nothing yet; another value ends the wait and becomes the result of
  // get_key.
  const auto poll = [&calls] { return ++calls == 3 ? key::kRefresh : 0; };
  EXPECT_EQ(keyboard::get_key(poll), key::kRefresh);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(keyboard::last_key(), key::kRefresh);
  // The made-up code does not count as the operator's key.
  EXPECT_EQ(keyboard::ms_since_last_key(), keys_.now_ms() - typed_at);
  // Guards the comparison above, which would also hold if both sides were 0.
  EXPECT_GT(keyboard::ms_since_last_key(), 0);
  // A key that is there is read without asking the poll.
  calls = 0;
  // The third wait used up the pause, so 'b' is ready at once and 'c' queues behind it.
  keys_.key('c');
  EXPECT_EQ(keyboard::get_key(poll), 'b');
  EXPECT_EQ(keyboard::get_key(poll), 'c');
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(keyboard::ms_since_last_key(), 0);
}

TEST_F(KeyboardTest, IdleScreenBlanksAndTheWakingKeyIsDiscarded) {
  keyboard::set_blank_delay_ticks(kTenSecondsTicks);
  // 11 s pass the limit of 182 / 18.2 = 10 s. 'w' wakes the screen and is swallowed, so get_key
  // goes on to 'a'.
  keys_.pause(11000).key('w').key('a');
  EXPECT_EQ(keyboard::get_key(), 'a');
  EXPECT_EQ(console_.blankings(), 1);
  EXPECT_FALSE(console_.blanked());
  EXPECT_FALSE(keyboard::blanked());
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(KeyboardTest, ShorterIdleDoesNotBlank) {
  keyboard::set_blank_delay_ticks(kTenSecondsTicks);
  keys_.pause(9000).key('a');
  EXPECT_EQ(keyboard::get_key(), 'a');
  EXPECT_EQ(console_.blankings(), 0);
}

TEST_F(KeyboardTest, EveryKeyRestartsTheIdleCount) {
  keyboard::set_blank_delay_ticks(kTenSecondsTicks);
  // 12 s in all, but no more than 6 s in one stretch.
  keys_.pause(6000).key('a').pause(6000).key('b');
  EXPECT_EQ(keyboard::get_key(), 'a');
  EXPECT_EQ(keyboard::get_key(), 'b');
  EXPECT_EQ(console_.blankings(), 0);
}

TEST_F(KeyboardTest, ZeroDelayNeverBlanks) {
  keyboard::set_blank_delay_ticks(0);
  keys_.pause(3'600'000).key('a');
  EXPECT_EQ(keyboard::get_key(), 'a');
  EXPECT_EQ(console_.blankings(), 0);
}

TEST_F(KeyboardTest, DefaultDelayIsTenMinutes) {
  // 10920 / 18.2 = 600 s. The pauses below lie on either side of it, at 590 s and 601 s.
  EXPECT_EQ(keyboard::blank_delay_ticks(), 10920);
  keys_.pause(590'000).key('a').pause(601'000).key('w').key('b');
  EXPECT_EQ(keyboard::get_key(), 'a');
  EXPECT_EQ(console_.blankings(), 0);
  EXPECT_EQ(keyboard::get_key(), 'b');
  EXPECT_EQ(console_.blankings(), 1);
}

TEST_F(KeyboardTest, BellSoundsOnlyWithSoundOn) {
  keyboard::bell();
  EXPECT_EQ(console_.sounds(), (std::vector<host::MemoryConsole::Sound>{{150, 16}}));
  keyboard::set_sound(false);
  keyboard::bell();
  EXPECT_EQ(console_.bells(), 1);
}

TEST_F(KeyboardTest, BeepRules) {
  keyboard::beep(440, 5);
  keyboard::beep(60, 7);  // below 100 Hz: a silent pause
  keyboard::beep(-1, 0);  // negative: sound off
  EXPECT_FALSE(keyboard::sound_on());
  keyboard::beep(880, 3);  // silent now, still a pause
  keyboard::beep(-1, 1);   // sound on again
  EXPECT_TRUE(keyboard::sound_on());
  keyboard::beep(300, 2);
  // A silent pause is recorded with frequency 0, and the two switching calls leave no entry.
  // bells() counts just the audible ones, 440 and 300.
  EXPECT_EQ(console_.sounds(),
            (std::vector<host::MemoryConsole::Sound>{{440, 5}, {0, 7}, {0, 3}, {300, 2}}));
  EXPECT_EQ(console_.bells(), 2);
}

TEST_F(KeyboardTest, NumlockStackPairsCalls) {
  EXPECT_FALSE(keyboard::numlock());
  // The three calls save off, on and off while setting on, off and on; restoring returns the saved
  // states in reverse.
  keyboard::set_numlock(true);
  keyboard::set_numlock(false);
  keyboard::set_numlock(true);
  EXPECT_TRUE(keyboard::numlock());
  keyboard::restore_numlock();
  EXPECT_FALSE(keyboard::numlock());
  keyboard::restore_numlock();
  EXPECT_TRUE(keyboard::numlock());
  keyboard::restore_numlock();
  EXPECT_FALSE(keyboard::numlock());
  keyboard::restore_numlock();  // empty stack: no change
  EXPECT_FALSE(keyboard::numlock());
}

TEST_F(KeyboardTest, FullNumlockStackOverwritesItsTop) {
  // Push i saves the state set by push i - 1 (on when i - 1 is even). Ten pushes fill the
  // stack; the eleventh overwrites the tenth entry with the state set by push 9 (off).
  for (int i = 0; i < 11; ++i) keyboard::set_numlock(i % 2 == 0);
  EXPECT_TRUE(keyboard::numlock());
  keyboard::restore_numlock();
  EXPECT_FALSE(keyboard::numlock());
  // Then the entries of pushes 8 down to 0.
  std::vector<bool> popped;
  for (int i = 0; i < 9; ++i) {
    keyboard::restore_numlock();
    popped.push_back(keyboard::numlock());
  }
  // The first false follows the false just restored above: the entry between them, the on state
  // set by push 8, is the one overwritten.
  EXPECT_EQ(popped, (std::vector<bool>{false, true, false, true, false, true, false, true, false}));
}

TEST_F(KeyboardTest, NumlockControlOffIgnoresCalls) {
  keyboard::set_numlock_control(false);
  keyboard::set_numlock(true);
  EXPECT_FALSE(keyboard::numlock());
}

}  // namespace
}  // namespace guild
