// Two operators on one shared folder, in one process, scripted step by step: the saves a
// change by the other refuses, the adds and duplicates decided under the write lock, holds,
// a reading position kept across the other's change, the poll, the change stamp, the log's
// first in and last out, and a checkpoint.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/lock_wait.h"
#include "files/shared_op.h"
#include "shared_test_support.h"

namespace guild::files::sharedtest {
namespace {

using app::GUILD;
using app::ORGANZTN;

class Protocol : public SharedFolder {
 protected:
  void SetUp() override {
    SharedFolder::SetUp();
    make_folder({"ADAMS", "BAKER", "CLARK", "DAVIS"});
    ASSERT_EQ(open(GUILD()), 0);
    ASSERT_EQ(open(other().decl), 0);
    ASSERT_TRUE(shared_open(GUILD()));
    ASSERT_TRUE(shared_open(other().decl));
  }
  void TearDown() override {
    release_hold(other().decl);
    close_all_files();
    SharedFolder::TearDown();
  }
  Operator& other() { return other_guild(); }
  // Record n's last name and memo as the files hold them now (read by a third description).
  std::string stored_last(std::uint32_t n) {
    FileState& s = state_of(GUILD());
    const SharedOp op(s, OpKind::kRead);
    const RecordImage image = image_on_disk(s, n);
    return clipped(image.record.data(), 20) + ((image.status & kStatusDeleted) ? " (deleted)" : "");
  }
};

// One operator reads record 2 (BAKER), the other changes it, deletes it, or adds into its
// freed slot; then the first saves or deletes.
TEST_F(Protocol, SavesAndDeletesComparedWithWhatTheyRead) {
  struct Case {
    const char* what;
    std::function<void(Operator&)> meanwhile;
    bool delete_instead;  // the first one deletes instead of saving
    int expected;
    const char* stored_after;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Operator&) {}, false, 0, "MINE"},
      {"another record changed",
       [](Operator& o) {
         get(o.decl, 3);
         o.set_last("CARTER");
         put(o.decl);
       },
       false, 0, "MINE"},
      {"a key field changed",
       [](Operator& o) {
         get(o.decl, 2);
         o.set_last("BARKER");
         put(o.decl);
       },
       false, kChangedByOther, "BARKER"},
      {"the memo changed",
       [](Operator& o) {
         get(o.decl, 2);
         o.set_memo("NEW NOTE");
         put(o.decl);
       },
       false, kChangedByOther, "BAKER"},
      {"deleted",
       [](Operator& o) {
         get(o.decl, 2);
         erase(o.decl);
       },
       false, kDeletedByOther, "BAKER (deleted)"},
      {"deleted, and the slot taken by an add",
       [](Operator& o) {
         get(o.decl, 2);
         erase(o.decl);
         app::GuildRecord& r = o.guild();
         std::memset(&r, ' ', sizeof r);
         std::memset(r.homephon, 0, 17);  // the numbers after the texts, zero
         o.set_last("EVANS");
         add(o.decl);
       },
       false, kDeletedByOther, "EVANS"},
      {"delete after a change",
       [](Operator& o) {
         get(o.decl, 2);
         o.set_last("BARKER");
         put(o.decl);
       },
       true, kChangedByOther, "BARKER"},
      {"delete after a delete",
       [](Operator& o) {
         get(o.decl, 2);
         erase(o.decl);
       },
       true, kDeletedByOther, "BAKER (deleted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    get(GUILD(), 2);
    ASSERT_EQ(error_code(), 0);
    ASSERT_EQ(member_last(), "BAKER");
    c.meanwhile(other());
    ASSERT_EQ(error_code(), 0);
    if (c.delete_instead) {
      erase(GUILD());
    } else {
      fill(app::guild_record().last, 20, "MINE");
      put(GUILD());
    }
    EXPECT_EQ(error_code(), c.expected);
    const char* text = c.expected == kChangedByOther   ? "RECORD WAS CHANGED BY ANOTHER OPERATOR"
                       : c.expected == kDeletedByOther ? "RECORD WAS DELETED BY ANOTHER OPERATOR"
                                                       : "";
    EXPECT_EQ(error_text(), text);
    EXPECT_EQ(stored_last(2),
              c.delete_instead && c.expected == 0 ? "BAKER (deleted)" : c.stored_after);
    if (c.expected == kChangedByOther) {
      // Their version, for the window that shows it; the buffer still holds what was typed.
      const RecordImage theirs_now = theirs(GUILD());
      EXPECT_EQ(clipped(theirs_now.record.data(), 20), c.stored_after);
      EXPECT_EQ(theirs_now.number, 2u);
      if (!c.delete_instead) {
        EXPECT_EQ(member_last(), "MINE");
        // Taking their version as the image: the next save goes through.
        set_image(GUILD(), theirs_now);
        put(GUILD());
        EXPECT_EQ(error_code(), 0);
        EXPECT_EQ(stored_last(2), "MINE");
      }
    }
    expect_sound_alone();
  }
}

TEST_F(Protocol, AddsDecideRecordNumbersAndDuplicatesUnderTheWriteLock) {
  // Neither has read since the other's add: each still holds the header of the opening.
  member("EVANS");
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  const std::int32_t first = pointer(GUILD());
  other().set_last("FOSTER");
  add(other().decl);
  ASSERT_EQ(error_code(), 0);
  const std::int32_t second = pointer(other().decl);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(stored_last(5), "EVANS");
  EXPECT_EQ(stored_last(6), "FOSTER");

  // Organization names allow no duplicates: the second add of one name gets 40.
  ASSERT_EQ(open(ORGANZTN()), 0);
  ASSERT_EQ(open(other_organztn().decl), 0);
  org("CHESS CLUB");
  add(ORGANZTN());
  ASSERT_EQ(error_code(), 0);
  other_organztn().set_org("chess club");
  add(other_organztn().decl);
  EXPECT_EQ(error_code(), kDuplicateKey);
  other_organztn().set_org("GO CLUB");
  add(other_organztn().decl);
  EXPECT_EQ(error_code(), 0);
  expect_sound_alone();
  EXPECT_EQ(state_of(ORGANZTN()).data.live_count(), 2u);
}

TEST_F(Protocol, HoldRefusedWhileTheOtherHoldsIt) {
  EXPECT_EQ(hold_record(GUILD(), 3), 0);
  EXPECT_EQ(held_record(GUILD()), 3u);
  EXPECT_EQ(hold_record(other().decl, 3), kRecordHeld);
  EXPECT_EQ(error_code(), kRecordHeld);
  EXPECT_EQ(hold_record(other().decl, 4), 0);
  // A new hold lets the last one go.
  EXPECT_EQ(hold_record(GUILD(), 2), 0);
  EXPECT_EQ(hold_record(other().decl, 3), 0);
  release_hold(other().decl);
  EXPECT_EQ(held_record(other().decl), 0u);
  EXPECT_EQ(hold_record(GUILD(), 3), 0);
}

TEST_F(Protocol, ReadingInKeyOrderCarriesOnAcrossTheOthersChange) {
  set(key_of(GUILD(), 1));
  next(GUILD());
  ASSERT_EQ(member_last(), "ADAMS");
  // BAKER becomes ZIMMER, and a new member comes between ADAMS and CLARK.
  get(other().decl, 2);
  other().set_last("ZIMMER");
  put(other().decl);
  other().set_last("BROWN");
  add(other().decl);
  std::vector<std::string> read;
  for (next(GUILD()); error_code() == 0; next(GUILD())) read.push_back(member_last());
  EXPECT_EQ(read, (std::vector<std::string>{"BROWN", "CLARK", "DAVIS", "ZIMMER"}));
}

TEST_F(Protocol, PollSeesOnlyTheOthersChanges) {
  EXPECT_FALSE(changed_by_others(GUILD()));
  get(other().decl, 1);
  other().set_last("ABBOTT");
  put(other().decl);
  EXPECT_TRUE(changed_by_others(GUILD()));
  EXPECT_FALSE(changed_by_others(GUILD()));
  EXPECT_FALSE(changed_by_others(other().decl));
  // A change seen by an operation counts at the next poll too.
  get(other().decl, 4);
  erase(other().decl);
  get(GUILD(), 1);
  EXPECT_EQ(member_last(), "ABBOTT");
  EXPECT_FALSE(record_live(GUILD(), 4));
  EXPECT_TRUE(record_live(GUILD(), 3));
  EXPECT_TRUE(changed_by_others(GUILD()));
}

TEST_F(Protocol, DeleteRingNamesTheSlotThatDeleted) {
  get(GUILD(), 3);
  const RecordImage mine = image_of_current(GUILD());
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(deleted_by_slot(GUILD(), 3, mine), -1);
  set_operator_slot(5);
  get(other().decl, 3);
  erase(other().decl);
  set_operator_slot(-1);
  EXPECT_EQ(deleted_by_slot(GUILD(), 3, mine), 5);
  EXPECT_EQ(deleted_by_slot(GUILD(), 2, mine), -1);
  // An image read after the delete learns nothing from it.
  get(GUILD(), 1);
  EXPECT_EQ(deleted_by_slot(GUILD(), 3, image_of_current(GUILD())), -1);
}

TEST_F(Protocol, ChangeStampStrictlyIncreasesAcrossOperatorsMidnightAndAClockSetBack) {
  host::set_fixed_clock(host::LocalTime{1991, 5, 17, 23, 59, 59, 99});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stamps;
  for (int i = 0; i < 4; ++i) {
    FileDecl& who = i % 2 == 0 ? other().decl : GUILD();
    get(who, 1);
    fill(who.record, 20, i % 2 == 0 ? "AA" : "AB");
    put(who);
    ASSERT_EQ(error_code(), 0);
    const Header& h = state_of(who).data.header;
    stamps.emplace_back(h.change_date, h.change_time);
    if (i == 1) host::set_fixed_clock(host::LocalTime{1991, 5, 17, 8, 0, 0, 0});
  }
  get(GUILD(), 1);
  fill(app::guild_record().last, 20, "AC");
  put(GUILD());
  const Header& mine = state_of(GUILD()).data.header;
  stamps.emplace_back(mine.change_date, mine.change_time);
  const std::uint32_t day = stamps[0].first;
  EXPECT_EQ(stamps[0].second, 8640000u);  // 23:59:59.99
  EXPECT_EQ(stamps[1], std::make_pair(day + 1, 1u));
  EXPECT_EQ(stamps[2], std::make_pair(day + 1, 2u));
  EXPECT_EQ(stamps[3], std::make_pair(day + 1, 3u));
  EXPECT_EQ(stamps[4], std::make_pair(day + 1, 4u));
}

TEST_F(Protocol, LastOutRemovesTheLogAndFirstInMakesIt) {
  EXPECT_TRUE(file_there("GUILD.WAL"));
  member("EVANS");
  add(GUILD());
  ASSERT_EQ(close(GUILD()), 0);
  EXPECT_TRUE(file_there("GUILD.WAL"));  // the other one is still in
  ASSERT_EQ(close(other().decl), 0);
  EXPECT_FALSE(file_there("GUILD.WAL"));
  ASSERT_EQ(open(other().decl), 0);
  get(other().decl, 5);
  EXPECT_EQ(other().last(), "EVANS");
}

TEST_F(Protocol, CheckpointsUnderSharingKeepEveryChange) {
  const std::uint64_t old_size = WriteLog::checkpoint_size();
  WriteLog::set_checkpoint_size(16384);
  for (int i = 0; i < 60; ++i) {
    Operator* who = i % 2 == 0 ? &other() : nullptr;
    const std::string name = "M" + std::to_string(100 + i);
    if (who != nullptr) {
      who->set_last(name);
      add(who->decl);
    } else {
      member(name);
      add(GUILD());
    }
    ASSERT_EQ(error_code(), 0) << name;
  }
  EXPECT_LT(state_of(GUILD()).log.used_bytes() + state_of(other().decl).log.used_bytes(),
            2 * 16384u);
  WriteLog::set_checkpoint_size(old_size);
  expect_sound_alone();
  EXPECT_EQ(state_of(GUILD()).data.live_count(), 64u);
}

}  // namespace
}  // namespace guild::files::sharedtest

