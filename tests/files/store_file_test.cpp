// A file opened shared keeps the pages it read between operations: what it gives must be
// what the file holds, byte for byte, through writes that overlap, extend the file and
// leave holes, until another program's write, which only a drop of the pages lets it see.
#include "files/store_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "data_test_support.h"
#include "runtime/host/file.h"

namespace guild::files::datatest {
namespace {

class KeptPages : public DataFolder {
 protected:
  // The file's bytes [offset, offset + n) as a fresh handle reads them.
  std::vector<std::uint8_t> on_disk(std::uint64_t offset, std::size_t n) {
    host::File f;
    EXPECT_EQ(f.open(path("P.DAT"), host::Access::kReadOnly, host::Share::kShared), 0);
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    EXPECT_EQ(f.read_at(offset, bytes.data(), n, got), 0);
    bytes.resize(got);
    return bytes;
  }
  std::vector<std::uint8_t> through(StoreFile& f, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    EXPECT_EQ(f.read_at(offset, bytes.data(), n, got), 0);
    bytes.resize(got);
    return bytes;
  }
};

TEST_F(KeptPages, WritesPastTheEndLeaveZerosAndReadsStopAtTheEnd) {
  write_all(path("P.DAT"), std::vector<std::uint8_t>(100, 7));
  StoreFile f;
  ASSERT_EQ(f.open(path("P.DAT"), host::Access::kReadWrite, host::Share::kShared), 0);
  // Kept: the short first page and an empty one past the end.
  EXPECT_EQ(through(f, 0, 200).size(), 100u);
  EXPECT_TRUE(through(f, 8192, 10).empty());
  const std::vector<std::uint8_t> mark(300, 0xA5);
  ASSERT_EQ(f.write_through(9000, mark.data(), mark.size()), 0);
  for (auto [offset, n] : {std::pair<std::uint64_t, std::size_t>{0, 12000},
                           {90, 20},
                           {4000, 200},
                           {8190, 900},
                           {9299, 5},
                           {9300, 10}}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(through(f, offset, n), on_disk(offset, n));
  }
}

TEST_F(KeptPages, AnotherHandlesWriteIsSeenOnceThePagesAreDropped) {
  write_all(path("P.DAT"), std::vector<std::uint8_t>(5000, 1));
  StoreFile mine;
  ASSERT_EQ(mine.open(path("P.DAT"), host::Access::kReadWrite, host::Share::kShared), 0);
  EXPECT_EQ(through(mine, 4090, 1)[0], 1);
  StoreFile theirs;
  ASSERT_EQ(theirs.open(path("P.DAT"), host::Access::kReadWrite, host::Share::kShared), 0);
  const std::uint8_t two = 2;
  ASSERT_EQ(theirs.write_through(4090, &two, 1), 0);
  EXPECT_EQ(through(mine, 4090, 1)[0], 1);  // the header compare decides when to look again
  mine.drop_pages();
  EXPECT_EQ(through(mine, 4090, 1)[0], 2);
}

TEST_F(KeptPages, RandomWritesAndReadsMatchTheFile) {
  write_all(path("P.DAT"), std::vector<std::uint8_t>(1000, 3));
  StoreFile f;
  ASSERT_EQ(f.open(path("P.DAT"), host::Access::kReadWrite, host::Share::kShared), 0);
  std::mt19937 random(12345);
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  for (int step = 0; step < 3000; ++step) {
    const std::uint64_t offset = below(40000);
    const std::size_t n = 1 + below(below(8) == 0 ? 9000 : 600);
    if (below(3) == 0) {
      std::vector<std::uint8_t> bytes(n);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      ASSERT_EQ(f.write_through(offset, bytes.data(), n), 0);
    } else {
      ASSERT_EQ(through(f, offset, n), on_disk(offset, n)) << "step " << step;
    }
  }
  std::uint64_t size = 0;
  ASSERT_EQ(f.size(size), 0);
  EXPECT_EQ(through(f, 0, size + 100), on_disk(0, size + 100));
}

}  // namespace
}  // namespace guild::files::datatest
