// Power cuts at every write and flush of a run: each kind of change is made on files flushed
// before it, under the power-loss disk (power_loss_disk.h); for a cut after each write,
// flush and folder change, images that keep none, all, or random pieces of what was not yet
// flushed (torn at sectors and at pages) are put in the folder, and the files are opened as
// the program opens them. Then: every change reported done before the cut is there whole,
// the change in flight is there as before or as after, whole; the keys match the records,
// the memo chains are sound with no block lost, and one more add works.
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/write_log.h"
#include "power_loss_disk.h"
#include "record_test_support.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;
using app::ORGANZTN;
using powerloss::Image;
using powerloss::Loss;
using powerloss::PowerLossDisk;

// A file's live records by number: record bytes and memo bytes.
using Contents = std::map<std::int32_t, std::pair<Bytes, Bytes>>;

Contents contents_of(FileDecl& decl) {
  Contents out;
  const std::uint32_t count = state_of(decl).data.header.record_count;
  for (std::uint32_t n = 1; n <= count; ++n) {
    get(decl, static_cast<std::int32_t>(n));
    if (error_code() != 0) continue;
    Bytes memo = decl.memo == nullptr ? Bytes{} : Bytes(decl.memo, decl.memo + decl.memo_size);
    out[static_cast<std::int32_t>(n)] = {Bytes(decl.record, decl.record + decl.record_size), memo};
  }
  return out;
}

void set_memo(const std::string& text) {
  std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
  std::memcpy(app::guild_memo(), text.data(),
              std::min<std::size_t>(text.size(), app::kGuildMemoSize));
}

void add_member_with(const std::string& last, const std::string& memo) {
  member(last, "ANN", "ROTARY");
  set_memo(memo);
  add(GUILD());
}

std::string long_memo(const std::string& word) {
  std::string text;
  while (text.size() < 400) text += word + " ";
  return text;
}

// One case: what is on the files before (flushed and closed), and the run that is cut: a
// list of steps, each reported done when it returns (a batch step: when it commits).
struct Case {
  const char* name;
  FileDecl& (*decl)();
  std::function<void()> prepare;
  std::vector<std::function<void()>> steps;
  // The log's size limit while the case runs (the logs the test writes are written out to
  // it at their first commit: kept small, so thousands of images stay cheap).
  std::uint64_t checkpoint_size = 16384;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

void members(int n) {
  for (int i = 1; i <= n; ++i) {
    add_member_with("MEMBER" + std::to_string(i), i % 2 ? "MEMO OF " + std::to_string(i) : "");
  }
}

// Five members of which 2 and 4 were deleted: the free chain holds 4, then 2.
void members_with_free_records() {
  members(5);
  for (std::int32_t n : {2, 4}) {
    get(GUILD(), n);
    erase(GUILD());
  }
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"add at the end with a memo", GUILD, [] { members(3); }, {[] {
         add_member_with("NEWMAN", long_memo("NEW"));
       }}},
      {"add at the end without a memo", GUILD, [] { members(3); }, {[] {
         add_member_with("NEWMAN", "");
       }}},
      {"add into a freed record", GUILD, members_with_free_records, {[] {
         add_member_with("REUSED", long_memo("REUSE"));
       }}},
      {"change of a key field", GUILD, [] { members(3); }, {[] {
         get(GUILD(), 2);
         fill(app::guild_record().last, sizeof app::guild_record().last, "CHANGED");
         put(GUILD());
       }}},
      {"change of the memo only", GUILD, [] { members(3); }, {[] {
         get(GUILD(), 1);
         set_memo(long_memo("OTHER"));
         put(GUILD());
       }}},
      // Record 19 starts at 3939 and crosses the first 4096-byte page.
      {"change of a record crossing a page", GUILD, [] { members(20); }, {[] {
         get(GUILD(), 19);
         fill(app::guild_record().last, sizeof app::guild_record().last, "NEWNAME");
         fill(app::guild_record().spouse, sizeof app::guild_record().spouse, "NEWSPOUSE");
         put(GUILD());
       }}},
      {"delete of a member with a memo", GUILD, [] { members(3); }, {[] {
         get(GUILD(), 1);
         erase(GUILD());
       }}},
      {"delete of the only member", GUILD, [] { add_member_with("ONLY", "ITS MEMO"); }, {[] {
         get(GUILD(), 1);
         erase(GUILD());
       }}},
      {"organization add and delete",
       ORGANZTN,
       [] {
         org("ROTARY");
         add(ORGANZTN());
       },
       {[] {
          org("LIONS");
          add(ORGANZTN());
        },
        [] {
          get(ORGANZTN(), 1);
          erase(ORGANZTN());
        }}},
      {"four changes in one run",
       GUILD,
       [] { members(3); },
       {[] { add_member_with("FOURTH", long_memo("FOUR")); },
        [] {
          get(GUILD(), 2);
          fill(app::guild_record().last, sizeof app::guild_record().last, "SECOND");
          set_memo("SHORT");
          put(GUILD());
        },
        [] {
          get(GUILD(), 3);
          erase(GUILD());
        },
        [] { add_member_with("FIFTH", "A MEMO"); }}},
      // A log limit this small checkpoints after every commit.
      {"checkpoints after each change",
       GUILD,
       [] { members(3); },
       {[] { add_member_with("FOURTH", long_memo("FOUR")); },
        [] {
          get(GUILD(), 1);
          erase(GUILD());
        }},
       1},
      // An import: batches of three adds with memos; a batch is done when it commits.
      {"an import with memos",
       GUILD,
       [] { members(2); },
       {[] {
          begin_batch(GUILD(), 3);
          for (int i = 0; i < 3; ++i) add_member_with("IMPORTED" + std::to_string(i), "MEMO");
        },
        [] {
          for (int i = 3; i < 6; ++i) add_member_with("IMPORTED" + std::to_string(i), "MEMO");
        },
        [] {
          add_member_with("IMPORTED6", long_memo("LAST"));
          end_batch(GUILD());
        }}},
  };
  return all;
}

