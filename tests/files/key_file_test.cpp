/*
 * Exercises key files directly, as trees of 512-byte nodes behind a header block, without a data
 * file: values are inserted, located, stepped through and deleted, and the outcome is judged by
 * the tree checker, by node contents or by raw file bytes. The fixture holds one KeyFile, which is
 * declared, created and opened before use, and closed before its file is overwritten. A second
 * fixture keeps the bytes of a sound three-level tree and damages copies of them, on which
 * operations have to halt with an error code instead of crashing or looping.
 */
#include "files/key_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/key_check.h"
#include "key_test_support.h"
#include "runtime/error.h"

namespace guild::files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Halted;

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class KeyFileTest : public testing::TempFolder {
 protected:
  // Declares key `index` of the member file (or the organization file) in the folder.
  void use_member_key(std::size_t index) {
    decl_ = testing::member_decl();
    // The key's file name comes from the data file's path and the key index: index 5 of GUILD.DAT
    // gives GUILD.K06. The data file itself is not created.
    key_.declare(decl_, index, path("GUILD.DAT"));
  }
  void use_organization_key() {
    decl_ = testing::organization_decl();
    key_.declare(decl_, 0, path("ORGANZTN.DAT"));
  }
  void create_and_open() {
    ASSERT_EQ(key_.create(), 0);
    ASSERT_EQ(key_.open(host::Access::kReadWrite), 0);
  }
  // A key value from text, blank-padded to the key length (strings keys only).
  Bytes value(const std::string& text) const {
    // Builds the stored form of a value directly: text longer than the key is cut, shorter text is
    // padded, and case is not folded. Tests therefore pass upper-case text here, unlike
    // insert_entry, which takes a whole record and folds its name.
    Bytes v(key_.layout().key_length, ' ');
    std::memcpy(v.data(), text.data(), std::min(text.size(), v.size()));
    return v;
  }
  void insert(std::uint32_t record, const std::string& text) {
    Bytes v = value(text);
    key_.insert_value(record, v.data());
  }
  void remove(std::uint32_t record, const std::string& text) {
    Bytes v = value(text);
    key_.delete_entry(record, v.data());
  }
  void expect_sound() {
    KeyCheck check = check_key_file(key_);
    for (const std::string& p : check.problems) ADD_FAILURE() << p;
  }
  // Record numbers of the leaves, leaf by leaf, following the chain from the first leaf.
  std::vector<std::vector<std::uint32_t>> leaves() {
    std::vector<std::vector<std::uint32_t>> out;
    // Goes down through entry 0 of each upper level, depth - 1 steps, then along the next links
    // until 0. A key of depth 1 skips the descent, its root being the leaf. The chain must end in
    // 0, so this is meant for sound trees.
    const int es = key_.layout().entry_size();
    std::uint32_t n = key_.header().root;
    for (int level = key_.header().depth; level > 1; --level) n = key_.get_node(n).number(0, es);
    while (n != 0) {
      Node node = key_.get_node(n);
      std::vector<std::uint32_t> records;
      for (int i = 0; i < node.count(); ++i) records.push_back(node.number(i, es));
      out.push_back(records);
      n = node.next();
    }
    return out;
  }
  static std::string name_of(int i) {
    char buf[16];
    // Zero padding makes text order equal to number order from 0 to 9999; without it N10 would
    // sort before N9.
    std::snprintf(buf, sizeof buf, "N%04d", i);
    return buf;
  }

  FileDecl decl_;
  KeyFile key_;
};

// --- creation and opening ------------------------------------------------------------------

TEST_F(KeyFileTest, NewKeyFileIsTheHeaderAndAnEmptyRootLeaf) {
  struct Case {
    std::size_t key;
    std::uint8_t flags;
    std::uint8_t max_entries;
    std::uint8_t components;
    std::uint16_t entry_size;
  };
  // Capacity follows from the entry size: a 512-byte node spends 13 bytes on its count and links,
  // and 499 / 45 gives 11, 499 / 29 gives 17, down to 71 for 499 / 7. An entry is a 4-byte number
  // plus the key value.
  const Case cases[] = {{0, 0x30, 11, 3, 45}, {1, 0x30, 17, 1, 29}, {2, 0x30, 26, 1, 19},
                        {3, 0x30, 35, 1, 14}, {4, 0x30, 62, 1, 8},  {5, 0x70, 71, 1, 7}};
  for (const Case& c : cases) {
    use_member_key(c.key);
    ASSERT_EQ(key_.create(), 0);
    Bytes want(1024, 0);
    want[0] = 1;   // root
    want[8] = 1;   // nodes
    want[12] = 1;  // last leaf
    want[28] = c.flags;
    want[29] = c.max_entries;
    want[30] = c.components;
    want[31] = static_cast<std::uint8_t>(c.entry_size);
    want[33] = 1;  // depth
    EXPECT_EQ(read_file(key_.name()), want) << key_.name();
  }
  EXPECT_EQ(key_.name(), path("GUILD.K06"));
}

