/*
 * Exercises the bulk build of key files: tests fill a data file record by record, run build_keys
 * over its declared keys, and examine the resulting bytes, tree shape, duplicate report or
 * leftover files. Data passes through one record buffer owned by the fixture, which the file
 * declaration points at. A test calls make_file first, then append, then build, and may build
 * again after changing the sort memory or arming a write fault. Built trees are held against a
 * newly created key file, an in-memory build, or a tree grown by inserts.
 */
#include "files/key_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "files/key_check.h"
#include "files/key_file.h"
#include "key_test_support.h"
#include "runtime/error.h"

namespace guild::files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Halted;

// Assembles a little-endian 32-bit number: bytes 1, 2, 0, 0 give 0x201. The top byte is made
// unsigned before its shift, since as a promoted int a byte of 0x80 or more would run into the
// sign bit. The caller keeps at + 3 inside the vector.
std::uint32_t le32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class KeyBuild : public testing::TempFolder {
 protected:
  void TearDown() override {
    // Keys and data file go before the base class's own TearDown. The sort memory and the fault
    // hook are process-wide, so a value left by one test would change how the next one builds.
    keys_.clear();
    close_data_file(data_);
    reset_build_sort_memory();
    host::set_fault_hook(nullptr);
    TempFolder::TearDown();
  }

  // Creates and opens the data file of `decl` in the folder, with its keys declared.
  void make_file(const FileDecl& decl) {
    decl_ = decl;
    // decl_ carries raw pointers into record_ and memo_, so both buffers are sized first and must
    // not be resized while the data file is in use. Without a memo the pointer is null, although
    // memo_ still holds one byte.
    record_.assign(decl_.record_size, ' ');
    memo_.assign(std::max<std::size_t>(decl_.memo_size, 1), ' ');
    decl_.record = record_.data();
    decl_.memo = decl_.memo_size > 0 ? memo_.data() : nullptr;
    ASSERT_EQ(create_data_file(decl_, path(decl_.name)), 0);
    ASSERT_EQ(open_data_file(data_, decl_, path(decl_.name)), 0);
    keys_.clear();
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
      keys_.push_back(std::make_unique<KeyFile>());
      keys_.back()->declare(decl_, k, path(decl_.name));
    }
  }

  // Appends a live record (without the per-change flushes of ADD: speed of the test).
  std::uint32_t append(const Bytes& buffer) {
    // Copies record_size bytes, so the buffer must hold at least that many. The record number is
    // the raised count, so numbers start at 1 and follow the order of the append calls; the tests
    // name records by that order.
    std::memcpy(record_.data(), buffer.data(), record_.size());
    Header& h = data_.header;
    const std::uint32_t n = ++h.record_count;
    data_.prefix = RecordPrefix{kStatusAdded, 0};
    write_record(data_, n, kStatusAdded);
    h.last_live = n;
    if (h.first_live == 0) h.first_live = n;
    write_header(data_);
    return n;
  }

  int build() {
    std::vector<KeyFile*> keys;
    for (auto& k : keys_) keys.push_back(k.get());
    return build_keys(data_, keys);
  }

  // Lays out one 168-byte member record; bytes not set here stay blank. The default hired value is
  // nonzero, so a test that passes names alone gets records that enter BY_HIRED too, where a 0 is
  // left out.
  Bytes member(const std::string& last, const std::string& first = "ANN", int hired = 100,
               int birth = 101, const std::string& club = "ROTARY") {
    Bytes r(168, ' ');
    testing::put_text(r.data(), 20, last);
    testing::put_text(r.data() + 20, 20, first);
    testing::put_text(r.data() + 42, 25, club);
    testing::put_text(r.data() + 67, 15, "MEMBER");
    testing::put_text(r.data() + 122, 10, "12345");
    testing::put_decimal(r.data() + 134, 6, 0);
    testing::put_decimal(r.data() + 140, 6, 0);
    testing::put_long(r.data() + 146, hired);
    testing::put_decimal(r.data() + 150, 3, static_cast<std::uint64_t>(birth));
    return r;
  }

  Bytes organization(const std::string& name) {
    Bytes r(25, ' ');
    testing::put_text(r.data(), 25, name);
    return r;
  }

  void expect_sound(KeyFile& key) {
    KeyCheck check = check_key_file(key);
    for (const std::string& p : check.problems) ADD_FAILURE() << key.name() << ": " << p;
  }

  FileDecl decl_;
  Bytes record_;
  Bytes memo_;
  DataFile data_;
  std::vector<std::unique_ptr<KeyFile>> keys_;
};

