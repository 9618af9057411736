// G_OPENFILES at start-up: creating the files in an empty folder, rebuilding missing key
// files, and the stop window for every failure it cannot mend.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/file_declarations.h"
#include "app_fixture.h"
#include "files/checker.h"
#include "files/data_file.h"
#include "files/file_state.h"
#include "files/record_ops.h"
#include "runtime/keys.h"
#include "runtime/long_work.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "screen/screen.h"

namespace guild::app {
namespace {

using guild::testing::frame_text;
using guild::testing::screen_row;
using key::kEnter;
using key::kEsc;

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Row 25 as it stood when a file was first written: its text and the attribute of its
// middle cell in video memory, and the text the display (the terminal) showed then, per file
// name.
struct StatusSeen {
  std::string text;
  std::uint8_t attribute = 0;
  std::string shown;
};
std::map<std::string, StatusSeen> g_status;

int watch_status(host::FileOp, const std::string& path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  if (!g_status.count(base)) {
    const auto* display = dynamic_cast<const host::MemoryConsole*>(video::display());
    g_status[base] = StatusSeen{trimmed(screen_row(25)), video::cell(25, 40).attr,
                                display != nullptr ? trimmed(display->row(25)) : "?"};
  }
  return 0;
}

std::uint64_t size_of(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec);
}

class OpenFiles : public guild::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    g_status.clear();
  }
  void TearDown() override {
    host::set_fault_hook(nullptr);
    AppTest::TearDown();
  }
  // Start-up finds the folder empty.
  bool starts_with_files() const override { return false; }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  void run_open_files() { call_procedure("G_OPENFILES"); }

  // Members and organizations to find again after a restart.
  void fill_files() {
    for (const char* last : {"SMITH", "JONES", "BROWN"}) {
      clear_guild_record();
      std::memcpy(guild_record().last, last, std::strlen(last));
      std::memcpy(guild_record().position, "TREASURER", 9);
      files::add(GUILD());
      ASSERT_EQ(error_code(), 0);
    }
    std::memset(organztn_record().organization, ' ', 25);
    std::memcpy(organztn_record().organization, "ROTARY", 6);
    files::add(ORGANZTN());
    ASSERT_EQ(error_code(), 0);
  }

  // Every frame shown while the stop window was up that carries `text`.
  int frames_showing(const std::string& text) const {
    int count = 0;
    for (const auto& frame : console_.frames()) {
      if (frame_text(frame, 13).find(text) != std::string::npos) ++count;
    }
    return count;
  }
};

TEST_F(OpenFiles, AnEmptyFolderGetsEveryFileWithItsHeader) {
  host::set_fault_hook(&watch_status);
  run_open_files();
  host::set_fault_hook(nullptr);
  struct Expected {
    const char* name;
    std::uint64_t size;
  };
  for (const Expected& e :
       {Expected{"GUILD.DAT", 652}, Expected{"GUILD.MEM", 6}, Expected{"GUILD.K01", 1024},
        Expected{"GUILD.K02", 1024}, Expected{"GUILD.K03", 1024}, Expected{"GUILD.K04", 1024},
        Expected{"GUILD.K05", 1024}, Expected{"GUILD.K06", 1024}, Expected{"ORGANZTN.DAT", 137},
        Expected{"ORGANZTN.K01", 1024}}) {
    EXPECT_EQ(size_of(path(e.name)), e.size) << e.name;
  }
  const std::string dat = guild::testing::read_file(path("GUILD.DAT"));
  ASSERT_GE(dat.size(), 85u);
  EXPECT_EQ(dat.substr(0, 5), std::string("\x43\x33\xA8\x00\x06", 5));
  EXPECT_EQ(dat.substr(61, 3), "GLD");
  const std::string org = guild::testing::read_file(path("ORGANZTN.DAT"));
  ASSERT_GE(org.size(), 85u);
  EXPECT_EQ(org.substr(0, 5), std::string("\x43\x33\xA0\x00\x01", 5));
  const std::string mem = guild::testing::read_file(path("GUILD.MEM"));
  EXPECT_EQ(mem, std::string("\x4D\x33\0\0\0\0", 6));
  // The status line named each file while it was made; the screen is blank at the end.
  EXPECT_EQ(g_status["GUILD.DAT"].text, "OPENING FILE: GUILD");
  EXPECT_EQ(g_status["ORGANZTN.DAT"].text, "OPENING FILE: ORGANZTN");
  // ... and the terminal showed it then, not only once a key was awaited.
  EXPECT_EQ(g_status["GUILD.DAT"].shown, "OPENING FILE: GUILD");
  EXPECT_EQ(g_status["ORGANZTN.DAT"].shown, "OPENING FILE: ORGANZTN");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed(screen_row(row)), "") << row;
  // Both files are open for the rest of the run.
  EXPECT_NE(files::open_name(GUILD()), "");
  EXPECT_NE(files::open_name(ORGANZTN()), "");
  EXPECT_TRUE(files::check_file(GUILD()).empty());
  EXPECT_TRUE(files::check_file(ORGANZTN()).empty());
}

