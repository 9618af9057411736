// The shared checker: silent on sound files, and each kind of disagreement between the data,
// memo and key files is found without a halt.
#include <functional>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "files/key_value.h"
#include "record_test_support.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;
using app::ORGANZTN;

class Checker : public RecordFiles {
 protected:
  void SetUp() override {
    RecordFiles::SetUp();
    create_both();
    for (const char* last : {"ADAMS", "BROWN", "CLARK", "DAVIS"}) {
      member(last, "ANN", "ROTARY");
      std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
      std::memcpy(app::guild_memo(), last, 5);
      add(GUILD());
      ASSERT_EQ(error_code(), 0);
    }
    get(GUILD(), 2);
    erase(GUILD());
    ASSERT_EQ(error_code(), 0);
  }

  // Patches bytes of a closed file, then opens the files again.
  void patch(const std::string& name, std::size_t offset, const Bytes& bytes) {
    close_all_files();
    Bytes b = read_bytes(path(name));
    ASSERT_LE(offset + bytes.size(), b.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
    write_bytes(path(name), b);
    ASSERT_EQ(open(GUILD()), 0);
  }

  static bool mentions(const std::vector<std::string>& problems, const std::string& text) {
    for (const auto& p : problems) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static std::size_t record_at(std::uint32_t n) { return 652 + (n - 1) * 173; }
};

TEST_F(Checker, SoundFilesGiveNoProblem) {
  EXPECT_TRUE(check_file(GUILD()).empty()) << ::testing::PrintToString(check_file(GUILD()));
  EXPECT_TRUE(check_file(ORGANZTN()).empty());
  close_all_files();
  EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{"GUILD.DAT: not open"});
}

TEST_F(Checker, ARecordChangedBehindTheKeysIsFound) {
  // Record 3's last name rewritten in the data file alone: GUILD.K01 still holds CLARK.
  patch("GUILD.DAT", record_at(3) + 5, {'Z', 'Z', 'Z', 'Z', 'Z'});
  const auto problems = check_file(GUILD());
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("GUILD.K01"), std::string::npos);
  // In key order ZZZZZ comes last: entry 2 should be DAVIS, the stale CLARK is found there.
  EXPECT_NE(problems[0].find("entry 2, expected record 4 \"DAVIS"), std::string::npos)
      << problems[0];
  EXPECT_NE(problems[0].find("found record 3 \"CLARK"), std::string::npos) << problems[0];
  CheckOptions data_only;
  data_only.data_only = true;
  EXPECT_TRUE(check_file(GUILD(), data_only).empty());
}

TEST_F(Checker, AMissingAndAnExtraKeyEntryAreFound) {
  FileState& s = state_of(GUILD());
  KeyFile& club = *s.keys[1];
  get(GUILD(), 4);
  club.delete_entry(4, club.stored_value().data());
  auto problems = check_file(GUILD());
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_TRUE(mentions(problems, "GUILD.K02: 2 entries for 3 records"));
  club.insert_value(4, club.stored_value().data());
  EXPECT_TRUE(check_file(GUILD()).empty());
  club.insert_value(2, club.stored_value().data());  // an entry of the deleted record
  problems = check_file(GUILD());
  EXPECT_TRUE(mentions(problems, "GUILD.K02: 4 entries for 3 records")) << problems[0];
}

TEST_F(Checker, ALiveRecordOnTheFreeChainIsFound) {
  // Record 2's deleted bit cleared: it is live, yet the free chain starts at it.
  patch("GUILD.DAT", record_at(2), {0x01});
  const auto problems = check_file(GUILD());
  EXPECT_TRUE(mentions(problems, "live record 2 on the free chain"))
      << ::testing::PrintToString(problems);
  CheckOptions after_crash;
  after_crash.allow_leaks = true;
  EXPECT_TRUE(mentions(check_file(GUILD(), after_crash), "live record 2 on the free chain"));
}

TEST_F(Checker, LeaksArePassedOnlyWhenAllowed) {
  // The free head cleared: record 2 is deleted but on no chain; its memo block too.
  close_all_files();
  Bytes b = read_bytes(path("GUILD.DAT"));
  b[33] = 0;
  b[9] = 0;
  write_bytes(path("GUILD.DAT"), b);
  Bytes m = read_bytes(path("GUILD.MEM"));
  m[2] = 0;
  write_bytes(path("GUILD.MEM"), m);
  ASSERT_EQ(open(GUILD()), 0);
  const auto problems = check_file(GUILD());
  EXPECT_TRUE(mentions(problems, "deleted record 2 not on the free chain"));
  EXPECT_TRUE(mentions(problems, "memo block 2 is in no chain"));
  CheckOptions after_crash;
  after_crash.allow_leaks = true;
  EXPECT_TRUE(check_file(GUILD(), after_crash).empty())
      << ::testing::PrintToString(check_file(GUILD(), after_crash));
}

TEST_F(Checker, AMemoBlockInTwoChainsIsFound) {
  // Record 4's link made equal to record 3's.
  const Bytes data = read_bytes(path("GUILD.DAT"));
  const std::uint32_t link3 = le32(data, record_at(3) + 1);
  patch("GUILD.DAT", record_at(4) + 1,
        {static_cast<std::uint8_t>(link3), static_cast<std::uint8_t>(link3 >> 8), 0, 0});
  EXPECT_TRUE(mentions(check_file(GUILD()), "in two chains"));
}

TEST_F(Checker, DamagedKeyFilesAreReportedWithoutAHalt) {
  // The files are open; their key file is damaged on disk behind them.
  const Bytes sound = read_bytes(path("GUILD.K01"));
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"node count beyond the file", [](Bytes& k) { k[8] = 0xFF; }},
      {"entry count beyond capacity", [](Bytes& k) { k[512] = 0xFF; }},
      {"entries out of order", [](Bytes& k) { std::swap(k[512 + 13 + 4], k[512 + 13 + 45 + 4]); }},
      {"a link to itself", [](Bytes& k) { k[512 + 1] = 1; }},
      {"cut short", [](Bytes& k) { k.resize(600); }},
      {"empty", [](Bytes& k) { k.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes k = sound;
    c.damage(k);
    write_bytes(path("GUILD.K01"), k);
    const auto problems = check_file(GUILD());
    EXPECT_TRUE(mentions(problems, "GUILD.K01")) << ::testing::PrintToString(problems);
  }
  write_bytes(path("GUILD.K01"), sound);
  EXPECT_TRUE(check_file(GUILD()).empty());
}

}  // namespace
}  // namespace guild::files::recordtest