namespace guild::files::sharedtest {
namespace {

class SharedBeside : public SharedFolder {
 protected:
  void SetUp() override {
    SharedFolder::SetUp();
    make_folder({"ADAMS", "BAKER"});
  }
  void TearDown() override {
    close_all_files();
    SharedFolder::TearDown();
  }
};

TEST_F(SharedBeside, AnExclusiveProgramAndSharedOnesExcludeEachOther) {
  // An exclusive program (one without the operator list) beside a shared run gets the
  // files for reading only, as beside any program that denies writing; it cannot write.
  ASSERT_EQ(open(GUILD()), 0);
  std::remove(path(kOperatorListName).c_str());
  EXPECT_EQ(open(other_guild().decl), kFileOpenedReadOnly);
  ASSERT_EQ(close(other_guild().decl), 0);
  ASSERT_EQ(close(GUILD()), 0);
  // The other way round: a shared opening beside an exclusive writer is refused.
  ASSERT_EQ(open(GUILD()), 0);
  EXPECT_FALSE(shared_open(GUILD()));
  make_operator_list();
  EXPECT_EQ(open(other_guild().decl), kFileLocked);
  EXPECT_FALSE(shared_open(other_guild().decl));
}

TEST_F(SharedBeside, AnImportsBatchesEachHoldTheWriteLockUntilTheirCommit) {
  ASSERT_EQ(open(GUILD()), 0);
  ASSERT_EQ(open(other_guild().decl), 0);
  begin_batch(GUILD(), kAddsPerBatch);
  const std::size_t rows = kSharedAddsPerBatch + kSharedAddsPerBatch / 2;
  for (std::size_t i = 0; i < rows; ++i) {
    member("IMPORTED" + std::to_string(i));
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
    // Between two batches nobody is kept waiting.
    EXPECT_EQ(state_of(GUILD()).shared.locked, i + 1 != kSharedAddsPerBatch) << i;
  }
  end_batch(GUILD());
  EXPECT_FALSE(state_of(GUILD()).shared.locked);
  EXPECT_EQ(batch_committed(GUILD()), rows);
  EXPECT_TRUE(record_live(other_guild().decl, static_cast<std::uint32_t>(rows + 2)));
  EXPECT_EQ(state_of(other_guild().decl).data.live_count(), rows + 2);
  expect_sound_alone();
}

TEST_F(SharedBeside, BuildNeedsTheTableAlone) {
  ASSERT_EQ(open(GUILD()), 0);
  ASSERT_EQ(open(other_guild().decl), 0);
  EXPECT_THROW(
      {
        try {
          build(GUILD());
        } catch (const Halted& h) {
          EXPECT_EQ(h.code, 63);
          throw;
        }
      },
      Halted);
  ASSERT_EQ(close(other_guild().decl), 0);
  EXPECT_EQ(build(GUILD()), 0);
  // Built alone, shared again: another operator opens the new key files.
  ASSERT_EQ(open(other_guild().decl), 0);
  other_guild().set_last("BAKER");
  get(other_guild().decl, key_of(other_guild().decl, 1));
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(pointer(other_guild().decl), 2);
}

}  // namespace
}  // namespace guild::files::sharedtest

