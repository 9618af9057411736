// The memo file: blocks and their bytes, the free chain, rewriting with the change test,
// damaged chains, and the checker.
#include "files/memo_file.h"

#include <functional>

#include "data_test_support.h"

namespace guild::files::datatest {
namespace {

// Each block is a 4-byte little-endian link to the next block, 0 at the end of a chain, followed
// by 252 bytes of text.
constexpr std::size_t kBlock = 256;

// Blocks are numbered from 1 and follow a 6-byte header, so block 1 starts at 6 and block 2 at
// 262. Link 0 means "no block" and must not be passed: n - 1 would wrap.
std::size_t block_at(std::uint32_t n) {
  return 6 + (n - 1) * kBlock;
}

class MemoTest : public DataFolder {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can count on an open,
  // empty memo file.
  void SetUp() override {
    DataFolder::SetUp();
    name_ = path("T.MEM");
    ASSERT_EQ(memo_.create(name_), 0);
    ASSERT_EQ(memo_.open(name_, host::Access::kReadWrite, host::Share::kDenyWrite), 0);
  }
  void TearDown() override {
    memo_.close();
    DataFolder::TearDown();
  }

  // A buffer of `size` bytes: `text` then blanks.
  static Bytes buffer(const std::string& text, std::size_t size = 210) {
    // Text longer than `size` is cut, not an error.
    Bytes b(size, ' ');
    std::memcpy(b.data(), text.data(), std::min(size, text.size()));
    return b;
  }
  // `n` letters cycling A..Z.
  static std::string letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
  }
  std::uint32_t write(const Bytes& b) { return memo_.write_new(b.data(), b.size()); }
  Bytes read(std::uint32_t link, std::size_t size = 210) {
    // The 'x' fill makes a byte that the read leaves alone show up as a mismatch instead of
    // passing for a blank.
    Bytes b(size, 'x');
    memo_.read(link, false, b.data(), b.size());
    return b;
  }
  // Reads the bytes back from disk while memo_ is still open, so the helpers built on it check
  // what was really stored, not what memo_ holds in memory.
  Bytes file() const { return read_all(name_); }
  std::uint32_t next_of(std::uint32_t block) const { return le32(file(), block_at(block)); }
  std::uint32_t stored_free_head() const { return le32(file(), 2); }
  // The block must lie wholly inside the file, since the iterators are not checked.
  Bytes text_of(std::uint32_t block) const {
    Bytes f = file();
    return Bytes(f.begin() + static_cast<long>(block_at(block)) + 4,
                 f.begin() + static_cast<long>(block_at(block)) + 256);
  }
  // Without a halt the test is marked failed and code -1 comes back, which cannot match an
  // expected 60.
  template <typename Body>
  FileHalted halt_of(Body body) {
    try {
      body();
    } catch (const FileHalted& h) {
      return h;
    }
    ADD_FAILURE() << "no halt";
    return FileHalted{"", -1};
  }

  std::string name_;
  MemoFile memo_;
};

// The expected text area of one block: 252 bytes, the unused tail zero.
Bytes text_then_zeros(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.resize(252, 0);
  return b;
}

TEST(Crc16Arc, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16_arc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xBB3D);
  // Empty input gives 0, so the CRC starts at 0 and has no final inversion.
  EXPECT_EQ(crc16_arc(nullptr, 0), 0);
  const std::uint8_t a = 'A';
  EXPECT_EQ(crc16_arc(&a, 1), 0x30C0);
}

TEST(MemoFileName, ReplacesTheExtensionOfTheLastComponent) {
  EXPECT_EQ(memo_file_name("/data/GUILD.DAT"), "/data/GUILD.MEM");
  EXPECT_EQ(memo_file_name("GUILD"), "GUILD.MEM");
  // The dot belongs to a folder, so nothing is cut and the extension is added.
  EXPECT_EQ(memo_file_name("/a.b/GUILD"), "/a.b/GUILD.MEM");
}

TEST_F(MemoTest, NewFileIsTheHeaderOnly) {
  // Two signature bytes, then the 4-byte head of the free chain, 0 while no block is free.
  EXPECT_EQ(file(), (Bytes{0x4D, 0x33, 0, 0, 0, 0}));
}

TEST_F(MemoTest, AFullMemberMemoTakesOneBlock) {
  std::string text = letters(210);
  ASSERT_EQ(write(buffer(text)), 1u);
  Bytes f = file();
  ASSERT_EQ(f.size(), 6u + 256u);
  EXPECT_EQ(le32(f, 6), 0u);
  EXPECT_EQ(text_of(1), text_then_zeros(text));
  EXPECT_EQ(read(1), buffer(text));
}