TEST_F(OpenFiles, ExistingFilesAreOpenedAsTheyAre) {
  run_open_files();
  fill_files();
  files::close_all_files();
  const std::string before = guild::testing::read_file(path("GUILD.K01"));
  run_open_files();
  EXPECT_EQ(guild::testing::read_file(path("GUILD.K01")), before);
  files::set(files::key_of(GUILD(), kGldByName));
  files::next(GUILD());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(guild_record().last), 5), "BROWN");
}

TEST_F(OpenFiles, AMissingKeyFileRebuildsAllKeysOfTheFile) {
  run_open_files();
  fill_files();
  files::close_all_files();
  const std::string k01 = guild::testing::read_file(path("GUILD.K01"));
  std::filesystem::remove(path("GUILD.K03"));
  host::set_fault_hook(&watch_status);
  run_open_files();
  host::set_fault_hook(nullptr);
  ASSERT_TRUE(std::filesystem::exists(path("GUILD.K03")));
  EXPECT_TRUE(files::check_file(GUILD()).empty());
  // The rebuilt tree of three members: one leaf holding all three.
  const std::string k03 = guild::testing::read_file(path("GUILD.K03"));
  ASSERT_GE(k03.size(), 1024u);
  EXPECT_EQ(static_cast<unsigned char>(k03[4]), 3u) << "entries";
  EXPECT_EQ(static_cast<unsigned char>(k03[512]), 3u) << "root count";
  // The status line in dark on light while the keys were written; blank afterwards.
  bool seen = false;
  for (const auto& [name, status] : g_status) {
    if (name.rfind("GUILD", 0) != 0) continue;
    EXPECT_EQ(status.text, "REBUILDING KEY FILES FOR GUILD") << name;
    EXPECT_EQ(status.shown, "REBUILDING KEY FILES FOR GUILD") << name;
    EXPECT_EQ(status.attribute, 0x70) << name;
    seen = true;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(trimmed(screen_row(25)), "");
  files::set(files::key_of(GUILD(), kGldByPosition));
  int count = 0;
  for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) ++count;
  EXPECT_EQ(count, 3);
  EXPECT_NE(files::open_name(ORGANZTN()), "");
}

// A run that ended without a clean close leaves its log; the key files may lag the data file
// (here GUILD.K01 from before the fourth member). The next start replays the log instead of
// rebuilding any key and removes the leftovers of a build cut short; its clean end removes
// the log.
TEST_F(OpenFiles, TheLogOfAnUncleanEndIsReplayedAtTheNextStartWithoutARebuild) {
  run_open_files();
  fill_files();
  files::close_all_files();
  const std::string old_k01 = guild::testing::read_file(path("GUILD.K01"));
  run_open_files();
  clear_guild_record();
  std::memcpy(guild_record().last, "ADAMS", 5);
  files::add(GUILD());
  ASSERT_EQ(error_code(), 0);
  ASSERT_TRUE(std::filesystem::exists(path("GUILD.WAL"))) << "the add is in the log";
  const std::string log = guild::testing::read_file(path("GUILD.WAL"));
  files::close_all_files();
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.WAL"))) << "removed at a clean close";
  // What a kill would have left: the log, a key file behind the data, build leftovers.
  guild::testing::write_file(path("GUILD.WAL"), log);
  guild::testing::write_file(path("GUILD.K01"), old_k01);
  guild::testing::write_file(path("GUILD.K02.TMP"), "half a tree");
  guild::testing::write_file(path("GUILD.KTP"), "runs");
  host::set_fault_hook(&watch_status);
  run_open_files();
  host::set_fault_hook(nullptr);
  EXPECT_EQ(g_status.count("GUILD.K01.TMP"), 0u) << "a key was rebuilt";
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.K02.TMP")));
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.KTP")));
  EXPECT_TRUE(files::check_file(GUILD()).empty());
  files::set(files::key_of(GUILD(), "GLD:BY_NAME"));
  files::next(GUILD());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guild_record().last), 5), "ADAMS");
  // The run carries on with the log it replayed; its clean end removes it.
  EXPECT_TRUE(std::filesystem::exists(path("GUILD.WAL")));
  files::close_all_files();
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.WAL")));
}

