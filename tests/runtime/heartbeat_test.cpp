// The heartbeat's own bytes in a list laid out as the operator list is, and its watch off a
// local disk: a slot in use whose lock this process cannot see and whose counter moves
// between two beats ends the key wait (locks do not reach every operator).
#include "runtime/host/heartbeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/host/file.h"
#include "runtime/host/memory_console.h"
#include "runtime/keyboard.h"
#include "runtime/video.h"

namespace guild {
namespace {

constexpr std::uint64_t kSlotsAt = 256, kSlotSize = 128, kLocks = 1000;

class HeartbeatWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/guild_beat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    name_ = dir_ + "/LIST";
    const std::string zeros(kSlotsAt + 8 * kSlotSize, '\0');
    ASSERT_EQ(host::create_new_file(name_, 0600), 0);
    ASSERT_EQ(list_.open(name_, host::Access::kReadWrite, host::Share::kUnlocked), 0);
    ASSERT_EQ(list_.write_at(0, zeros.data(), zeros.size()), 0);
    ASSERT_EQ(list_.lock(kLocks + 0, 1, true, false), 0);  // this process: slot 0
    host::heartbeat::Place place;
    place.fd = list_.fd();
    place.state = kSlotsAt;
    place.counter = kSlotsAt + 16;
    place.last_key = kSlotsAt + 32;
    place.seen_mask = kSlotsAt + 40;
    place.slot_locks = kLocks;
    place.slots = 8;
    place.own_slot = 0;
    place.recheck_unseen = true;
    place.slots_at = kSlotsAt;
    place.slot_size = kSlotSize;
    place.counter_in_slot = 16;
    host::heartbeat::start(place, 0, 1);
  }
  void TearDown() override {
    host::heartbeat::stop();
    keyboard::reset();
    keyboard::attach(nullptr);
    video::attach(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Slot s as another process would write it: its state and its counter.
  void put(int s, std::uint8_t state, std::uint8_t counter) {
    ASSERT_EQ(list_.write_at(kSlotsAt + s * kSlotSize, &state, 1), 0);
    ASSERT_EQ(list_.write_at(kSlotsAt + s * kSlotSize + 16, &counter, 1), 0);
  }

  std::string dir_, name_;
  host::File list_;
};

TEST_F(HeartbeatWatch, AMovingCounterBehindAnUnseenLockIsCaughtAndEndsTheKeyWait) {
  // Slot 2: seen (another opening holds its lock) and beating; slot 3: unseen and still;
  // slot 5: unseen and beating.
  host::File other;
  ASSERT_EQ(other.open(name_, host::Access::kReadWrite, host::Share::kUnlocked), 0);
  ASSERT_EQ(other.lock(kLocks + 2, 1, true, false), 0);
  put(2, 1, 1);
  put(3, 1, 7);
  put(5, 1, 1);
  host::heartbeat::beat_now();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), -1);
  std::uint8_t mask = 0;
  std::size_t got = 0;
  ASSERT_EQ(list_.read_at(kSlotsAt + 40, &mask, 1, got), 0);
  EXPECT_EQ(mask, 1u << 2);  // the locks this process sees
  put(2, 1, 2);
  host::heartbeat::beat_now();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), -1);
  put(5, 1, 2);
  host::heartbeat::beat_now();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), 5);

  host::MemoryConsole console;
  host::ScriptedKeys keys;
  video::attach(&console);
  video::init_video();
  keyboard::reset();
  keyboard::attach(&keys);
  keys.key('a');
  try {
    keyboard::get_key();
    ADD_FAILURE() << "the key wait went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
}

TEST_F(HeartbeatWatch, ASlotFreedOrTakenAgainInBetweenIsNoMovement) {
  put(4, 1, 3);
  host::heartbeat::beat_now();
  put(4, 0, 0);  // freed
  host::heartbeat::beat_now();
  put(4, 1, 9);  // a newcomer's first reading
  host::heartbeat::beat_now();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), -1);
  // A restart forgets what was seen.
  put(4, 1, 10);
  host::heartbeat::stop();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), -1);
}

}  // namespace
}  // namespace guild