class PowerLoss : public RecordFiles, public ::testing::WithParamInterface<Case> {
 protected:
  // Thousands of starts, each with its flushes: in memory where the machine has it.
  PowerLoss() {
    if (std::filesystem::is_directory("/dev/shm")) base_folder_ = "/dev/shm";
  }
  void SetUp() override {
    RecordFiles::SetUp();
    limit_ = WriteLog::checkpoint_size();
    WriteLog::set_checkpoint_size(16384);
  }
  void TearDown() override {
    RecordFiles::TearDown();
    WriteLog::set_checkpoint_size(limit_);
  }
  std::uint64_t limit_ = 0;

  struct Run {
    std::vector<Contents> states;   // before the run, then after each step
    std::vector<std::size_t> done;  // the events recorded when each step returned
    std::size_t events = 0;
  };

  // Prepares the files, then runs the steps under the disk.
  Run record(const Case& c, PowerLossDisk& disk) {
    Run run;
    FileDecl& decl = c.decl();
    EXPECT_EQ(create(decl), 0);
    c.prepare();
    EXPECT_EQ(error_code(), 0);
    close_all_files();
    EXPECT_EQ(open(decl), 0);
    run.states.push_back(contents_of(decl));
    const std::uint64_t limit = WriteLog::checkpoint_size();
    WriteLog::set_checkpoint_size(c.checkpoint_size);
    disk.start(dir_);
    for (const auto& step : c.steps) {
      step();
      EXPECT_EQ(error_code(), 0);
      run.done.push_back(disk.events());
      run.states.push_back(contents_of(decl));  // reads only: no event
    }
    close_all_files();
    disk.stop();
    WriteLog::set_checkpoint_size(limit);
    run.events = disk.events();
    return run;
  }

  // The image in the folder, opened as the program opens it and checked against the run.
  void check_image(const Case& c, const Run& run, const Image& image, std::size_t cut,
                   const std::string& what) {
    SCOPED_TRACE(what);
    close_all_files();
    PowerLossDisk::restore(dir_, image);
    FileDecl& decl = c.decl();
    ASSERT_EQ(open(decl), 0);
    std::size_t done = 0;
    while (done < run.done.size() && run.done[done] <= cut) ++done;
    const Contents now = contents_of(decl);
    const bool as_done = now == run.states[done];
    const bool as_next = done + 1 < run.states.size() && now == run.states[done + 1];
    EXPECT_TRUE(as_done || as_next) << done << " of " << run.done.size()
                                    << " steps done: the files hold neither that state nor "
                                       "the next one whole";
    EXPECT_EQ(check_file(decl), std::vector<std::string>{});
    if (&decl == &GUILD()) {
      add_member_with("ONEMORE", "ONE MORE MEMO");
    } else {
      org("ONEMORE");
      add(decl);
    }
    EXPECT_EQ(error_code(), 0);
    EXPECT_EQ(check_file(decl), std::vector<std::string>{});
    close_all_files();
  }