// A rebuild that takes a while keeps handing the screen to the terminal, at least every
// 100 ms: here a clock that moves 50 ms at every look at it. The pass over the records looks
// between the chunks it reads (4 MiB, about 24,000 members) and while it waits for the key
// sorters, so a file of several chunks shows the status line again and again.
TEST_F(OpenFiles, ASlowRebuildKeepsShowingTheStatusLine) {
  run_open_files();
  for (int i = 0; i < 40; ++i) {
    clear_guild_record();
    const std::string last = "M" + std::to_string(100 + i);
    std::memcpy(guild_record().last, last.data(), last.size());
    files::add(GUILD());
    ASSERT_EQ(error_code(), 0);
  }
  files::close_all_files();
  // The 40 members again and again: 132,000 members, five and a half chunks.
  std::string dat = guild::testing::read_file(path("GUILD.DAT"));
  files::Header h = files::decode_header(reinterpret_cast<const std::uint8_t*>(dat.data()));
  const std::string forty = dat.substr(h.data_offset, std::size_t{h.record_count} * h.record_length);
  const std::uint32_t copies = 3300;
  dat.resize(h.data_offset);
  dat.reserve(h.data_offset + forty.size() * copies);
  for (std::uint32_t i = 0; i < copies; ++i) dat += forty;
  h.record_count *= copies;
  h.last_live = h.record_count;
  const auto header = files::encode_header(h);
  std::memcpy(dat.data(), header.data(), header.size());
  guild::testing::write_file(path("GUILD.DAT"), dat);
  std::filesystem::remove(path("GUILD.K01"));
  long long ms = 0;
  long_work::set_clock([&ms] { return ms += 50; });
  run_open_files();
  long_work::set_clock(nullptr);
  int showing = 0;
  for (const auto& frame : console_.frames()) {
    if (trimmed(frame_text(frame, 25)) == "REBUILDING KEY FILES FOR GUILD") ++showing;
  }
  // One frame as the rebuild starts and one for every other chunk read at least.
  EXPECT_GE(showing, 4) << showing;
  EXPECT_TRUE(files::check_file(GUILD()).empty());
}