TEST_F(KeyFileTest, OpenReportsMissingShortAndMismatchedFiles) {
  use_member_key(0);
  // open returns these codes instead of halting: for no file at all, for a file of 34 bytes, and
  // for an entry size other than the declared one. The key stays closed after each.
  EXPECT_EQ(key_.open(host::Access::kReadWrite), guild::kKeyFileMustBeRebuilt);
  EXPECT_FALSE(key_.is_open());

  ASSERT_EQ(key_.create(), 0);
  Bytes good = read_file(key_.name());
  write_file(key_.name(), Bytes(good.begin(), good.begin() + 34));
  EXPECT_EQ(key_.open(host::Access::kReadWrite), guild::kInvalidKeyFile);
  EXPECT_FALSE(key_.is_open());

  Bytes other = good;
  other[31] = 44;  // another key length
  write_file(key_.name(), other);
  EXPECT_EQ(key_.open(host::Access::kReadWrite), guild::kFileMismatch);
  EXPECT_FALSE(key_.is_open());

  write_file(key_.name(), good);
  EXPECT_EQ(key_.open(host::Access::kReadOnly), 0);
  EXPECT_TRUE(key_.read_only());
}

TEST_F(KeyFileTest, FlagBitsOtherThanDeclaredHaltWith42) {
  use_member_key(0);
  ASSERT_EQ(key_.create(), 0);
  const Bytes good = read_file(key_.name());
  struct Case {
    std::uint8_t flags;
    bool halts;
  };
  // The declared flags are 0x30. Dropping 0x10 or 0x20 or adding 0x40 halts, while adding 0x01 or
  // 0x80 opens as usual, so those two bits do not take part in the comparison.
  const Case cases[] = {{0x30, false}, {0x20, true},  {0x10, true},
                        {0x70, true},  {0x31, false}, {0xB0, false}};
  for (const Case& c : cases) {
    Bytes b = good;
    b[28] = c.flags;
    write_file(key_.name(), b);
    if (c.halts) {
      try {
        key_.open(host::Access::kReadWrite);
        ADD_FAILURE() << "no halt for flags " << int{c.flags};
      } catch (const Halted& h) {
        EXPECT_EQ(h.code, guild::kInvalidKeyDeclaration);
        EXPECT_EQ(h.context, key_.name());
      }
      EXPECT_FALSE(key_.is_open());
    } else {
      EXPECT_EQ(key_.open(host::Access::kReadWrite), 0) << int{c.flags};
      key_.close();
    }
  }
}

TEST_F(KeyFileTest, HeaderThatContradictsItselfHaltsWith38) {
  use_member_key(4);
  ASSERT_EQ(key_.create(), 0);
  const Bytes good = read_file(key_.name());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t byte;
  };
  // Each case changes one byte of a new file, which has 1 node, 2 blocks and a capacity of 62.
  // Root 2 and link 9 point past the node count, 3 nodes need more blocks than the file has, and a
  // count of 63 exceeds the capacity. Unlike a size mismatch, these halt inside open.
  const Case cases[] = {
      {"root 0", 0, 0},        {"root beyond nodes", 0, 2}, {"nodes beyond file", 8, 3},
      {"last leaf 0", 12, 0},  {"depth 0", 33, 0},          {"capacity", 29, 61},
      {"root count", 512, 63}, {"root link", 513, 9}};
  for (const Case& c : cases) {
    Bytes b = good;
    b[c.offset] = c.byte;
    write_file(key_.name(), b);
    try {
      key_.open(host::Access::kReadWrite);
      ADD_FAILURE() << "no halt: " << c.what;
    } catch (const Halted& h) {
      EXPECT_EQ(h.code, guild::kInvalidKeyFile) << c.what;
      EXPECT_EQ(h.context, key_.name()) << c.what;
    }
    EXPECT_FALSE(key_.is_open());
  }
}

// --- search and steps ----------------------------------------------------------------------

TEST_F(KeyFileTest, LocateGivesExactGreaterAndBeyond) {
  use_member_key(0);
  create_and_open();
  // Records 100 to 139 get the even names 0 to 78, so name_of(10) belongs to record 105 and the
  // odd names are absent. Record 7 then shares name 10 and sorts ahead of 105.
  for (int i = 0; i < 40; ++i) insert(static_cast<std::uint32_t>(100 + i), name_of(2 * i));
  insert(7, name_of(10));  // a duplicate value with a smaller record number
  expect_sound();

  Located exact = key_.locate_entry(value(name_of(10)).data(), std::nullopt);
  EXPECT_EQ(exact.result, Located::kExact);
  EXPECT_EQ(exact.record, 7u);  // the first entry of the value
  Located with_record = key_.locate_entry(value(name_of(10)).data(), 105u);
  EXPECT_EQ(with_record.result, Located::kExact);
  EXPECT_EQ(with_record.record, 105u);
  // Given a record number, the search is for the pair of value and record. Nothing stands at name
  // 10 with record 8, so the next pair, record 105, is given as greater.
  Located after_record = key_.locate_entry(value(name_of(10)).data(), 8u);
  EXPECT_EQ(after_record.result, Located::kGreater);
  EXPECT_EQ(after_record.record, 105u);
  Located between = key_.locate_entry(value(name_of(11)).data(), std::nullopt);
  EXPECT_EQ(between.result, Located::kGreater);
  EXPECT_EQ(between.record, 106u);
  Located beyond = key_.locate_entry(value(name_of(99)).data(), std::nullopt);
  EXPECT_EQ(beyond.result, Located::kBeyond);
  EXPECT_EQ(beyond.leaf, key_.header().last_leaf);
  EXPECT_EQ(beyond.index, key_.get_node(beyond.leaf).count());
  EXPECT_TRUE(key_.find_exact(value(name_of(78)).data()));
  EXPECT_FALSE(key_.find_exact(value(name_of(77)).data()));
  EXPECT_NE(key_.hint(), 0u);
}

