// Damaged files through the fuzz target's walk, deterministically: every header byte of the
// data, memo and key files changed in turn, and the files cut short at many lengths. Each
// input ends in a returned code or a halt; afterwards no file is left open or registered and
// no descriptor has leaked.
#include <dirent.h>

#include <string>
#include <vector>

#include "fuzz/walk_files.h"
#include "record_test_support.h"
#include "runtime/halt.h"

namespace guild::files::recordtest {
namespace {

int open_descriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

class DamageWalk : public RecordFiles {
 protected:
  // The member files with 14 members (two levels in GUILD.K01), memos and a deleted record.
  std::vector<Bytes> member_files() {
    EXPECT_EQ(create(app::GUILD()), 0);
    for (int i = 0; i < 14; ++i) {
      member("LAST" + std::to_string((i * 7) % 5), "FIRST" + std::to_string(i), "ROTARY");
      std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
      if (i % 2 == 0) std::memcpy(app::guild_memo(), "SOME MEMO TEXT", 14);
      add(app::GUILD());
    }
    get(app::GUILD(), 4);
    erase(app::GUILD());
    close_all_files();
    std::vector<Bytes> files;
    for (const std::string& name : fuzz::fuzz_file_names(app::GUILD(), false)) {
      files.push_back(read_bytes(path(name)));
    }
    return files;
  }

  void walk(const std::vector<Bytes>& files, bool change) {
    const Bytes input = fuzz::pack_input(change ? 3 : 1, files);
    fuzz::walk_fuzzed_input(input.data(), input.size(), dir_ + "/walk");
  }

  void SetUp() override {
    RecordFiles::SetUp();
    std::filesystem::create_directory(dir_ + "/walk");
  }
};

TEST_F(DamageWalk, EveryHeaderByteChangedEndsInACodeOrAHalt) {
  const std::vector<Bytes> sound = member_files();
  ASSERT_EQ(sound.size(), 8u);  // data, memo, six keys
  walk(sound, false);
  const int descriptors = open_descriptors();
  struct Region {
    std::size_t file;
    std::size_t first;
    std::size_t last;
  };
  // The data header and descriptors, the memo header and first block, the first key's
  // header and root node.
  for (const Region& r :
       {Region{0, 0, 660}, Region{1, 0, 12}, Region{2, 0, 40}, Region{2, 512, 560}}) {
    for (std::size_t at = r.first; at < r.last && at < sound[r.file].size(); ++at) {
      for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        std::vector<Bytes> files = sound;
        if (files[r.file][at] == value) continue;
        files[r.file][at] = value;
        walk(files, at % 7 == 0);
        ASSERT_EQ(open_descriptors(), descriptors) << "file " << r.file << " byte " << at;
      }
    }
  }
  EXPECT_EQ(open_files_list(), "");
}

TEST_F(DamageWalk, FilesCutShortEndInACodeOrAHalt) {
  const std::vector<Bytes> sound = member_files();
  walk(sound, false);
  const int descriptors = open_descriptors();
  for (std::size_t file = 0; file < sound.size(); file += (file == 2 ? 4 : 1)) {
    for (std::size_t length = 0; length < sound[file].size(); length += 37) {
      std::vector<Bytes> files = sound;
      files[file].resize(length);
      walk(files, length % 2 == 0);
      ASSERT_EQ(open_descriptors(), descriptors) << "file " << file << " cut to " << length;
    }
  }
  EXPECT_EQ(open_files_list(), "");
}

TEST_F(DamageWalk, TheWalkOfSoundFilesHaltsNowhereAndLeavesThemSound) {
  const std::vector<Bytes> sound = member_files();
  const Bytes input = fuzz::pack_input(3, sound);
  FileDecl& decl = fuzz::fuzz_decl(true, dir_ + "/walk");
  fuzz::write_fuzzed_files(decl, input.data(), input.size());
  ASSERT_EQ(open(decl), 0);
  fuzz::walk_open_file(decl, true);  // reads every way, then puts, deletes and adds
  expect_sound(decl);
  close_all_files();
}

}  // namespace
}  // namespace guild::files::recordtest