TEST_F(MemoTest, TrailingBlanksAreNotStoredAndComeBack) {
  std::string text = letters(110);
  Bytes b = buffer(text);  // the last 100 characters blank
  ASSERT_EQ(write(b), 1u);
  // 110 letters are stored and the other 142 bytes of the text area are zero; reading turns that
  // tail back into blanks.
  EXPECT_EQ(text_of(1), text_then_zeros(text));
  EXPECT_EQ(read(1), b);
}

TEST_F(MemoTest, ABlankMemoWritesNothing) {
  EXPECT_EQ(write(buffer("")), 0u);
  EXPECT_EQ(file().size(), 6u);
  EXPECT_EQ(read(0), buffer(""));
  Bytes deleted(210, 'x');
  // Block 1 does not exist in this header-only file, so following the link would halt. The deleted
  // flag has to win over the link.
  memo_.read(1, true, deleted.data(), deleted.size());  // a deleted record: blank
  EXPECT_EQ(deleted, buffer(""));
}

TEST_F(MemoTest, LongMemoChainsBlocksInOrder) {
  // 600 letters split as 252 + 252 + 96, so the third block holds the text from offset 504.
  std::string text = letters(600);
  ASSERT_EQ(write(buffer(text, 600)), 1u);
  EXPECT_EQ(file().size(), 6u + 3 * 256u);
  EXPECT_EQ(next_of(1), 2u);
  EXPECT_EQ(next_of(2), 3u);
  EXPECT_EQ(next_of(3), 0u);
  EXPECT_EQ(text_of(3), text_then_zeros(text.substr(504)));
  EXPECT_EQ(read(1, 600), buffer(text, 600));
  // A buffer of exactly two blocks' text needs no third block.
  ASSERT_EQ(write(buffer(letters(504), 504)), 4u);
  EXPECT_EQ(next_of(5), 0u);
  EXPECT_EQ(file().size(), 6u + 5 * 256u);
}

// The free chain works as a stack: freeing 1 and then 2 leaves head 2 -> 1 -> 0. Reusing block 2
// must move the head to 1 and also clear the block's own link, or the new memo would run on into
// free block 1.
TEST_F(MemoTest, TheBlockFreedLastIsReusedFirst) {
  ASSERT_EQ(write(buffer("FIRST")), 1u);
  ASSERT_EQ(write(buffer("SECOND")), 2u);
  memo_.free_chain(1);
  memo_.free_chain(2);
  EXPECT_EQ(stored_free_head(), 2u);
  EXPECT_EQ(next_of(2), 1u);
  EXPECT_EQ(next_of(1), 0u);
  ASSERT_EQ(write(buffer("THIRD")), 2u);
  EXPECT_EQ(stored_free_head(), 1u);
  EXPECT_EQ(next_of(2), 0u);
  EXPECT_EQ(read(2), buffer("THIRD"));
  EXPECT_EQ(file().size(), 6u + 2 * 256u);
}

TEST_F(MemoTest, FreeBlocksFirstThenAppendedOnes) {
  ASSERT_EQ(write(buffer("ONE")), 1u);
  ASSERT_EQ(write(buffer("TWO")), 2u);
  memo_.free_chain(1);
  std::string text = letters(600);
  ASSERT_EQ(write(buffer(text, 600)), 1u);
  // Block 2 still belongs to "TWO", so the new chain goes 1 -> 3 -> 4 around it.
  EXPECT_EQ(next_of(1), 3u);  // the block appended next
  EXPECT_EQ(next_of(3), 4u);
  EXPECT_EQ(next_of(4), 0u);
  EXPECT_EQ(stored_free_head(), 0u);
  EXPECT_EQ(read(1, 600), buffer(text, 600));
  EXPECT_EQ(read(2), buffer("TWO"));
}

TEST_F(MemoTest, FreeingPutsTheChainOnTheFreeChainReversed) {
  ASSERT_EQ(write(buffer("OLD")), 1u);
  memo_.free_chain(1);
  // Takes block 1 from the free chain and appends 2 and 3. Freeing then pushes 1, 2 and 3 in turn,
  // which leaves 3 at the head.
  ASSERT_EQ(write(buffer(letters(600), 600)), 1u);  // 1 -> 2 -> 3
  EXPECT_EQ(memo_.free_chain(1), 0u);
  EXPECT_EQ(stored_free_head(), 3u);
  EXPECT_EQ(next_of(3), 2u);
  EXPECT_EQ(next_of(2), 1u);
  EXPECT_EQ(next_of(1), 0u);
  EXPECT_EQ(memo_.free_chain(0), 0u);  // an empty memo: nothing to give back
  EXPECT_EQ(stored_free_head(), 3u);
}