// A member file whose header another program has locked (lock word set): OPEN waits, a
// second at a time, with the file's name on the bottom row; a Ctrl-Break meanwhile brings the
// program-stop window, Enter there goes on waiting, and once the lock is gone the files open
// and the bottom row is given back.
TEST_F(OpenFiles, AWaitOnALockedHeaderSaysWhichFileAndHonoursCtrlBreak) {
  run_open_files();
  fill_files();
  files::close_all_files();
  std::string dat = guild::testing::read_file(path("GUILD.DAT"));
  dat[71] = 1;
  guild::testing::write_file(path("GUILD.DAT"), dat);
  dat[71] = 0;
  std::thread unlocker([this, dat] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::fstream f(path("GUILD.DAT"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(71);
    f.put(0);
  });
  host::request_break();
  keys_.add({kEnter});
  run_open_files();
  unlocker.join();
  const std::string waiting = "WAITING FOR " + path("GUILD.DAT") + ": LOCKED BY ANOTHER PROGRAM";
  int shown = 0;
  for (const auto& frame : console_.frames()) {
    if (trimmed(frame_text(frame, 25)) == waiting) ++shown;
  }
  EXPECT_GE(shown, 1) << "the bottom row never named the file";
  EXPECT_GE(frames_showing("Ctrl-Break"), 1) << "no program-stop window";
  EXPECT_NE(files::open_name(GUILD()), "");
  EXPECT_NE(files::open_name(ORGANZTN()), "");
  EXPECT_EQ(trimmed(screen_row(25)), "");
}

TEST_F(OpenFiles, AMissingMemoFileNeverCreatesOverTheMembers) {
  run_open_files();
  fill_files();
  files::close_all_files();
  std::filesystem::remove(path("GUILD.MEM"));
  const std::string before = guild::testing::read_file(path("GUILD.DAT"));
  keys_.add({kEnter, kEnter, kEsc});
  EXPECT_EQ(exit_code_of([&] { run_open_files(); }), 0);
  EXPECT_EQ(guild::testing::read_file(path("GUILD.DAT")), before);
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.MEM")));
  EXPECT_EQ(frames_showing("'GUILD: FILE NOT FOUND'"), 3);
}

TEST_F(OpenFiles, AMissingMemoFileOfAnEmptyMemberFileIsCreated) {
  run_open_files();
  files::close_all_files();
  std::filesystem::remove(path("GUILD.MEM"));
  run_open_files();
  EXPECT_TRUE(std::filesystem::exists(path("GUILD.MEM")));
  EXPECT_TRUE(files::check_file(GUILD()).empty());
}

TEST_F(OpenFiles, OtherCodesShowTheStopWindowAgainAfterEveryEnter) {
  run_open_files();
  fill_files();
  files::close_all_files();
  // A key file of another key length: 27.
  std::string k01 = guild::testing::read_file(path("ORGANZTN.K01"));
  k01[31] = 40;
  {
    std::ofstream out(path("ORGANZTN.K01"), std::ios::binary | std::ios::trunc);
    out << k01;
  }
  keys_.add({kEnter, 'x', kEnter, kEsc});
  EXPECT_EQ(exit_code_of([&] { run_open_files(); }), 0);
  EXPECT_EQ(frames_showing("'ORGANZTN: DATA FILE DOES NOT MATCH PROGRAM'"), 4);
  EXPECT_NE(files::open_name(GUILD()), "") << "the member file was opened first";
}

TEST_F(OpenFiles, WithTheStopWindowSwitchedOffTheProgramHaltsInsteadOfLooping) {
  run_open_files();
  files::close_all_files();
  std::string k01 = guild::testing::read_file(path("ORGANZTN.K01"));
  k01[31] = 40;
  {
    std::ofstream out(path("ORGANZTN.K01"), std::ios::binary | std::ios::trunc);
    out << k01;
  }
  StartupSettings settings;
  settings.stop_suppressed = true;
  settings.halt_pause = false;
  set_startup_settings(settings);
  keys_.add({kEnter, kEnter});
  EXPECT_EQ(exit_code_of([&] { run_open_files(); }), 255);
  EXPECT_NE(dump().find(path("ORGANZTN.DAT")), std::string::npos);
  EXPECT_NE(dump().find("ERROR CODE:27 DATA FILE DOES NOT MATCH PROGRAM"), std::string::npos);
}

using guild::testing::in_child;

TEST_F(OpenFiles, AReadOnlyMemberFileShowsTheStopWindowWith67) {
  run_open_files();
  fill_files();
  files::close_all_files();
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path("GUILD.DAT").c_str(), 0444), 0);
  const std::string before = guild::testing::read_file(path("GUILD.DAT"));
  const int status = in_child(
      [&] {
        keys_.add({kEnter, kEnter, kEsc});
        const int code = exit_code_of([&] { run_open_files(); });
        if (code != 0) return 10 + code % 50;
        return frames_showing("'GUILD: FILE OPENED READ-ONLY'");
      },
      true);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(guild::testing::read_file(path("GUILD.DAT")), before);
}

TEST_F(OpenFiles, ASecondCopyOnTheSameFolderIsRefused) {
  run_open_files();
  fill_files();
  const std::string before = guild::testing::read_file(path("GUILD.DAT"));
  const int status = in_child(
      [&] {
        files::close_all_files();  // the child forgets the parent's files (their locks stay)
        keys_.add({kEsc});
        const int code = exit_code_of([&] { run_open_files(); });
        if (code != 0) return 10 + code % 50;
        return frames_showing("'GUILD: FILE IS ALREADY LOCKED'");
      },
      false);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(guild::testing::read_file(path("GUILD.DAT")), before);
  // The first copy goes on working.
  clear_guild_record();
  std::memcpy(guild_record().last, "ADAMS", 5);
  files::add(GUILD());
  EXPECT_EQ(error_code(), 0);
  EXPECT_TRUE(files::check_file(GUILD()).empty());
}

}  // namespace
}  // namespace guild::app