TEST_F(KeyFileTest, StepsWalkTheWholeKeyBothWaysAndReportTheEnds) {
  use_member_key(0);
  create_and_open();
  const int n = 60;
  // 37 and 60 share no factor, so i * 37 % 60 hits each name from 0 to 59 once, in scrambled
  // order: record 1 gets name 0, record 2 name 37, record 3 name 14.
  for (int i = 0; i < n; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of((i * 37) % n));
  expect_sound();
  // The end is reported as record_count + 1, here 501, and the start as 0. Neither is a record
  // number in use, so the loops below can stop on them.
  const std::uint32_t record_count = 500;
  KeyPosition at;
  std::uint32_t r = key_.first_entry(1, &at);
  std::vector<std::uint32_t> forward{r};
  while ((r = key_.next_entry(at, record_count)) != record_count + 1) forward.push_back(r);
  ASSERT_EQ(forward.size(), static_cast<std::size_t>(n));
  // The position stays on the last entry after the end is reported.
  EXPECT_EQ(at.record, forward.back());
  EXPECT_EQ(key_.last_record(), forward.back());
  EXPECT_EQ(key_.first_record(), forward.front());
  std::vector<std::uint32_t> backward{at.record};
  while ((r = key_.previous_entry(at)) != 0) backward.push_back(r);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  EXPECT_EQ(at.record, forward.front());
  // In key order: name_of(k) was given to the record i + 1 with (i * 37) % n == k.
  for (int k = 0; k < n; ++k) {
    Bytes v = value(name_of(k));
    EXPECT_EQ(at.value, v) << k;
    // The two calls undo each other: ordinal_of turns a record into its place, counted from 1, and
    // first_entry turns a place into its record. Both give 0 when there is none.
    EXPECT_EQ(key_.ordinal_of(at.record), static_cast<std::uint32_t>(k + 1));
    EXPECT_EQ(key_.first_entry(static_cast<std::uint32_t>(k + 1)), at.record);
    key_.next_entry(at, record_count);
  }
  EXPECT_EQ(key_.first_entry(n + 1), 0u);
  EXPECT_EQ(key_.ordinal_of(9999), 0u);
  KeyPosition last;
  EXPECT_EQ(key_.last_entry(&last), forward.back());
  EXPECT_EQ(key_.next_entry(last, record_count), record_count + 1);
}