namespace guild::files::sharedtest {
namespace {

// At the checkpoint's long flush of the data file, is the update byte free for readers?
std::vector<bool> g_free_at_flush;
host::File* g_probe = nullptr;

void probe_at_flush(const host::FileEvent& e) {
  if (e.kind != host::FileEvent::kSync || e.path.size() < 9 ||
      e.path.compare(e.path.size() - 9, 9, "GUILD.DAT") != 0) {
    return;
  }
  g_free_at_flush.push_back(g_probe->test(kUpdateByte, 1, false) == 0);
}

TEST_F(Protocol, ReadersDoNotWaitForTheCheckpointsLongFlush) {
  const std::uint64_t old_size = WriteLog::checkpoint_size();
  WriteLog::set_checkpoint_size(8192);
  g_free_at_flush.clear();
  g_probe = &state_of(other().decl).data.file.host();
  host::set_file_observer(&probe_at_flush);
  for (int i = 0; i < 12; ++i) {
    member("N" + std::to_string(i));
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
  }
  host::set_file_observer(nullptr);
  WriteLog::set_checkpoint_size(old_size);
  // Each checkpoint flushes the data file twice: first with the lock free, then under it.
  ASSERT_GE(g_free_at_flush.size(), 2u);
  ASSERT_EQ(g_free_at_flush.size() % 2, 0u);
  for (std::size_t i = 0; i < g_free_at_flush.size(); i += 2) {
    EXPECT_TRUE(g_free_at_flush[i]) << i;
    EXPECT_FALSE(g_free_at_flush[i + 1]) << i;
  }
  EXPECT_LT(state_of(GUILD()).log.used_bytes(), 8192u);
  expect_sound_alone();
}

}  // namespace
}  // namespace guild::files::sharedtest