TEST_F(KeyBuild, EmptyFileGivesExactlyNewKeyFiles) {
  make_file(testing::member_decl());
  ASSERT_EQ(build(), 0);
  for (auto& k : keys_) {
    EXPECT_TRUE(k->is_open());
    const Bytes built = read_file(k->name());
    KeyFile fresh;
    fresh.declare(k->layout(), path("FRESH.K01"));
    ASSERT_EQ(fresh.create(), 0);
    EXPECT_EQ(built, read_file(fresh.name())) << k->name();
  }
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.BLD")));
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.KTP")));
}

TEST_F(KeyBuild, TwelveMembersByNameGiveARootAndTwoLeaves) {
  make_file(testing::member_decl());
  for (int i = 0; i < 12; ++i) append(member("NAME" + std::to_string(10 + i)));
  ASSERT_EQ(build(), 0);
  const Bytes b = read_file(keys_[0]->name());
  // One header block and three nodes of 512 bytes, node n starting at n * 512. A node opens with a
  // count byte and three 4-byte links, 13 bytes in all, which leaves 499 for entries: 499 / 45
  // gives 11, so twelve names need a second leaf.
  ASSERT_EQ(b.size(), 4u * 512);
  EXPECT_EQ(le32_at(b, 0), 1u);    // root
  EXPECT_EQ(le32_at(b, 4), 12u);   // entries
  EXPECT_EQ(le32_at(b, 8), 3u);    // nodes
  EXPECT_EQ(le32_at(b, 12), 3u);   // last leaf
  EXPECT_EQ(le32_at(b, 16), 12u);  // last record
  EXPECT_EQ(le32_at(b, 20), 1u);   // first record
  EXPECT_EQ(b[28], 0x30);
  EXPECT_EQ(b[29], 11);
  EXPECT_EQ(b[30], 3);
  EXPECT_EQ(b[31], 45);
  EXPECT_EQ(b[33], 2);  // depth
  // Root: two entries, for nodes 2 and 3, with their greatest values.
  EXPECT_EQ(b[512], 2);
  EXPECT_EQ(le32_at(b, 513), 0u);
  EXPECT_EQ(le32_at(b, 517), 0u);
  EXPECT_EQ(le32_at(b, 521), 0u);
  EXPECT_EQ(le32_at(b, 525), 2u);
  EXPECT_EQ(std::string(b.begin() + 529, b.begin() + 535), "NAME20");
  EXPECT_EQ(le32_at(b, 525 + 45), 3u);
  EXPECT_EQ(std::string(b.begin() + 529 + 45, b.begin() + 535 + 45), "NAME21");
  // Leaves: 11 and 1 entries, linked to each other, parent 1.
  EXPECT_EQ(b[1024], 11);
  EXPECT_EQ(le32_at(b, 1025), 3u);
  EXPECT_EQ(le32_at(b, 1029), 0u);
  EXPECT_EQ(le32_at(b, 1033), 1u);
  EXPECT_EQ(b[1536], 1);
  EXPECT_EQ(le32_at(b, 1537), 0u);
  EXPECT_EQ(le32_at(b, 1541), 2u);
  EXPECT_EQ(le32_at(b, 1545), 1u);
  EXPECT_EQ(le32_at(b, 1549), 12u);
  for (auto& k : keys_) expect_sound(*k);
}

TEST_F(KeyBuild, LevelTablesForEveryKeyAndSize) {
  make_file(testing::member_decl());
  // BY_BIRTH holds 71 a node: 71 * 71 + 1 entries need three levels.
  for (int i = 0; i < 71 * 71 + 1; ++i) {
    append(member("N" + std::to_string(100000 + i), "F", 1 + i % 500, i % 1300));
  }
  ASSERT_EQ(build(), 0);
  // Depth follows from dividing upwards until one node is left. At 11 a node: 459 leaves, 42
  // nodes, 4 nodes, 1 root, so 4 levels. At 71 a node: 72 leaves, 2 nodes, 1 root, so 3.
  const int depths[] = {4, 4, 3, 3, 3, 3};  // 5042 entries: 11, 17, 26, 35, 62, 71 a node
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    expect_sound(*keys_[k]);
    EXPECT_EQ(keys_[k]->entries(), 5042u);
    EXPECT_EQ(keys_[k]->header().depth, depths[k]) << keys_[k]->name();
    // Every leaf but the last is full.
    const std::uint32_t m = static_cast<std::uint32_t>(keys_[k]->layout().max_entries());
    // Rounds up: at 71 a node, 5112 / 71 gives 72 leaves. The builder numbers the leaves last, so
    // with 75 nodes they are 4 to 75, and the highest number is also the last leaf.
    const std::uint32_t leaves = (5042 + m - 1) / m;
    EXPECT_EQ(keys_[k]->header().last_leaf, keys_[k]->header().nodes);
    const std::uint32_t first_leaf = keys_[k]->header().nodes - leaves + 1;
    for (std::uint32_t n = first_leaf; n < keys_[k]->header().nodes; ++n) {
      ASSERT_EQ(static_cast<std::uint32_t>(keys_[k]->get_node(n).count()), m);
    }
  }
}