TEST_F(KeyFileTest, PositionBeyondTheEndStepsBackToTheLastEntry) {
  use_member_key(0);
  create_and_open();
  for (int i = 0; i < 30; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
  KeyPosition at;
  EXPECT_EQ(key_.locate_entry(value("ZZZ").data(), std::nullopt, at), Located::kBeyond);
  // The position lies past entry 30, so a step forward reports the end and a step back lands on
  // the last entry instead of skipping it. In the empty key both directions report an end: 0 + 1
  // forward and 0 back.
  EXPECT_EQ(key_.next_entry(at, 30), 31u);
  EXPECT_EQ(key_.previous_entry(at), 30u);
  KeyPosition empty_key;
  KeyFile other;
  other.declare(key_.layout(), path("EMPTY.K01"));
  ASSERT_EQ(other.create(), 0);
  ASSERT_EQ(other.open(host::Access::kReadWrite), 0);
  EXPECT_EQ(other.locate_entry(value("A").data(), std::nullopt, empty_key), Located::kBeyond);
  EXPECT_EQ(other.first_entry(1), 0u);
  EXPECT_EQ(other.last_entry(), 0u);
  EXPECT_EQ(other.next_entry(empty_key, 0), 1u);
  EXPECT_EQ(other.previous_entry(empty_key), 0u);
}

// --- insertion -----------------------------------------------------------------------------

TEST_F(KeyFileTest, EqualValuesAreOrderedByRecordNumber) {
  use_member_key(0);
  create_and_open();
  std::uint8_t rec[168];
  std::memset(rec, ' ', sizeof rec);
  testing::put_text(rec, 20, "smith");
  testing::put_text(rec + 20, 20, "JOHN");
  // insert_entry folds case, so smith and SMITH give the same 41 bytes and the record number
  // decides: 2 goes before 5 although it is inserted later.
  key_.insert_entry(5, rec);
  testing::put_text(rec, 20, "SMITH");
  key_.insert_entry(2, rec);
  ASSERT_EQ(key_.entries(), 2u);
  Node root = key_.get_node(1);
  EXPECT_EQ(root.number(0, 45), 2u);
  EXPECT_EQ(root.number(1, 45), 5u);
  EXPECT_EQ(std::memcmp(root.value(0, 45), root.value(1, 45), 41), 0);
  EXPECT_EQ(key_.first_record(), 2u);
  EXPECT_EQ(key_.last_record(), 5u);
  // A blank name gets no entry.
  std::memset(rec, ' ', sizeof rec);
  key_.insert_entry(9, rec);
  EXPECT_EQ(key_.entries(), 2u);
  expect_sound();
}

TEST_F(KeyFileTest, AscendingInsertsLeaveEveryLeafButTheLastFull) {
  for (std::size_t k : {0u, 3u}) {
    use_member_key(k);
    create_and_open();
    const int m = key_.layout().max_entries();
    // For 11 a node n is 247, 22 full leaves and one of 5; for 35 it is 2455, 70 full leaves and
    // one of 5. More than m * m entries cannot fit in two levels, which forces the third.
    const int n = m * m * 2 + 5;  // three levels
    for (int i = 0; i < n; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
    expect_sound();
    auto all = leaves();
    ASSERT_GT(all.size(), 2u);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      EXPECT_EQ(all[i].size(), static_cast<std::size_t>(m)) << "leaf " << i;
    }
    EXPECT_EQ(all.back().size(), static_cast<std::size_t>(n % m == 0 ? m : n % m));
    EXPECT_EQ(key_.header().depth, 3);
    EXPECT_EQ(key_.last_record(), static_cast<std::uint32_t>(n));
    EXPECT_EQ(key_.first_record(), 1u);
    key_.close();
  }
}

TEST_F(KeyFileTest, FullRootLeafGrowsANewLeafAndANewRoot) {
  use_member_key(0);
  create_and_open();
  // An insert at the very end of the key does not halve the full leaf but starts a new one with
  // the new entry alone, so leaf 1 keeps its 11 entries. Nodes are numbered as they are added,
  // hence a root numbered 3.
  for (int i = 0; i < 12; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
  // Node 1 stays the first leaf, node 2 is the new leaf, node 3 the root.
  EXPECT_EQ(key_.header().root, 3u);
  EXPECT_EQ(key_.header().nodes, 3u);
  EXPECT_EQ(key_.header().depth, 2);
  EXPECT_EQ(key_.header().last_leaf, 2u);
  Node root = key_.get_node(3);
  ASSERT_EQ(root.count(), 2);
  EXPECT_EQ(root.number(0, 45), 1u);
  EXPECT_EQ(root.number(1, 45), 2u);
  EXPECT_EQ(Bytes(root.value(1, 45), root.value(1, 45) + 41), value(name_of(11)));
  EXPECT_EQ(key_.get_node(2).previous(), 1u);
  EXPECT_EQ(key_.get_node(1).next(), 2u);
  expect_sound();
}

// Two full BY_NAME leaves (11 entries each); an entry for the second at index i splits it,
// because its previous leaf is full too.
TEST_F(KeyFileTest, ByNameSplitCountsDependOnTheInsertionIndex) {
  for (int index = 0; index <= 10; ++index) {
    use_member_key(0);
    create_and_open();
    for (int i = 0; i < 22; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(2 * i));
    ASSERT_EQ(key_.header().nodes, 3u);  // leaves 1 and 2, root 3
    ASSERT_EQ(key_.get_node(1).count(), 11);
    ASSERT_EQ(key_.get_node(2).count(), 11);
    // Leaf 2 holds name_of(22) .. name_of(42); name_of(21 + 2 * index) goes at `index`.
    insert(100, name_of(21 + 2 * index));
    ASSERT_EQ(key_.header().nodes, 4u) << index;
    Node added = key_.get_node(4);
    Node old = key_.get_node(2);
    // Twelve entries are shared out, and five old ones move to the new left node. An index up to 5
    // puts the new entry there as well, giving 6 and 6; a higher index leaves it in the old node,
    // giving 5 and 7.
    if (index <= 5) {
      EXPECT_EQ(added.count(), 6) << index;
      EXPECT_EQ(old.count(), 6) << index;
    } else {
      EXPECT_EQ(added.count(), 5) << index;
      EXPECT_EQ(old.count(), 7) << index;
    }
    // The new node is the left neighbour of the old one.
    EXPECT_EQ(added.previous(), 1u);
    EXPECT_EQ(added.next(), 2u);
    EXPECT_EQ(old.previous(), 4u);
    EXPECT_EQ(key_.get_node(1).next(), 4u);
    Node root = key_.get_node(3);
    ASSERT_EQ(root.count(), 3);
    EXPECT_EQ(root.number(0, 45), 1u);
    EXPECT_EQ(root.number(1, 45), 4u);
    EXPECT_EQ(root.number(2, 45), 2u);
    expect_sound();
    key_.close();
  }
}

TEST_F(KeyFileTest, FullLeafRotatesAnEntryIntoAPreviousLeafWithRoom) {
  use_member_key(0);
  create_and_open();
  for (int i = 0; i < 22; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(2 * i));
  remove(3, name_of(4));  // leaf 1 now has room
  ASSERT_EQ(key_.get_node(1).count(), 10);
  // Index 3 of leaf 2: its first entry (name_of(22), record 12) moves to leaf 1.
  insert(100, name_of(27));
  EXPECT_EQ(key_.header().nodes, 3u);
  Node left = key_.get_node(1);
  Node right = key_.get_node(2);
  EXPECT_EQ(left.count(), 11);
  EXPECT_EQ(right.count(), 11);
  EXPECT_EQ(left.number(10, 45), 12u);
  // The new entry was aimed at index 3, but with name 22 gone the leaf starts 24, 26, 27, so it
  // ends up at index 2.
  EXPECT_EQ(right.number(2, 45), 100u);
  Node root = key_.get_node(3);
  // The upper entry for leaf 1 has to follow the move, its greatest value now being name 22. With
  // the old value, name 20, a search for name 22 would go down to leaf 2 and miss it.
  EXPECT_EQ(Bytes(root.value(0, 45), root.value(0, 45) + 41), value(name_of(22)));
  expect_sound();
  // At index 0 the new entry itself moves.
  remove(1, name_of(0));
  insert(101, name_of(23));  // between name_of(22) (now in leaf 1) and name_of(24)
  left = key_.get_node(1);
  EXPECT_EQ(left.count(), 11);
  EXPECT_EQ(left.number(10, 45), 101u);
  EXPECT_EQ(key_.get_node(2).count(), 11);
  expect_sound();
}

TEST_F(KeyFileTest, InsertsAndDeletesMarkTheTrackedPositionStale) {
  use_member_key(4);  // BY_HIRED: LONG values, 62 entries a node
  create_and_open();
  auto date = [](int d) {
    Bytes v(4);
    testing::put_long(v.data(), d);
    Bytes out(4);
    encode_component(kTypeLong, v.data(), 4, false, out.data());
    return out;
  };
  // At 62 a leaf, 200 ascending values fill three leaves and put 14 in a fourth. The tracked
  // position sits in the first, so an append to the fourth leaves it valid while an insert beside
  // it does not.
  for (int i = 1; i <= 200; ++i) key_.insert_value(static_cast<std::uint32_t>(i), date(i).data());
  KeyPosition& at = key_.position();
  ASSERT_EQ(key_.first_entry(1, &at), 1u);
  EXPECT_FALSE(at.stale);
  key_.insert_value(500, date(200).data());  // an append: another leaf
  EXPECT_FALSE(at.stale);
  key_.insert_value(501, date(1).data());  // the position's own leaf
  EXPECT_TRUE(at.stale);
  // A stale position is put right by searching again for its own value and record; the result goes
  // into the same position, which clears the mark.
  ASSERT_EQ(key_.locate_entry(at.value.data(), at.record, at), Located::kExact);
  EXPECT_EQ(at.record, 1u);
  EXPECT_FALSE(at.stale);
  key_.delete_entry(501, date(1).data());
  EXPECT_TRUE(at.stale);
  expect_sound();
}

// --- deletion ------------------------------------------------------------------------------

TEST_F(KeyFileTest, DeletingEverythingLeavesAnEmptyRootLeaf) {
  use_member_key(0);
  create_and_open();
  const int n = 300;
  // 7 and 300 share no factor, so each name is used once and the deletions hit leaves all over the
  // tree. The loop below repeats the formula because a delete needs the value that belongs to the
  // record.
  for (int i = 0; i < n; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of((i * 7) % n));
  const std::uint32_t nodes = key_.header().nodes;
  ASSERT_GT(key_.header().depth, 2);
  for (int i = 0; i < n; ++i) {
    remove(static_cast<std::uint32_t>(i + 1), name_of((i * 7) % n));
    if (i % 37 == 0) expect_sound();
  }
  expect_sound();
  EXPECT_EQ(key_.entries(), 0u);
  EXPECT_EQ(key_.first_record(), 0u);
  EXPECT_EQ(key_.last_record(), 0u);
  // Emptied nodes are zeroed, but the node count does not go down and the file is not shortened,
  // as its size below confirms.
  EXPECT_EQ(key_.header().nodes, nodes);
  EXPECT_EQ(key_.header().depth, 1);
  EXPECT_TRUE(key_.get_node(key_.header().root).is_zero());
  EXPECT_EQ(key_.header().last_leaf, key_.header().root);
  // Every node of the file is zero now.
  Bytes file = read_file(key_.name());
  ASSERT_EQ(file.size(), (nodes + 1) * 512u);
  for (std::size_t i = 512; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
  // And the key takes entries again.
  insert(1, "AGAIN");
  EXPECT_EQ(key_.first_record(), 1u);
  expect_sound();
}

TEST_F(KeyFileTest, EmptiedNodesAreUnlinkedAndTheRootCollapses) {
  use_member_key(0);
  create_and_open();
  for (int i = 0; i < 12; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
  // Leaf 2 holds record 12 alone; deleting it zeroes leaf 2 and the root 3, and leaf 1
  // becomes the root.
  remove(12, name_of(11));
  // A root left with a single child gives way to that child, so node 1 is root and last leaf at
  // once, and its links are cleared.
  EXPECT_EQ(key_.header().root, 1u);
  EXPECT_EQ(key_.header().depth, 1);
  EXPECT_EQ(key_.header().last_leaf, 1u);
  EXPECT_EQ(key_.header().nodes, 3u);
  EXPECT_EQ(key_.last_record(), 11u);
  EXPECT_TRUE(key_.get_node(2).is_zero());
  Node root = key_.get_node(1);
  EXPECT_EQ(root.next(), 0u);
  EXPECT_EQ(root.parent(), 0u);
  expect_sound();
}

TEST_F(KeyFileTest, RemovingALastEntryUpdatesTheGreatestValuesAbove) {
  use_member_key(0);
  create_and_open();
  for (int i = 0; i < 40; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
  // Upper entries hold the greatest value below them, so taking name 10 out of leaf 1 has to lower
  // its entry in the root to name 9.
  remove(11, name_of(10));  // the last entry of leaf 1
  Node root = key_.get_node(key_.header().root);
  EXPECT_EQ(Bytes(root.value(0, 45), root.value(0, 45) + 41), value(name_of(9)));
  remove(40, name_of(39));  // the last entry of the key
  EXPECT_EQ(key_.last_record(), 39u);
  remove(1, name_of(0));
  EXPECT_EQ(key_.first_record(), 2u);
  expect_sound();
}

TEST_F(KeyFileTest, DeletingAMissingEntryHaltsWith46) {
  use_member_key(0);
  create_and_open();
  insert(1, "ALPHA");
  try {
    // The value exists, but for record 1. A delete looks for value and record together, so this
    // entry counts as missing, and the entry count stays at 1.
    remove(2, "ALPHA");
    ADD_FAILURE() << "no halt";
  } catch (const Halted& h) {
    EXPECT_EQ(h.code, guild::kKeyFileMustBeRebuilt);
    EXPECT_EQ(h.context, key_.name());
  }
  EXPECT_EQ(key_.entries(), 1u);
}

// --- persistence and the cache -------------------------------------------------------------

TEST_F(KeyFileTest, HeaderIsWrittenAfterEveryChange) {
  use_member_key(1);
  create_and_open();
  for (int i = 0; i < 50; ++i) {
    // Names go in descending order, so each new entry becomes the first, and the first-record
    // field must equal the record just inserted. The bytes are read from disk while the key is
    // open, which shows that the header does not wait for close.
    insert(static_cast<std::uint32_t>(i + 1), name_of(50 - i));
    Bytes file = read_file(key_.name());
    ASSERT_EQ(le32_at(file, 4), static_cast<std::uint32_t>(i + 1));
    ASSERT_EQ(le32_at(file, 8), key_.header().nodes);
    ASSERT_EQ(le32_at(file, 20), static_cast<std::uint32_t>(i + 1));  // first record
  }
  // Reopened, the key holds the same tree.
  KeyCheck before = check_key_file(key_);
  key_.close();
  ASSERT_EQ(key_.open(host::Access::kReadWrite), 0);
  KeyCheck after = check_key_file(key_);
  EXPECT_TRUE(after.ok());
  EXPECT_EQ(after.entries, before.entries);
  EXPECT_EQ(after.entries.size(), 50u);
}

TEST_F(KeyFileTest, CacheHoldsUpperNodesAndChangesNoResult) {
  use_member_key(0);
  create_and_open();
  for (int i = 0; i < 400; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of((i * 13) % 400));
  ASSERT_EQ(key_.header().depth, 3);
  // 3.0 is taken as a number of nodes, 0.25 as a share of memory, and a negative value leaves the
  // cache as it is. The expected count of nodes - 1 leaves out the root.
  key_.cache(3.0);  // three nodes
  EXPECT_EQ(key_.cached_nodes(), 3u);
  key_.cache(0.25);  // a fraction of the memory: the whole tree below the root
  EXPECT_EQ(key_.cached_nodes(), key_.header().nodes - 1);
  key_.cache(-1.0);  // ignored
  EXPECT_EQ(key_.cached_nodes(), key_.header().nodes - 1);
  // Changes made while nodes are cached must reach the file as well. 200 entries go and 200 come,
  // and after a reopen with an empty cache the same 400 have to be read back.
  for (int i = 0; i < 400; i += 2)
    remove(static_cast<std::uint32_t>(i + 1), name_of((i * 13) % 400));
  for (int i = 400; i < 600; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
  expect_sound();
  KeyCheck cached = check_key_file(key_);
  key_.close();
  ASSERT_EQ(key_.open(host::Access::kReadWrite), 0);
  EXPECT_EQ(key_.cached_nodes(), 0u);
  EXPECT_EQ(check_key_file(key_).entries, cached.entries);
  EXPECT_EQ(cached.entries.size(), 400u);
}

// Nodes are read through a mapping of the key file while it is held alone; a file that grows
// past the room the mapping left is mapped again. A shared open reads with a call instead:
// both must find every entry the inserts wrote, in order.
TEST_F(KeyFileTest, AKeyGrownPastItsMappingFindsEveryEntry) {
  use_member_key(0);
  create_and_open();
  // Out of order, so the inserts split and rotate in the middle of the tree as well as at
  // its end, until the file is past the mapping's first room of two megabytes.
  std::vector<int> order;
  int n = 0;
  for (; key_.header().nodes <= 5000; ++n) {
    // 7919 shares no factor with 100000, so values stay distinct for the first 100000 steps. With
    // at most 11 entries a node, n ends below 5001 * 11 = 55011, so no value repeats and the
    // product fits an int. 5000 nodes of 512 bytes are 2,560,000 bytes, past two megabytes.
    const int i = (n * 7919) % 100000;
    insert(static_cast<std::uint32_t>(n + 1), "M" + std::to_string(100000 + i));
    order.push_back(i);
  }
  ASSERT_GT(key_.header().nodes, 5000u);
  for (host::Share share : {host::Share::kDenyWrite, host::Share::kDenyNone}) {
    key_.close();
    ASSERT_EQ(key_.open(host::Access::kReadWrite, share), 0);
    for (int k = 0; k < n; ++k) {
      const Located found = key_.locate_entry(value("M" + std::to_string(100000 + order[k])).data(),
                                              static_cast<std::uint32_t>(k + 1));
      ASSERT_EQ(found.result, Located::kExact) << k;
      ASSERT_EQ(found.record, static_cast<std::uint32_t>(k + 1)) << k;
    }
    KeyPosition at;
    std::uint32_t record = key_.first_entry(1, &at);
    std::vector<int> seen;
    // next_entry reports the end as n + 1, which ends the loop. order[record - 1] turns a record
    // back into the number in its value, so a walk in key order must give the sorted numbers.
    while (record >= 1 && record <= static_cast<std::uint32_t>(n)) {
      seen.push_back(order[record - 1]);
      record = key_.next_entry(at, static_cast<std::uint32_t>(n));
    }
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);
    expect_sound();
  }
}

TEST_F(KeyFileTest, DeferredCacheWritesLandAtClose) {
  use_member_key(0);
  create_and_open();
  for (int i = 0; i < 100; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
  key_.set_write_through(false);
  key_.cache(1000.0);
  // Removes 34 of the 100 entries. With write-through off, changed nodes may wait in the cache, so
  // close has to write them before the reopened file can show 66.
  for (int i = 0; i < 100; i += 3) remove(static_cast<std::uint32_t>(i + 1), name_of(i));
  key_.close();
  ASSERT_EQ(key_.open(host::Access::kReadWrite), 0);
  KeyCheck check = check_key_file(key_);
  EXPECT_TRUE(check.ok());
  EXPECT_EQ(check.entries.size(), 66u);
}

// --- damage --------------------------------------------------------------------------------

class KeyFileDamage : public KeyFileTest {
 protected:
  // A three-level BY_NAME tree of 300 entries, closed, its bytes kept.
  void SetUp() override {
    KeyFileTest::SetUp();
    use_member_key(0);
    create_and_open();
    for (int i = 0; i < 300; ++i) insert(static_cast<std::uint32_t>(i + 1), name_of(i));
    // The node numbers are read while the key is open; the bytes are taken after close, when no
    // write is pending. 300 ascending entries at 11 a leaf make 27 full leaves and one of 3.
    root_ = key_.header().root;
    last_leaf_ = key_.header().last_leaf;
    key_.close();
    good_ = read_file(key_.name());
  }
  // Reopens after `damage` changed the bytes and runs `operation`: it must halt with 38
  // naming the key file, or finish; it never crashes or hangs.
  template <typename Damage, typename Operation>
  void expect_halt_38(const char* what, Damage damage, Operation operation) {
    Bytes b = good_;
    damage(b);
    write_file(key_.name(), b);
    try {
      // Damage has to surface as a halt, either here in open or in the operation. An error code
      // returned by open, or an operation that comes back, fails the test.
      ASSERT_EQ(key_.open(host::Access::kReadWrite), 0) << what;
      operation();
      ADD_FAILURE() << "no halt: " << what;
    } catch (const Halted& h) {
      EXPECT_EQ(h.code, guild::kInvalidKeyFile) << what;
      EXPECT_EQ(h.context, key_.name()) << what;
    }
    key_.close();
  }
  static void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t node_at(std::uint32_t n) const { return static_cast<std::size_t>(n) * 512; }

  std::uint32_t root_ = 0;
  std::uint32_t last_leaf_ = 0;
  Bytes good_;
};

TEST_F(KeyFileDamage, NumbersOutOfRangeHaltWith38) {
  const std::uint32_t nodes = le32_at(good_, 8);
  // Name 150 lies beyond the root's first entry, so this search goes down through the second, the
  // one whose child number is damaged. In a node, offset 0 is the count, 1 the next link and 13
  // the first entry's number; the second entry starts 45 bytes further on.
  auto search = [&] { key_.find_exact(value(name_of(150)).data()); };
  auto walk = [&] {
    KeyPosition at;
    key_.first_entry(1, &at);
    while (key_.next_entry(at, 1000) != 1001) {
    }
  };
  const std::uint32_t child = le32_at(good_, node_at(root_) + 13);
  expect_halt_38(
      "child beyond the node count",
      [&](Bytes& b) { put32(b, node_at(root_) + 13 + 45, nodes + 5); }, search);
  expect_halt_38(
      "child count above capacity", [&](Bytes& b) { b[node_at(child)] = 12; },
      [&] { key_.first_entry(1); });
  expect_halt_38(
      "leaf next link beyond the node count",
      [&](Bytes& b) { put32(b, node_at(1) + 1, nodes + 1); }, walk);
  expect_halt_38(
      "leaf count above capacity", [&](Bytes& b) { b[node_at(last_leaf_)] = 200; },
      [&] { key_.last_entry(); });
  // Cutting 100 bytes leaves the last node incomplete, and open itself has to notice, since the
  // operation does nothing.
  expect_halt_38(
      "truncated file", [&](Bytes& b) { b.resize(b.size() - 100); }, [&] {});
}

TEST_F(KeyFileDamage, CyclesInTheLeafChainHaltInsteadOfHanging) {
  // Leaf 2's next link points back to leaf 1.
  auto cycle = [&](Bytes& b) { put32(b, node_at(2) + 1, 1); };
  // Leaves 1 and 2 now form a ring. Record 99999 is absent and place 100000 is far past the 300
  // entries, so neither search can end by finding its target or by meeting a zero link.
  expect_halt_38("walk to an absent record", cycle, [&] { key_.ordinal_of(99999); });
  expect_halt_38("n-th entry beyond the end", cycle, [&] { key_.first_entry(100000); });
  expect_halt_38("steps", cycle, [&] {
    KeyPosition at;
    key_.first_entry(1, &at);
    for (int i = 0; i < 100000; ++i) key_.next_entry(at, 1000);
  });
}

TEST_F(KeyFileDamage, TheCheckerNamesTheDamage) {
  EXPECT_TRUE(check_key_file(key_.name(), key_.layout()).ok());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t byte;
  };
  // Each case below breaks one rule of a sound tree. For instance, the last leaf has 3 entries and
  // ends at 13 + 3 * 45 = 148, so its byte 200 lies in the part that must be zero. The test asks
  // for ok() to be false, not for a certain message.
  const std::size_t root = node_at(root_);
  const Case cases[] = {
      {"entry count", 4, 7},
      {"a leaf's key order", node_at(1) + 13 + 4, 'Z'},
      {"an upper entry's value", root + 13 + 4 + 3, '9'},
      {"a parent link", node_at(1) + 9, 1},
      {"a previous link", node_at(2) + 5, 0},
      {"first-entry record", 20, 9},
      {"bytes past a node's entries", node_at(last_leaf_) + 200, 1},
  };
  for (const Case& c : cases) {
    Bytes b = good_;
    b[c.offset] = c.byte;
    write_file(key_.name(), b);
    EXPECT_FALSE(check_key_file(key_.name(), key_.layout()).ok()) << c.what;
  }
}

// Random bytes of a sound three-level tree changed, then every kind of operation: each run
// ends normally or halts with the key file's code (38 damaged, 46 an entry that cannot be
// found for a delete, 42 or 27 from the header); it never crashes or hangs.
TEST_F(KeyFileDamage, RandomDamageEndsInAHaltOrASoundResult) {
  std::mt19937 rng(99);
  int halts = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes b = good_;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) {
      // Mostly node headers and entry numbers, where numbers are read.
      const std::size_t node = 1 + rng() % (b.size() / 512 - 1);
      const std::size_t at = rng() % 3 == 0 ? rng() % 35 : node * 512 + rng() % 60;
      b[at] = static_cast<std::uint8_t>(rng());
    }
    write_file(key_.name(), b);
    try {
      const int rc = key_.open(host::Access::kReadWrite);
      if (rc != 0) {
        EXPECT_TRUE(rc == guild::kInvalidKeyFile || rc == guild::kFileMismatch) << rc;
        continue;
      }
      KeyPosition at;
      key_.first_entry(1, &at);
      // The walks stop after 400 steps, more than the 300 entries, because damaged links may give
      // no proper end.
      for (int i = 0; i < 400 && key_.next_entry(at, 1000) != 1001; ++i) {
      }
      for (int i = 0; i < 400 && key_.previous_entry(at) != 0; ++i) {
      }
      key_.last_entry(&at);
      key_.ordinal_of(static_cast<std::uint32_t>(rng() % 400));
      for (int i = 0; i < 20; ++i) {
        // Names 300 to 319 were not in the tree, so they are searched and inserted but not
        // removed. A name drawn twice for removal asks for an entry already gone, which is one way
        // to reach code 46.
        const int k = static_cast<int>(rng() % 320);
        key_.locate_entry(value(name_of(k)).data(), std::nullopt);
        if (i % 2 == 0) {
          insert(static_cast<std::uint32_t>(1000 + i), name_of(k));
        } else if (k < 300) {
          remove(static_cast<std::uint32_t>(k + 1), name_of(k));
        }
      }
    } catch (const Halted& h) {
      ++halts;
      EXPECT_TRUE(h.code == guild::kInvalidKeyFile || h.code == guild::kKeyFileMustBeRebuilt ||
                  h.code == guild::kInvalidKeyDeclaration)
          << h.code;
      EXPECT_EQ(h.context.rfind(key_.name(), 0), 0u) << h.context;
    }
    key_.close();
  }
  EXPECT_GT(halts, 50);  // the damage was seen, not walked past
}

}  // namespace
}  // namespace guild::files

namespace guild::files {
namespace {

// One value shared by a thousand records spans many leaves and three upper levels: records
// inserted and deleted in random order land, and are found, at their place by record number.
TEST_F(KeyFileTest, ALongRunOfEqualValuesKeepsRecordOrderAcrossLeaves) {
  use_member_key(0);  // eleven entries a node
  create_and_open();
  std::vector<std::uint32_t> records(1200);
  for (std::uint32_t i = 0; i < records.size(); ++i) records[i] = i + 1;
  std::mt19937 rng(7);
  std::shuffle(records.begin(), records.end(), rng);
  // An upper entry holds a node number and a value but no record number. Deep inside the run the
  // upper values are alike, so the value cannot pick the leaf, and the record numbers in the
  // leaves have to decide.
  for (std::uint32_t r : records) insert(r, "SMITH");
  insert(5000, "ADAMS");
  insert(5001, "ZORN");
  expect_sound();
  EXPECT_GE(key_.header().depth, 3);
  std::vector<std::uint32_t> walked;
  for (const auto& leaf : leaves()) walked.insert(walked.end(), leaf.begin(), leaf.end());
  ASSERT_EQ(walked.size(), 1202u);
  EXPECT_EQ(walked.front(), 5000u);
  EXPECT_EQ(walked.back(), 5001u);
  // ADAMS takes index 0, so record i of the run stands at index i.
  for (std::size_t i = 1; i + 1 < walked.size(); ++i) EXPECT_EQ(walked[i], i) << i;
  // Each record of the run is found exactly where it is.
  for (std::uint32_t r : {1u, 2u, 600u, 1199u, 1200u}) {
    KeyPosition at;
    EXPECT_EQ(key_.locate_entry(value("SMITH").data(), r, at), Located::kExact) << r;
    EXPECT_EQ(at.record, r);
  }
  KeyPosition at;
  // Record 1201 would follow the whole run, so the next entry in key order is ZORN with record
  // 5001.
  EXPECT_EQ(key_.locate_entry(value("SMITH").data(), 1201u, at), Located::kGreater);
  EXPECT_EQ(at.record, 5001u);
  std::shuffle(records.begin(), records.end(), rng);
  // Deletes in a new random order; of the 1202 entries 900 go, leaving 302.
  for (std::size_t i = 0; i < 900; ++i) remove(records[i], "SMITH");
  expect_sound();
  EXPECT_EQ(key_.entries(), 302u);
}

}  // namespace
}  // namespace guild::files