  // Every cut point of the run, with the images of each kind of loss.
  void cut_everywhere(const Case& c, const Run& run, const PowerLossDisk& disk) {
    const std::string log = c.decl().name.substr(0, c.decl().name.find('.')) + ".WAL";
    for (std::size_t cut = 0; cut <= run.events; ++cut) {
      std::vector<Loss> all = losses(cut);
      // Just before a commit's flush: each piece of what is unflushed dropped alone.
      if (disk.is_flush_of(cut, log)) {
        for (std::uint32_t i = 0; i < 48; ++i) all.push_back(Loss{Loss::kDropOne, 512, i});
      }
      for (const Loss& loss : all) {
        check_image(c, run, disk.image(cut, loss), cut,
                    std::string(c.name) + ": cut after event " + std::to_string(cut) + ", loss " +
                        std::to_string(loss.kind) + " torn at " + std::to_string(loss.tear) +
                        " seed " + std::to_string(loss.seed));
        if (HasFatalFailure()) return;
      }
    }
  }

  // The folder after a cut at `cut` that kept the log's writes and lost every other write:
  // the changes done by then are in the log alone.
  static Image with_whole_log(const PowerLossDisk& disk, std::size_t cut) {
    Image image = disk.image(cut, Loss{Loss::kKeepNone});
    image["GUILD.WAL"] = disk.image(cut, Loss{Loss::kKeepAll}).at("GUILD.WAL");
    return image;
  }

  static std::vector<Loss> losses(std::size_t cut) {
    std::vector<Loss> out{Loss{Loss::kKeepNone}, Loss{Loss::kKeepAll}};
    for (std::uint32_t i = 0; i < 3; ++i) {
      out.push_back(Loss{Loss::kRandom, 512, static_cast<std::uint32_t>(cut * 7 + i)});
      out.push_back(Loss{Loss::kRandom, 4096, static_cast<std::uint32_t>(cut * 7 + i + 100)});
    }
    return out;
  }
};

TEST_P(PowerLoss, EveryCutLeavesEveryDoneChangeWholeAndTheOneInFlightOldOrNew) {
  const Case& c = GetParam();
  PowerLossDisk disk;
  const Run run = record(c, disk);
  if (HasFailure()) return;
  ASSERT_GT(run.events, 0u);
  cut_everywhere(c, run, disk);
}

const auto kCaseName = [](const auto& param) { return "Case" + std::to_string(param.index); };
INSTANTIATE_TEST_SUITE_P(Changes, PowerLoss, ::testing::ValuesIn(cases()), kCaseName);

// A cut during the recovery itself: the start after a cut in the middle of "four changes in
// one run" (the log whole, the files as last flushed) is cut at every write and flush of its
// replay, and the start after that must find the same members.
TEST_F(PowerLoss, ACutDuringRecoveryReplaysAgain) {
  const Case& c = cases()[9];
  PowerLossDisk disk;
  Run run = record(c, disk);
  ASSERT_FALSE(HasFailure());
  // After the third step: the log holds three changes, the files none of them.
  Image cut = with_whole_log(disk, run.done[2]);
  close_all_files();
  PowerLossDisk::restore(dir_, cut);
  PowerLossDisk replay;
  replay.start(dir_);
  ASSERT_EQ(open(GUILD()), 0);
  replay.stop();
  EXPECT_EQ(contents_of(GUILD()), run.states[3]);
  close_all_files();
  ASSERT_GT(replay.events(), 0u);
  Run recovery;
  recovery.states = {run.states[3]};
  recovery.events = replay.events();
  cut_everywhere(c, recovery, replay);
}