TEST_F(KeyBuild, DeletedRecordsAndBlankValuesAreLeftOut) {
  make_file(testing::member_decl());
  append(member("ALPHA", "A", 10, 0));
  append(member("BETA", "B", 0, 0));  // no joining date: not in BY_HIRED
  append(member("", "", 30, 5));      // blank name: not in BY_NAME
  append(member("GAMMA", "C", 40, 7));
  delete_record(data_, 4);
  ASSERT_EQ(build(), 0);
  auto records = [&](std::size_t k) {
    std::vector<std::uint32_t> out;
    for (const KeyEntry& e : check_key_file(*keys_[k]).entries) out.push_back(e.record);
    return out;
  };
  // Record 4 is deleted and appears in none of the lists. The blank name drops record 3 here, the
  // hired value of 0 drops record 2 from the next list. In the last one records 1 and 2 share
  // birthday 0 and so stand in record order.
  EXPECT_EQ(records(0), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(records(4), (std::vector<std::uint32_t>{1, 3}));
  // BY_BIRTH enters blanks: a birthday of 0 sorts first.
  EXPECT_EQ(records(5), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(KeyBuild, NamesDifferingOnlyInCaseAreReportedAsDuplicates) {
  make_file(testing::organization_decl());
  append(organization("Rotary Club"));
  append(organization("Lions"));
  append(organization("ROTARY CLUB"));
  // Duplicates do not stop the build: the code reports them, yet the tree holds all three entries
  // and passes the checker. The report names records 1 and 3, whose names fold to the same value.
  EXPECT_EQ(build(), kDuplicateKey);
  EXPECT_EQ(keys_[0]->entries(), 3u);
  expect_sound(*keys_[0]);
  const std::string want = "The Following record numbers are duplicates for:\r\n" +
                           path("ORGANZTN.K01") +
                           "\r\n"
                           "\r\nRECORD NUMBER: 1\r\n"
                           "RECORD NUMBER: 3\r\n";
  const Bytes report = read_file(path("ORGANZTN.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()), want);

  // A build without duplicates does not touch the report of an earlier one.
  delete_record(data_, 3);
  EXPECT_EQ(build(), 0);
  const Bytes again = read_file(path("ORGANZTN.BLD"));
  EXPECT_EQ(std::string(again.begin(), again.end()), want);
}

TEST_F(KeyBuild, ReportListsEachKeyAndGroupInOrder) {
  FileDecl d = testing::organization_decl();
  d.record_size = 30;
  d.fields.push_back(testing::field(kTypeString, "ORG:CITY", 25, 5));
  d.keys.push_back({"ORG:BY_CITY", 0x00, {2}});  // case-sensitive, no duplicates
  make_file(d);
  auto rec = [&](const std::string& name, const std::string& city) {
    Bytes r(30, ' ');
    testing::put_text(r.data(), 25, name);
    testing::put_text(r.data() + 25, 5, city);
    return r;
  };
  append(rec("A", "ROME"));  // 1
  append(rec("b", "OSLO"));  // 2
  append(rec("B", "ROME"));  // 3
  append(rec("C", "rome"));  // 4: another city for the case-sensitive key
  append(rec("a", "OSLO"));  // 5
  append(rec("B", "OSLO"));  // 6
  append(rec("D", "ROME"));  // 7
  EXPECT_EQ(build(), kDuplicateKey);
  // Groups come in key order, not by record number. In the second key OSLO (2, 5, 6) sorts before
  // ROME (1, 3, 7), so the group starting with record 2 comes first. Record 4 shares neither its
  // name nor its lower-case city and is not listed.
  const std::string want = "The Following record numbers are duplicates for:\r\n" +
                           path("ORGANZTN.K01") +
                           "\r\n"
                           "\r\nRECORD NUMBER: 1\r\n"
                           "RECORD NUMBER: 5\r\n"
                           "\r\nRECORD NUMBER: 2\r\n"
                           "RECORD NUMBER: 3\r\n"
                           "RECORD NUMBER: 6\r\n"
                           "\r\nThe Following record numbers are duplicates for:\r\n" +
                           path("ORGANZTN.K02") +
                           "\r\n"
                           "\r\nRECORD NUMBER: 2\r\n"
                           "RECORD NUMBER: 5\r\n"
                           "RECORD NUMBER: 6\r\n"
                           "\r\nRECORD NUMBER: 1\r\n"
                           "RECORD NUMBER: 3\r\n"
                           "RECORD NUMBER: 7\r\n";
  const Bytes report = read_file(path("ORGANZTN.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()), want);
  // The same report when every entry is a run of its own.
  std::filesystem::remove(path("ORGANZTN.BLD"));
  // One byte leaves room for one entry a run, so equal values meet only while runs are merged, and
  // the duplicates must be found there. The old report is removed first, so the comparison sees
  // what this build wrote.
  set_build_sort_memory(1);
  EXPECT_EQ(build(), kDuplicateKey);
  const Bytes merged = read_file(path("ORGANZTN.BLD"));
  EXPECT_EQ(std::string(merged.begin(), merged.end()), want);
}

class KeyBuildMembers : public KeyBuild {
 protected:
  // Random members with many repeated values; some deleted.
  void fill(unsigned seed, int count) {
    // A fixed seed repeats the data from run to run of one binary. The order in which the
    // arguments of member are evaluated is up to the compiler, though, so the tests compare one
    // set of keys with another instead of naming expected records.
    std::mt19937 rng(seed);
    static const char* kLast[] = {"smith", "SMITH", "Jones", "miller", "Ng", "Ortiz", "Lee"};
    static const char* kClub[] = {"Rotary", "ROTARY", "Lions", "", "Chess Club"};
    for (int i = 0; i < count; ++i) {
      append(member(std::string(kLast[rng() % 7]) + std::to_string(rng() % 40),
                    std::to_string(rng() % 9), static_cast<int>(rng() % 300) - 10,
                    static_cast<int>(rng() % 1300), kClub[rng() % 5]));
    }
    for (int i = 0; i < count / 10; ++i) {
      const std::uint32_t n = 1 + rng() % static_cast<std::uint32_t>(count);
      // A record can be drawn twice; the status check keeps it from being deleted again. The draw
      // of 1 to count matches the record numbers as long as fill writes into a fresh file.
      if ((read_prefix(data_, n).status & kStatusDeleted) == 0) delete_record(data_, n);
    }
  }
  std::vector<Bytes> key_file_bytes() {
    std::vector<Bytes> out;
    for (auto& k : keys_) out.push_back(read_file(k->name()));
    return out;
  }
};

TEST_F(KeyBuildMembers, SortedRunsGiveTheSameFilesAsSortingInMemory) {
  make_file(testing::member_decl());
  fill(3, 3000);
  ASSERT_EQ(build(), 0);
  const std::vector<Bytes> in_memory = key_file_bytes();
  for (std::size_t bytes : {std::size_t{40000}, std::size_t{3000}, std::size_t{1}}) {
    // The setting stays in force for later builds until TearDown resets it. However small the runs
    // are, the merge has to leave equal values in record order, or the bytes would differ from the
    // in-memory build.
    set_build_sort_memory(bytes);  // about 180, 13 and 1 entries a run
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(key_file_bytes(), in_memory) << bytes;
    EXPECT_FALSE(std::filesystem::exists(path("GUILD.KTP")));
  }
  for (auto& k : keys_) expect_sound(*k);
}

TEST_F(KeyBuildMembers, BuiltTreeHoldsWhatInsertsGrow) {
  make_file(testing::member_decl());
  fill(11, 2500);
  ASSERT_EQ(build(), 0);
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    KeyFile grown;
    grown.declare(keys_[k]->layout(), path("GROWN.K0" + std::to_string(k + 1)));
    ASSERT_EQ(grown.create(), 0);
    ASSERT_EQ(grown.open(host::Access::kReadWrite), 0);
    // Inserted in a shuffled order of records.
    std::vector<std::uint32_t> order;
    for (std::uint32_t n = 1; n <= data_.header.record_count; ++n) order.push_back(n);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (std::uint32_t n : order) {
      read_record(data_, n);
      if ((data_.prefix.status & kStatusDeleted) == 0) grown.insert_entry(n, record_.data());
    }
    KeyCheck built = check_key_file(*keys_[k]);
    KeyCheck inserted = check_key_file(grown);
    EXPECT_TRUE(built.ok());
    EXPECT_TRUE(inserted.ok());
    // Entries are compared, not bytes, because the two trees number and fill their nodes
    // differently: twelve ascending names give root 1 when built, but root 3 when inserted.
    EXPECT_EQ(built.entries, inserted.entries) << keys_[k]->name();
    EXPECT_EQ(keys_[k]->first_record(), grown.first_record());
    EXPECT_EQ(keys_[k]->last_record(), grown.last_record());
  }
}

TEST_F(KeyBuildMembers, BuiltKeysTakeInsertsAndDeletesAfterwards) {
  make_file(testing::member_decl());
  fill(21, 800);
  ASSERT_EQ(build(), 0);
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t n = append(member("ZED" + std::to_string(i % 17), "Q", i, i));
    for (auto& k : keys_) k->insert_entry(n, record_.data());
  }
  for (std::uint32_t n = 1; n <= 400; n += 3) {
    read_record(data_, n);
    if (data_.prefix.status & kStatusDeleted) continue;
    for (auto& k : keys_) k->delete_entry(n, k->key_value(record_.data()).data());
  }
  for (auto& k : keys_) expect_sound(*k);
}

TEST_F(KeyBuild, ReplacesAKeyFileOfAnotherCaseAndLeavesNoTemporaryFiles) {
  make_file(testing::organization_decl());
  append(organization("ONE"));
  append(organization("TWO"));
  write_file(path("organztn.k01"), Bytes(100, 7));
  ASSERT_EQ(build(), 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The build keeps the lower-case name the old file had on disk. Upper-case letters sort before
  // lower-case ones, which fixes the order of this list.
  EXPECT_EQ(names, (std::vector<std::string>{"ORGANZTN.DAT", "organztn.k01"}));
  EXPECT_EQ(keys_[0]->entries(), 2u);
  expect_sound(*keys_[0]);
}

// The hook is a plain function, so its count sits in a global. It lets g_writes_left matching
// writes through and fails each one after: with 1, the first passes (1 to 0) and the second fails
// (0 to -1).
int g_writes_left = 0;
const char* g_failing = ".TMP";  // the writes counted are those to names with this in them
int fail_after_writes(host::FileOp op, const std::string& name) {
  if (op != host::FileOp::kWrite || name.find(g_failing) == std::string::npos) return 0;
  return --g_writes_left < 0 ? ENOSPC : 0;
}

TEST_F(KeyBuild, AFailingWriteHaltsAndKeepsTheOldKeyFile) {
  make_file(testing::organization_decl());
  for (int i = 0; i < 100; ++i) append(organization("ORG " + std::to_string(i)));
  ASSERT_EQ(build(), 0);
  const Bytes before = read_file(keys_[0]->name());
  append(organization("ONE MORE"));
  // The second write to a .TMP name fails, so the new key is cut off partway. The old file must
  // come out byte for byte as it was, without an entry for ONE MORE.
  g_writes_left = 1;
  host::set_fault_hook(&fail_after_writes);
  try {
    build();
    ADD_FAILURE() << "no halt";
  } catch (const Halted& h) {
    EXPECT_EQ(h.context.rfind(keys_[0]->name(), 0), 0u) << h.context;
    EXPECT_NE(h.code, 0);
  }
  host::set_fault_hook(nullptr);
  EXPECT_EQ(read_file(keys_[0]->name()), before);
}

// Runs are written by the sorters' own threads while the data file is still being read: a
// failing run write there ends the pass (no thread waits for ever on the others) and halts
// naming a key file, and every old key file stays as it was.
TEST_F(KeyBuildMembers, AFailingRunWriteWhileReadingHaltsAndKeepsTheOldKeyFiles) {
  make_file(testing::member_decl());
  fill(5, 130000);
  ASSERT_EQ(build(), 0);
  const std::vector<Bytes> before = key_file_bytes();
  set_build_sort_memory(4 << 20);  // a run every 15,000 records or so
  // 0 fails the very first run write; 30 lets thirty through, so the failure comes when runs are
  // already on disk.
  for (int writes : {0, 30}) {
    g_writes_left = writes;
    g_failing = ".KTP";
    host::set_fault_hook(&fail_after_writes);
    try {
      build();
      ADD_FAILURE() << "no halt after " << writes;
    } catch (const Halted& h) {
      // The context may name any of the six keys, since which sorter fails first depends on thread
      // timing.
      EXPECT_NE(h.context.find(".K0"), std::string::npos) << h.context;
      EXPECT_NE(h.code, 0) << writes;
    }
    host::set_fault_hook(nullptr);
    g_failing = ".TMP";
    EXPECT_EQ(key_file_bytes(), before) << writes;
  }
}

}  // namespace
}  // namespace guild::files