// A change goes to a new chain only when the memo differs from the one read.
TEST_F(MemoTest, TheChangeTestTellsAnEditedMemo) {
  ASSERT_EQ(write(buffer("KEEP ME")), 1u);
  // The read matters: unchanged() gets only the buffer and compares it with what memo_ kept from
  // reading.
  Bytes b = read(1);
  EXPECT_TRUE(memo_.unchanged(b.data(), b.size()));
  b[0] = 'C';
  EXPECT_FALSE(memo_.unchanged(b.data(), b.size()));
}

// An edit whose CRC-16 equals the old text's is still a change and must be written.
TEST_F(MemoTest, AChangeWithTheSameCrcIsStillAChange) {
  ASSERT_EQ(write(buffer("MEETS ON TUESDAYS")), 1u);
  Bytes b = read(1);
  const std::uint16_t crc = crc16_arc(b.data(), b.size());
  Bytes edited = b;
  // With byte 22 changed, exactly one value of bytes 20-21 brings the CRC back.
  edited[22] = static_cast<std::uint8_t>(b[22] ^ 0x01);
  bool found = false;
  for (unsigned v = 0; v < 65536 && !found; ++v) {
    edited[20] = static_cast<std::uint8_t>(v & 0xFF);
    edited[21] = static_cast<std::uint8_t>(v >> 8);
    found = crc16_arc(edited.data(), edited.size()) == crc;
  }
  // Without a real collision the next check would pass even for a comparison by CRC alone.
  ASSERT_TRUE(found);
  EXPECT_FALSE(memo_.unchanged(edited.data(), edited.size()));
}

TEST_F(MemoTest, OnlyTheZerosAtTheEndOfABlockBecomeBlanks) {
  ASSERT_EQ(write(buffer("ABXCD")), 1u);
  // Overwrites the X, the third text byte, with zero. As "CD" follows, it is not part of the tail
  // and must come back as zero.
  patch(name_, block_at(1) + 4 + 2, {0});
  Bytes expected = buffer("AB");
  expected[2] = 0;
  expected[3] = 'C';
  expected[4] = 'D';
  EXPECT_EQ(read(1), expected);
}

TEST_F(MemoTest, APartialLastBlockIsPaddedBeforeAppending) {
  ASSERT_EQ(write(buffer("ONE")), 1u);
  // Offset 262 is where block 2 would start. The next write fills it up with 246 zeros and leaves
  // it unused, so "TWO" lands in block 3 and block offsets stay aligned.
  patch(name_, 6 + 256, Bytes(10, 0xEE));  // another program left 10 bytes of a block
  ASSERT_EQ(write(buffer("TWO")), 3u);
  Bytes f = file();
  EXPECT_EQ(f.size(), 6u + 3 * 256u);
  EXPECT_EQ(Bytes(f.begin() + 6 + 256 + 10, f.begin() + 6 + 512), Bytes(246, 0));
  EXPECT_EQ(read(3), buffer("TWO"));
}

// A missing file gives 2; a file shorter than the header or with the wrong signature gives 60 and
// leaves the object closed.
TEST_F(MemoTest, OpenRefusesWhatIsNotAMemoFile) {
  memo_.close();
  MemoFile m;
  EXPECT_EQ(m.open(path("NONE.MEM"), host::Access::kReadWrite, host::Share::kDenyWrite), 2);
  write_all(path("S.MEM"), {0x4D, 0x33, 0});
  EXPECT_EQ(m.open(path("S.MEM"), host::Access::kReadWrite, host::Share::kDenyWrite), 60);
  EXPECT_FALSE(m.is_open());
  write_all(path("W.MEM"), {0x33, 0x4D, 0, 0, 0, 0});
  EXPECT_EQ(m.open(path("W.MEM"), host::Access::kReadWrite, host::Share::kDenyWrite), 60);
}

