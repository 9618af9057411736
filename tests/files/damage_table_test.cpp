// Damaged files, one changed byte each: the operation that meets the damage halts with its
// code and the damaged file's name (never a wrong row, an early end or an overwritten memo),
// the checker names the file beforehand, and for a key file the next start rebuilds it.
#include <functional>
#include <string>
#include <vector>

#include "record_test_support.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;

constexpr std::size_t kBlock = 512;  // key file node size
constexpr std::size_t kMemoBlockStart = 6;

void set_memo(const std::string& text) {
  std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
  std::memcpy(app::guild_memo(), text.data(), std::min<std::size_t>(text.size(), app::kGuildMemoSize));
}

struct Damage {
  const char* what;
  const char* file;   // the file changed and named by the halt
  std::size_t offset;
  std::uint8_t value;
  std::function<void()> meet;  // the operation that meets the damage
  int code;
};

void read_by_name() {
  set(key_of(GUILD(), "GLD:BY_NAME"));
  for (int i = 0; i < 20; ++i) {
    next(GUILD());
    if (error_code() != 0) return;
  }
}

void find_by_name() {
  member("M05");
  set(key_of(GUILD(), "GLD:BY_NAME"), key_of(GUILD(), "GLD:BY_NAME"));
  next(GUILD());
}

void add_with_memo() {
  member("NEWCOMER");
  set_memo("A MEMO THAT NEEDS A BLOCK");
  add(GUILD());
}

class DamageTable : public RecordFiles, public ::testing::WithParamInterface<Damage> {
 protected:
  // Fifteen members with memos, M01 .. M15, the keys built packed (GUILD.K01: root node 1,
  // leaves 2 and 3 of 11 and 4 entries); M03's memo block given back (the free head).
  void prepare() {
    create_both();
    for (int i = 1; i <= 15; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "M%02d", i);
      member(name, "ANN");
      set_memo(std::string("MEMO OF ") + name);
      add(GUILD());
      ASSERT_EQ(error_code(), 0);
    }
    get(GUILD(), 3);
    erase(GUILD());
    ASSERT_EQ(build(GUILD()), 0);
    close_all_files();
  }
};

TEST_P(DamageTable, TheDamageHaltsNamingTheFileAndTheCheckerSeesIt) {
  const Damage& d = GetParam();
  prepare();
  if (HasFatalFailure()) return;
  Bytes bytes = read_bytes(path(d.file));
  ASSERT_LT(d.offset, bytes.size());
  bytes[d.offset] = d.value;
  write_bytes(path(d.file), bytes);

  const std::vector<std::string> verdict = check_closed_file(GUILD());
  bool named = false;
  for (const std::string& p : verdict) named = named || p.find(d.file) != std::string::npos;
  EXPECT_TRUE(named) << "the checker does not name " << d.file << ": "
                     << ::testing::PrintToString(verdict);

  ASSERT_EQ(open(GUILD()), 0);
  try {
    d.meet();
    ADD_FAILURE() << "no halt; error code " << error_code();
  } catch (const Halted& h) {
    EXPECT_EQ(h.code, d.code);
    EXPECT_EQ(h.context, path(d.file));
  }
  close_all_files();
  if (std::string(d.file) == "GUILD.MEM") {
    EXPECT_EQ(read_bytes(path(d.file)), bytes) << "a block was written over the damage";
    return;
  }
  // A damaged key file leaves the mark: the next start rebuilds the keys and all is sound.
  ASSERT_EQ(open(GUILD()), kKeyFileMustBeRebuilt);
  ASSERT_EQ(build(GUILD()), 0);
  CheckOptions options;
  options.allow_leaks = true;
  const std::vector<std::string> after = check_file(GUILD(), options);
  EXPECT_TRUE(after.empty()) << ::testing::PrintToString(after);
}

INSTANTIATE_TEST_SUITE_P(
    SingleBytes, DamageTable,
    ::testing::Values(
        Damage{"leaf entry naming a record past the end", "GUILD.K01", 2 * kBlock + 13, 200,
               read_by_name, kInvalidKeyFile},
        Damage{"leaf entry naming record 0", "GUILD.K01", 3 * kBlock + 13, 0, read_by_name,
               kInvalidKeyFile},
        Damage{"leaf entry naming a deleted record", "GUILD.K01", 2 * kBlock + 13, 3,
               read_by_name, kInvalidKeyFile},
        Damage{"leaf's next link out of range", "GUILD.K01", 2 * kBlock + 1, 99, read_by_name,
               kInvalidKeyFile},
        Damage{"upper entry above its child's greatest", "GUILD.K01", kBlock + 13 + 4, 'Z',
               find_by_name, kInvalidKeyFile},
        Damage{"upper entry below its child's greatest", "GUILD.K01", kBlock + 13 + 4, 'A',
               find_by_name, kInvalidKeyFile},
        Damage{"memo free head into a live member's chain", "GUILD.MEM", 2, 1, add_with_memo,
               kInvalidMemoFile},
        Damage{"memo free link out of range", "GUILD.MEM", kMemoBlockStart + 2 * 256, 250,
               add_with_memo, kInvalidMemoFile}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace guild::files::recordtest