// --check on a log left by a cut says what waits and writes nothing; the files are checked
// as the replay will leave them.
TEST_F(PowerLoss, CheckReportsALogWaitingAndWritesNothing) {
  const Case& c = cases()[9];
  PowerLossDisk disk;
  Run run = record(c, disk);
  ASSERT_FALSE(HasFailure());
  const Image cut = with_whole_log(disk, run.done[1]);
  close_all_files();
  PowerLossDisk::restore(dir_, cut);
  const std::vector<std::string> problems = check_closed_file(GUILD());
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_EQ(problems[0], path("GUILD.WAL") +
                             ": the last run did not end cleanly; 2 saved changes wait to be "
                             "written to the files (the next start does it; the files are "
                             "checked here as it will leave them)");
  for (const auto& [name, bytes] : cut) EXPECT_EQ(read_bytes(path(name)), bytes) << name;
}

// A start that may not write the files a log reaches (read-only files, a read-only copy of
// a folder) neither halts nor drops the log's changes: it opens read-only, reads the files
// as the replay will leave them, writes nothing, and leaves the log for a start that may.
TEST_F(PowerLoss, AStartThatMayNotWriteReadsTheLogThroughAndKeepsIt) {
  const Case& c = cases()[9];
  PowerLossDisk disk;
  Run run = record(c, disk);
  ASSERT_FALSE(HasFailure());
  const Image cut = with_whole_log(disk, run.done[1]);
  ASSERT_NE(contents_of(GUILD()), run.states[0]);
  close_all_files();
  namespace fs = std::filesystem;
  fs::permissions(dir_, fs::perms(0755));
  struct Mode {
    const char* name;
    std::function<fs::perms(const std::string&)> of;  // each file's mode by name
  };
  const Mode modes[] = {
      {"data, memo and key files read-only, the log writable",
       [](const std::string& n) { return fs::perms(n == "GUILD.WAL" ? 0666 : 0444); }},
      {"every file read-only", [](const std::string&) { return fs::perms(0444); }},
      {"one key file read-only",
       [](const std::string& n) { return fs::perms(n == "GUILD.K02" ? 0444 : 0666); }},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    PowerLossDisk::restore(dir_, cut);
    for (const auto& [name, bytes] : cut) fs::permissions(path(name), m.of(name));
    const int status = in_child(
        [&] {
          if (open(GUILD()) != kFileOpenedReadOnly) return 1;
          if (contents_of(GUILD()) != run.states[2]) return 2;
          if (!check_file(GUILD()).empty()) return 3;
          close_all_files();
          return 0;
        },
        true);
    EXPECT_EQ(status, 0);
    for (const auto& [name, bytes] : cut) {
      EXPECT_EQ(read_bytes(path(name)), bytes) << name;
      fs::permissions(path(name), fs::perms(0666));
    }
    // The next start that may write replays the log.
    ASSERT_EQ(open(GUILD()), 0);
    EXPECT_EQ(contents_of(GUILD()), run.states[2]);
    close_all_files();
  }
}

// A log whose committed part fails its checks is damage: the open halts naming the log, and
// does not drop the changes silently.
TEST_F(PowerLoss, ADamagedCommittedChangeHaltsNamingTheLog) {
  const Case& c = cases()[9];
  PowerLossDisk disk;
  Run run = record(c, disk);
  ASSERT_FALSE(HasFailure());
  Image cut = disk.image(run.done[2], Loss{Loss::kKeepNone});
  Bytes log = disk.image(run.done[2], Loss{Loss::kKeepAll}).at("GUILD.WAL");
  log[kLogHeaderPage + 60] ^= 0x20;  // inside the first change's first frame
  cut["GUILD.WAL"] = log;
  close_all_files();
  PowerLossDisk::restore(dir_, cut);
  try {
    open(GUILD());
    ADD_FAILURE() << "no halt";
  } catch (const Halted& h) {
    EXPECT_EQ(h.code, kInvalidDataFile);
    EXPECT_EQ(h.context, path("GUILD.WAL"));
  }
  close_all_files();
  EXPECT_EQ(read_bytes(path("GUILD.WAL")), log) << "the log was dropped";
  const std::vector<std::string> problems = check_closed_file(GUILD());
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("GUILD.WAL: damaged (change 1 fails its checks, and change 2 after "
                             "it is whole)"),
            std::string::npos)
      << problems[0];
}

}  // namespace
}  // namespace guild::files::recordtest