TEST_F(MemoTest, DamagedChainsHaltNamingTheMemoFile) {
  ASSERT_EQ(write(buffer(letters(600), 600)), 1u);  // 1 -> 2 -> 3
  ASSERT_EQ(write(buffer("B")), 4u);
  struct Case {
    const char* what;
    std::size_t offset;
    Bytes bytes;
    std::function<void()> run;
  };
  Bytes big(600, ' ');
  // A row patches `bytes` at `offset`, or nothing if `bytes` is empty, and then `run` must halt.
  // The intact file has four blocks, so links 9, 77 and 50 point past its end.
  const Case cases[] = {
      {"link beyond the file", 0, {}, [&] { read(9); }},
      {"next beyond the file", block_at(1), le32_bytes(77), [&] { read(1, 600); }},
      {"free head beyond the file", 2, le32_bytes(50), [&] { write(buffer("C")); }},
      {"free chain loops", 2, le32_bytes(4),
       [&] {
         // A second patch, since a row holds just one: the head is 4 and block 4 now links to
         // itself. Three blocks are needed, so the writer meets block 4 again.
         patch(name_, block_at(4), le32_bytes(4));
         write(buffer(letters(600), 600));
       }},
      {"chain loops when freed", block_at(2), le32_bytes(1), [&] { memo_.free_chain(1); }},
  };
  Bytes pristine = file();
  for (const Case& c : cases) {
    // Starts from the intact file again, so damage or partial writes from one case cannot leak
    // into the next.
    write_all(name_, pristine);
    if (!c.bytes.empty()) patch(name_, c.offset, c.bytes);
    Bytes damaged = file();
    FileHalted h = halt_of(c.run);
    EXPECT_EQ(h.code, 60) << c.what;
    EXPECT_EQ(h.context, name_) << c.what;
    // Only "chain loops when freed" gets here. With 1 -> 2 -> 1, free_chain must find the loop
    // before it changes a link. "free chain loops" is left out because its `run` patches the file
    // after `damaged` was taken.
    if (std::string(c.what).find("loops") != std::string::npos &&
        std::string(c.what) != "free chain loops") {
      EXPECT_EQ(file(), damaged) << c.what << ": written before the damage was seen";
    }
  }
}

TEST_F(MemoTest, AShortBlockHalts) {
  ASSERT_EQ(write(buffer(letters(300), 300)), 1u);
  // Cuts the file 100 bytes into block 2. The link to it still looks plausible, but the block
  // cannot be read whole.
  truncate_to(name_, 6 + 256 + 100);
  FileHalted h = halt_of([&] { read(1, 300); });
  EXPECT_EQ(h.code, 60);
  EXPECT_EQ(h.context, name_);
}

TEST_F(MemoTest, TheCheckerFindsSharedLoopingAndLeakedBlocks) {
  ASSERT_EQ(write(buffer(letters(300), 300)), 1u);  // 1 -> 2
  ASSERT_EQ(write(buffer("B")), 3u);
  ASSERT_EQ(write(buffer("C")), 4u);
  memo_.free_chain(4);
  // Pairs of record number and first block. Blocks 1 -> 2 and 3 belong to records, and 4 is on the
  // free chain, so each block is accounted for.
  std::vector<MemoChain> chains = {{1, 1}, {2, 3}};
  EXPECT_EQ(check_memo_file(memo_, chains), std::vector<std::string>{});

  auto has = [](const std::vector<std::string>& problems, const std::string& text) {
    for (const std::string& p : problems) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  };
  // Record 7 starts at block 2, which record 1 already reaches through block 1.
  std::vector<std::string> p = check_memo_file(memo_, {{1, 1}, {2, 3}, {7, 2}});
  EXPECT_TRUE(has(p, "memo of record 7: block 2 is in two chains")) << ::testing::PrintToString(p);
  p = check_memo_file(memo_, {{1, 1}});
  EXPECT_TRUE(has(p, "memo block 3 is in no chain")) << ::testing::PrintToString(p);
  // The last argument turns off the report of blocks in no chain, so the same list now gives no
  // problem.
  EXPECT_TRUE(check_memo_file(memo_, {{1, 1}}, false).empty());
  p = check_memo_file(memo_, {{1, 1}, {2, 3}, {5, 9}});
  EXPECT_TRUE(has(p, "memo of record 5: block 9 outside the file")) << ::testing::PrintToString(p);
  patch(name_, block_at(2), le32_bytes(1));
  p = check_memo_file(memo_, {{1, 1}, {2, 3}});
  EXPECT_TRUE(has(p, "memo of record 1: loops at block 1")) << ::testing::PrintToString(p);
  // Ends the chain at block 2 again, so that the three stray bytes after block 4 are the only
  // damage: 1033 bytes instead of 1030.
  patch(name_, block_at(2), le32_bytes(0));
  patch(name_, 6 + 4 * 256, {1, 2, 3});
  p = check_memo_file(memo_, chains);
  EXPECT_TRUE(has(p, "is not 6 + 256 k")) << ::testing::PrintToString(p);
}

}  // namespace
}  // namespace guild::files::datatest
