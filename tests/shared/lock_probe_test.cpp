// The host's byte-range locks as several operators use them: far past any data, exclusive
// and shared openings refusing each other both ways, and a shared opening that waits while
// another holds the open byte alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/file.h"

namespace guild::host {
namespace {

class LockProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/guild_locks_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    name_ = dir_ + "/GUILD.DAT";
    std::ofstream(name_) << "data";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  std::string name_;
};

TEST_F(LockProbe, FarOffsetLocksConflictBetweenDescriptionsOfOneProcess) {
  File a, b;
  ASSERT_EQ(a.open(name_, Access::kReadWrite, Share::kShared), 0);
  ASSERT_EQ(b.open(name_, Access::kReadWrite, Share::kShared), 0);
  const std::uint64_t probe = kLockBase + (std::uint64_t{1} << 33);
  ASSERT_EQ(a.lock(probe, 1, true, false), 0);
  LockHolder holder;
  EXPECT_EQ(b.test(probe, 1, false, &holder), 32);
  EXPECT_TRUE(holder.write);
  EXPECT_EQ(holder.start, probe);
  EXPECT_EQ(holder.length, 1u);
  EXPECT_EQ(b.lock(probe, 1, false, false), 32);
  // The byte next to it is free; a read lock beside a read lock is granted.
  EXPECT_EQ(b.lock(probe + 1, 1, true, false), 0);
  ASSERT_EQ(a.unlock(probe, 1), 0);
  EXPECT_EQ(b.test(probe, 1, true), 0);
  EXPECT_EQ(b.lock(probe, 1, false, false), 0);
  EXPECT_EQ(a.lock(probe, 1, false, false), 0);
  // A read lock turned into a write lock in one step is refused while another reads.
  EXPECT_EQ(a.lock(probe, 1, true, false), 32);
}

TEST_F(LockProbe, SharedAndExclusiveOpeningsRefuseEachOtherBothWays) {
  struct Case {
    const char* what;
    Access first_access;
    Share first;
    Access second_access;
    Share second;
    int expected;
  };
  const Case cases[] = {
      {"shared, then shared", Access::kReadWrite, Share::kShared, Access::kReadWrite,
       Share::kShared, 0},
      {"shared, then exclusive writer", Access::kReadWrite, Share::kShared, Access::kReadWrite,
       Share::kDenyWrite, 32},
      {"exclusive writer, then shared", Access::kReadWrite, Share::kDenyWrite, Access::kReadWrite,
       Share::kShared, 32},
      {"exclusive reader, then shared reader", Access::kReadOnly, Share::kDenyWrite,
       Access::kReadOnly, Share::kShared, 0},
      {"shared, then a reader denying writes", Access::kReadOnly, Share::kShared, Access::kReadOnly,
       Share::kDenyWrite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File first, second;
    ASSERT_EQ(first.open(name_, c.first_access, c.first), 0);
    EXPECT_EQ(second.open(name_, c.second_access, c.second), c.expected);
  }
}

TEST_F(LockProbe, ExclusiveReaderBlocksSharedWriters) {
  // A program that denies writing (an old build's check) keeps every shared writer waiting:
  // its whole-file read lock covers the update byte.
  File reader, shared;
  ASSERT_EQ(reader.open(name_, Access::kReadOnly, Share::kDenyWrite), 0);
  ASSERT_EQ(shared.open(name_, Access::kReadWrite, Share::kShared), 0);
  EXPECT_EQ(shared.lock(kLockBase + 1, 1, true, false), 32);
  EXPECT_EQ(shared.lock(kLockBase + 1, 1, false, false), 0);
}

TEST_F(LockProbe, SharedOpeningWaitsWhileAnotherHoldsTheOpenByteAlone) {
  File alone;
  ASSERT_EQ(alone.open(name_, Access::kReadWrite, Share::kShared), 0);
  ASSERT_EQ(alone.lock(kLockBase, 1, true, false), 0);
  std::atomic<bool> opened{false};
  std::atomic<int> result{-1};
  std::thread later([&] {
    File f;
    result = f.open(name_, Access::kReadWrite, Share::kShared);
    opened = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(opened.load());
  ASSERT_EQ(alone.lock(kLockBase, 1, false, false), 0);  // back to sharing
  later.join();
  EXPECT_EQ(result.load(), 0);
}

// A wait is woken every second to ask whether to go on: false ends it with 32, a throw
// ends it too, and neither leaves the lock taken.
TEST_F(LockProbe, AWaitAsksEverySecondAndEndsWhenToldOrThrown) {
  File holder, waiter, probe;
  ASSERT_EQ(holder.open(name_, Access::kReadWrite, Share::kShared), 0);
  ASSERT_EQ(waiter.open(name_, Access::kReadWrite, Share::kShared), 0);
  ASSERT_EQ(probe.open(name_, Access::kReadWrite, Share::kShared), 0);
  const std::uint64_t byte = kLockBase + 1;
  ASSERT_EQ(holder.lock(byte, 1, true, false), 0);
  std::vector<int> asked;
  EXPECT_EQ(waiter.lock(byte, 1, false, true,
                        [&](int seconds) {
                          asked.push_back(seconds);
                          return seconds < 2;
                        }),
            32);
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  EXPECT_THROW(waiter.lock(byte, 1, true, true, [](int) -> bool { throw 7; }), int);
  ASSERT_EQ(holder.unlock(byte, 1), 0);
  EXPECT_EQ(probe.lock(byte, 1, true, false), 0) << "a wait that ended holds nothing";
  ASSERT_EQ(probe.unlock(byte, 1), 0);
  // Let go while it waits: granted, and no more questions.
  ASSERT_EQ(holder.lock(byte, 1, true, false), 0);
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    holder.unlock(byte, 1);
  });
  asked.clear();
  EXPECT_EQ(waiter.lock(byte, 1, true, true,
                        [&](int seconds) {
                          asked.push_back(seconds);
                          return true;
                        }),
            0);
  let_go.join();
  EXPECT_EQ(asked, (std::vector<int>{1}));
  EXPECT_EQ(probe.lock(byte, 1, false, false), 32) << "the waiter holds it";
}

TEST_F(LockProbe, InjectedLockFailureIsFinal) {
  File f;
  ASSERT_EQ(f.open(name_, Access::kReadWrite, Share::kShared), 0);
  set_fault_hook([](FileOp op, const std::string&) { return op == FileOp::kLock ? ENOLCK : 0; });
  const int waited = f.lock(kLockBase + 1, 1, true, true);
  set_fault_hook(nullptr);
  EXPECT_EQ(waited, dos_error_from_errno(ENOLCK));
  EXPECT_NE(waited, 32);
}

}  // namespace
}  // namespace guild::host