namespace guild::files::sharedtest {
namespace {

// An operator stuck inside an operation (a process stopped there) keeps the others waiting,
// never stuck: a job gives up after its time, and a request to stop ends the wait, each with
// a halt naming the data file; the wait is announced once.
TEST_F(Protocol, AWaitForAnOperatorStuckInAnOperationEndsWhenAJobSaysSo) {
  host::File stuck;
  ASSERT_EQ(stuck.open(path("GUILD.DAT"), host::Access::kReadWrite, host::Share::kShared), 0);
  ASSERT_EQ(stuck.lock(kUpdateByte, 1, true, false), 0);
  static int announced = 0;
  struct Case {
    const char* what;
    LockWait wait;
    int code;
  };
  const Case cases[] = {
      {"a job's time is up", LockWait{1, [](const std::string&, int) { ++announced; }, nullptr},
       kFileLocked},
      {"a job asked to stop",
       LockWait{-1, [](const std::string&, int) { ++announced; }, [] { return true; }},
       kUserAbortedByBreak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    announced = 0;
    set_lock_wait(c.wait);
    try {
      get(GUILD(), 1);
      ADD_FAILURE() << "no halt";
    } catch (const Halted& h) {
      EXPECT_EQ(h.code, c.code);
      EXPECT_EQ(h.context, path("GUILD.DAT"));
    }
    EXPECT_EQ(announced, 1);
  }
  set_lock_wait(LockWait{});
  ASSERT_EQ(stuck.unlock(kUpdateByte, 1), 0);
  get(GUILD(), 1);
  EXPECT_EQ(error_code(), 0);
}

}  // namespace
}  // namespace guild::files::sharedtest

namespace guild::files::sharedtest {
namespace {

std::vector<std::string>* g_locked = nullptr;
int note_lock(host::FileOp op, const std::string& path) {
  if (op == host::FileOp::kLock && g_locked != nullptr) {
    g_locked->push_back(path.substr(path.rfind('/') + 1));
  }
  return 0;
}

// Off a local disk the update lock keeps only the data file's cache current: a read takes
// and lets go a lock on the log and on its marks file and, when the header says another
// operator changed the table, on the memo and every key file; a write holds them all until
// its change is written. On a local disk none of them is touched.
TEST_F(Protocol, OffALocalDiskTheOtherFilesFollowLocksOfTheirOwn) {
  const std::vector<std::string> all = {"GUILD.WAL", "GUILD.WAM", "GUILD.MEM",
                                        "GUILD.K01", "GUILD.K02", "GUILD.K03",
                                        "GUILD.K04", "GUILD.K05", "GUILD.K06"};
  auto twice = [](const std::vector<std::string>& names) {  // taken, then let go
    std::map<std::string, int> out;
    for (const std::string& n : names) out[n] = 2;
    return out;
  };
  struct Case {
    const char* what;
    bool remote;
    std::function<void()> op;
    std::map<std::string, int> locks;  // of the files other than the data file
  };
  const Case cases[] = {
      {"a read, nothing changed", true, [] { get(GUILD(), 1); }, twice({"GUILD.WAL", "GUILD.WAM"})},
      {"a read after the other's change", true,
       [this] {
         get(other().decl, 3);
         other().set_last("CLARKE");
         put(other().decl);
         ASSERT_EQ(error_code(), 0);
         g_locked->clear();
         get(GUILD(), 1);
       },
       twice(all)},
      {"a write", true,
       [] {
         get(GUILD(), 2);
         fill(app::guild_record().last, 20, "BAKERS");
         g_locked->clear();
         put(GUILD());
       },
       twice(all)},
      {"a write on a local disk",
       false,
       [] {
         get(GUILD(), 2);
         fill(app::guild_record().last, 20, "BAKER");
         put(GUILD());
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    get(GUILD(), 1);  // nothing new left to see
    state_of(GUILD()).shared.remote = c.remote;
    std::vector<std::string> locked;
    g_locked = &locked;
    host::set_fault_hook(&note_lock);
    c.op();
    host::set_fault_hook(nullptr);
    g_locked = nullptr;
    state_of(GUILD()).shared.remote = false;
    EXPECT_EQ(error_code(), 0);
    std::map<std::string, int> seen;
    for (const std::string& n : locked) {
      if (n != "GUILD.DAT") ++seen[n];
    }
    EXPECT_EQ(seen, c.locks);
  }
}

// Marks of another generation stand for one just begun. Damaged marks (zeros) beside two
// changes of this generation are refused naming the marks file: read as a new generation,
// the first change would be written again over the second.
TEST_F(Protocol, DamagedMarksBesideChangesOfThisGenerationHaltNamingThem) {
  for (const char* last : {"BARKER", "BAKERS"}) {
    get(GUILD(), 2);
    fill(app::guild_record().last, 20, last);
    put(GUILD());
    ASSERT_EQ(error_code(), 0);
  }
  const Bytes marks = read_bytes(path("GUILD.WAM"));
  auto put_marks = [this](const Bytes& bytes) {
    std::fstream f(path("GUILD.WAM"), std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  };
  put_marks(Bytes(48, 0));
  try {
    get(other().decl, 3);  // a reader too finds the change to finish, and goes to write it
    other().set_last("CARTER");
    put(other().decl);
    ADD_FAILURE() << "no halt";
  } catch (const Halted& h) {
    EXPECT_EQ(h.code, kInvalidDataFile);
    EXPECT_NE(h.context.find("GUILD.WAM"), std::string::npos) << h.context;
  }
  // The test's own damage undone, the two leave; the next start replays nothing amiss.
  put_marks(marks);
  expect_sound_alone();
  if (HasFatalFailure()) return;
  // Nothing was written again over the second change.
  get(GUILD(), 2);
  EXPECT_EQ(member_last(), "BAKERS");
}

}  // namespace
}  // namespace guild::files::sharedtest
