// Write order under failure: the k-th write or flush of a change fails, and so does every
// one after it (a failed flush is final), with EIO or ENOSPC. The change halts; the files are
// opened again as the next start opens them (a mark left behind makes it rebuild the keys)
// and checked whole, keys included. No record that existed may be lost or overwritten, the changed
// record is either as before or as after, and later adds must not overwrite a surviving record.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "files/repair_mark.h"
#include "record_test_support.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;

int g_calls = 0;
int g_fail_from = 0;
int g_errno = EIO;
host::FileOp g_failing_op = host::FileOp::kWrite;
bool g_any_op = true;

int fail_from_kth(host::FileOp op, const std::string&) {
  if (!g_any_op && op != g_failing_op) return 0;
  ++g_calls;
  return g_calls >= g_fail_from ? g_errno : 0;
}

struct Stored {
  app::GuildRecord record;
  std::string memo;
  bool operator==(const Stored& o) const {
    return std::memcmp(&record, &o.record, sizeof record) == 0 && memo == o.memo;
  }
};

std::string memo_text() {
  return std::string(reinterpret_cast<const char*>(app::guild_memo()), app::kGuildMemoSize);
}

void set_memo(const std::string& text) {
  std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
  std::memcpy(app::guild_memo(), text.data(), std::min(text.size(), std::size_t{210}));
}

Stored current() {
  return Stored{app::guild_record(), memo_text()};
}

// A change under test: prepares the files (no faults), then makes the change.
struct Change {
  const char* name;
  std::function<void(std::map<std::uint32_t, Stored>&)> prepare;
  // The change itself: sets `target` to the record it concerns before it writes, and
  // `after` to that record's new value (absent for a delete).
  std::function<void(std::uint32_t& target, std::optional<Stored>& after)> apply;
};

void PrintTo(const Change& change, std::ostream* out) {
  *out << change.name;
}

class CrashOrder : public RecordFiles, public ::testing::WithParamInterface<Change> {
 protected:
  void add_with_memo(std::map<std::uint32_t, Stored>& model, const std::string& last,
                     const std::string& memo) {
    member(last, "ANN", "ROTARY");
    set_memo(memo);
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
    model[static_cast<std::uint32_t>(pointer(GUILD()))] = current();
  }

  // Every record of the model must read back as stored.
  void expect_records(const std::map<std::uint32_t, Stored>& model, const std::string& when) {
    for (const auto& [n, stored] : model) {
      get(GUILD(), static_cast<std::int32_t>(n));
      ASSERT_EQ(error_code(), 0) << when << ": record " << n << " lost";
      EXPECT_TRUE(current() == stored) << when << ": record " << n << " changed";
    }
  }
};

TEST_P(CrashOrder, NoRecordIsLostOrOverwritten) {
  const Change& change = GetParam();
  // Kinds of failure: any write or flush from the k-th on (an I/O error, a full disk), and
  // flushes only.
  struct Failure {
    bool any_op;
    int error;
    int code;  // the halt's code
  };
  for (const Failure failure :
       {Failure{true, EIO, 14}, Failure{true, ENOSPC, kAccessDenied}, Failure{false, EIO, 14}}) {
    const bool any_op = failure.any_op;
    g_errno = failure.error;
    bool completed = false;
    for (int k = 1; k <= 80 && !completed; ++k) {
      SCOPED_TRACE(std::string(change.name) + (any_op ? ", write or flush " : ", flush ") +
                   std::to_string(k) + (failure.error == ENOSPC ? ", disk full" : ""));
      close_all_files();
      for (const char* f : {"GUILD.DAT", "GUILD.MEM", "GUILD.K01", "GUILD.K02", "GUILD.K03",
                            "GUILD.K04", "GUILD.K05", "GUILD.K06"}) {
        std::filesystem::remove(path(f));
      }
      ASSERT_EQ(create(GUILD()), 0);
      std::map<std::uint32_t, Stored> model;
      change.prepare(model);
      if (HasFatalFailure()) return;

      g_calls = 0;
      g_fail_from = k;
      g_any_op = any_op;
      g_failing_op = host::FileOp::kSync;
      std::optional<Stored> after;
      std::uint32_t target = 0;
      bool halted = false;
      host::set_fault_hook(&fail_from_kth);
      try {
        change.apply(target, after);
      } catch (const Halted& h) {
        halted = true;
        EXPECT_EQ(h.code, failure.code) << h.context;
        if (failure.error == ENOSPC) {
          EXPECT_EQ(last_dos_extended_error(), host::kDosDiskFull) << "the halt says disk full";
        }
      }
      host::set_fault_hook(nullptr);
      completed = !halted;
      close_all_files();

      // Started again as the program starts: OPEN, and on 46 the rebuild of G_OPENFILES.
      // A change that did not finish has left the repair mark, so the keys are rebuilt.
      const int opened = open(GUILD());
      if (!completed) {
        EXPECT_EQ(opened, kKeyFileMustBeRebuilt) << "no mark after a failure";
      }
      if (opened == kKeyFileMustBeRebuilt) {
        ASSERT_EQ(build(GUILD()), 0);
      } else {
        ASSERT_EQ(opened, 0);
      }
      CheckOptions after_crash;
      after_crash.allow_leaks = true;
      // A change that completed leaves no block or record in no chain; a cut one may.
      const CheckOptions expected = completed ? CheckOptions{} : after_crash;
      const std::vector<std::string> problems = check_file(GUILD(), expected);
      ASSERT_TRUE(problems.empty()) << ::testing::PrintToString(problems);

      // Every other record as it was; the changed one before or after.
      std::map<std::uint32_t, Stored> others = model;
      std::optional<Stored> before;
      if (target != 0 && model.count(target)) {
        before = model[target];
        others.erase(target);
      }
      expect_records(others, "after the failure");
      if (target != 0) {
        get(GUILD(), static_cast<std::int32_t>(target));
        if (error_code() == 0) {
          const Stored now = current();
          EXPECT_TRUE((before && now == *before) || (after && now == *after))
              << "record " << target << " is neither the old nor the new one";
          if (completed) {
            EXPECT_TRUE(after && now == *after);
          }
          others[target] = now;
        } else {
          EXPECT_FALSE(completed && after) << "a completed change lost its record";
          EXPECT_FALSE(!after && !before) << "record " << target << " appeared from nowhere";
          EXPECT_FALSE(before && after) << "a change lost record " << target;
        }
      }
      // Adding more records reuses only free space, and the files still check clean.
      for (int i = 0; i < 4; ++i) add_with_memo(others, "LATER" + std::to_string(i), "NEW MEMO");
      expect_records(others, "after more adds");
      const std::vector<std::string> final_problems = check_file(GUILD(), expected);
      EXPECT_TRUE(final_problems.empty()) << ::testing::PrintToString(final_problems);
    }
    EXPECT_TRUE(completed) << "the change never completed within 80 calls";
  }
}

void prepare_three(std::map<std::uint32_t, Stored>& model) {
  for (const char* name : {"ADAMS", "BROWN", "CLARK"}) {
    member(name, "ANN", "ROTARY");
    set_memo(std::string("MEMO OF ") + name);
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
    model[static_cast<std::uint32_t>(pointer(GUILD()))] = current();
  }
}

// Five records of which 2 and 4 were deleted: the free chain holds 4, then 2.
void prepare_with_free_records(std::map<std::uint32_t, Stored>& model) {
  for (const char* name : {"ADAMS", "BROWN", "CLARK", "DAVIS", "EVANS"}) {
    member(name, "ANN", "LIONS");
    set_memo(std::string("A LONGER MEMO OF ") + name);
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
    model[static_cast<std::uint32_t>(pointer(GUILD()))] = current();
  }
  for (std::int32_t n : {2, 4}) {
    get(GUILD(), n);
    erase(GUILD());
    ASSERT_EQ(error_code(), 0);
    model.erase(static_cast<std::uint32_t>(n));
  }
}

void add_new(std::optional<Stored>& after) {
  member("NEWMAN", "BOB", "KIWANIS");
  set_memo("A MEMO FOR THE NEW MEMBER");
  after = current();
  add(GUILD());
}

// The record number an add will take, known before the add so that a failing add can be
// checked too.
std::uint32_t next_number() {
  const FileState& s = state_of(GUILD());
  return s.data.header.first_free != 0 ? s.data.header.first_free : s.data.header.record_count + 1;
}

const std::vector<Change> kChanges{Change{"add at the end", prepare_three,
                                          [](std::uint32_t& target, std::optional<Stored>& after) {
                                            target = next_number();
                                            add_new(after);
                                          }},
                                   Change{"add into a deleted record", prepare_with_free_records,
                                          [](std::uint32_t& target, std::optional<Stored>& after) {
                                            target = next_number();
                                            add_new(after);
                                          }},
                                   Change{"delete", prepare_three,
                                          [](std::uint32_t& target, std::optional<Stored>&) {
                                            target = 2;
                                            get(GUILD(), 2);
                                            erase(GUILD());
                                          }},
                                   Change{"delete the last live record", prepare_with_free_records,
                                          [](std::uint32_t& target, std::optional<Stored>&) {
                                            target = 5;
                                            get(GUILD(), 5);
                                            erase(GUILD());
                                          }},
                                   Change{"change of keys and memo", prepare_three,
                                          [](std::uint32_t& target, std::optional<Stored>& after) {
                                            target = 2;
                                            get(GUILD(), 2);
                                            member("BROWNING", "ANN", "LIONS");
                                            set_memo("A CHANGED MEMO");
                                            after = current();
                                            put(GUILD());
                                          }},
                                   Change{"memo emptied", prepare_three,
                                          [](std::uint32_t& target, std::optional<Stored>& after) {
                                            target = 3;
                                            get(GUILD(), 3);
                                            set_memo("");
                                            after = current();
                                            put(GUILD());
                                          }},
                                   Change{"delete the only live record",
                                          [](std::map<std::uint32_t, Stored>& model) {
                                            member("ADAMS", "ANN", "ROTARY");
                                            set_memo("MEMO OF ADAMS");
                                            add(GUILD());
                                            ASSERT_EQ(error_code(), 0);
                                            model[static_cast<std::uint32_t>(pointer(GUILD()))] =
                                                current();
                                          },
                                          [](std::uint32_t& target, std::optional<Stored>&) {
                                            target = 1;
                                            get(GUILD(), 1);
                                            erase(GUILD());
                                          }},
                                   Change{"delete the first live record", prepare_with_free_records,
                                          [](std::uint32_t& target, std::optional<Stored>&) {
                                            target = 1;
                                            get(GUILD(), 1);
                                            erase(GUILD());
                                          }}};

const auto kCaseName = [](const auto& param) { return "Case" + std::to_string(param.index); };

INSTANTIATE_TEST_SUITE_P(Changes, CrashOrder, ::testing::ValuesIn(kChanges), kCaseName);

// A power cut in the flush of a change: the disk may keep any of the writes made since the
// data file's last flush, in any order. Each change writes the header and one record; every
// mix of the old and new header with the old, new or zero-filled record is put on disk, with
// the memo file as it was at that flush and the repair mark the run left, and the program
// is started again as it starts (OPEN, and the rebuild on 46).
std::string g_data_path;
int g_data_flushes = 0;
Bytes g_data_at_flush;
Bytes g_memo_at_flush;
bool g_mark_at_flush = false;

int keep_bytes_at_data_flush(host::FileOp op, const std::string& path) {
  if (op == host::FileOp::kSync && path == g_data_path) {
    ++g_data_flushes;
    g_mark_at_flush = repair_mark_exists(g_data_path);
    g_data_at_flush = read_bytes(g_data_path);
    g_memo_at_flush = read_bytes(g_data_path.substr(0, g_data_path.size() - 4) + ".MEM");
  }
  return 0;
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class PowerCut : public CrashOrder {};

TEST_P(PowerCut, EveryMixOfTheLastFlushStartsWithEveryMemberWhole) {
  const Change& change = GetParam();
  ASSERT_EQ(create(GUILD()), 0);
  std::map<std::uint32_t, Stored> model;
  change.prepare(model);
  if (HasFatalFailure()) return;
  close_all_files();
  ASSERT_EQ(open(GUILD()), 0);
  g_data_path = state_of(GUILD()).data.file.path();
  const Bytes before = read_bytes(g_data_path);

  g_data_flushes = 0;
  host::set_fault_hook(&keep_bytes_at_data_flush);
  std::optional<Stored> after;
  std::uint32_t target = 0;
  change.apply(target, after);
  host::set_fault_hook(nullptr);
  ASSERT_EQ(error_code(), 0);
  ASSERT_EQ(g_data_flushes, 1) << "a change flushes its data file once";
  // What a cut leaves: the mark is on disk at the flush, put back below with the files.
  ASSERT_TRUE(g_mark_at_flush) << "no repair mark while the change was flushed";
  close_all_files();
  const Bytes now = g_data_at_flush;

  // The change wrote the header and one record, nothing else.
  const std::size_t offset = le32(now, 21), length = le16(now, 19);
  std::size_t first = std::string::npos, last = 0;
  for (std::size_t i = kHeaderSize; i < now.size(); ++i) {
    if (i >= before.size() || before[i] != now[i]) {
      if (first == std::string::npos) first = i;
      last = i;
    }
  }
  ASSERT_NE(first, std::string::npos);
  ASSERT_GE(first, offset);
  const std::size_t record_start = offset + (first - offset) / length * length;
  ASSERT_LT(last, record_start + length) << "more than one record written";
  const bool appended = now.size() > before.size();

  enum class Part { kOld, kNew, kZeros };
  for (const Part header : {Part::kOld, Part::kNew}) {
    for (const Part record : {Part::kOld, Part::kNew, Part::kZeros}) {
      if (record == Part::kZeros && !appended) continue;
      SCOPED_TRACE(std::string(change.name) + ": header " + (header == Part::kNew ? "new" : "old") +
                   ", record " +
                   (record == Part::kNew   ? "new"
                    : record == Part::kOld ? "old"
                                           : "zeros"));
      Bytes disk = record == Part::kOld ? before : now;
      if (record == Part::kZeros) {
        std::fill(disk.begin() + static_cast<std::ptrdiff_t>(record_start),
                  disk.begin() + static_cast<std::ptrdiff_t>(record_start + length), 0);
      }
      const Bytes& header_from = header == Part::kNew ? now : before;
      std::copy(header_from.begin(), header_from.begin() + kHeaderSize, disk.begin());
      write_bytes(g_data_path, disk);
      write_bytes(path("GUILD.MEM"), g_memo_at_flush);
      ASSERT_EQ(leave_repair_mark(g_data_path), 0);

      ASSERT_EQ(open(GUILD()), kKeyFileMustBeRebuilt);
      ASSERT_EQ(build(GUILD()), 0);
      EXPECT_FALSE(repair_mark_exists(g_data_path));
      // Sound, with no record or memo block lost to a chain.
      EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{});
      std::map<std::uint32_t, Stored> others = model;
      std::optional<Stored> old_one;
      if (model.count(target) != 0) {
        old_one = model[target];
        others.erase(target);
      }
      expect_records(others, "after the power cut");
      get(GUILD(), static_cast<std::int32_t>(target));
      if (error_code() == 0) {
        const Stored found = current();
        EXPECT_TRUE((old_one && found == *old_one) || (after && found == *after))
            << "record " << target << " is neither the old nor the new one";
        others[target] = found;
      } else {
        EXPECT_FALSE(old_one && after) << "a change lost record " << target;
      }
      for (int i = 0; i < 4; ++i) add_with_memo(others, "LATER" + std::to_string(i), "NEW MEMO");
      expect_records(others, "after more adds");
      EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{});
      close_all_files();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCut, ::testing::ValuesIn(kChanges), kCaseName);

// The memo blocks of a deleted member are given back after its record is gone, in a flush of
// their own. A power cut in that flush may keep the memo header's new free head without the
// block's new link, or the reverse: the next start links every block outside the members'
// memos again, so none is lost and none is handed out twice.
Bytes g_memo_at_its_flush;
int keep_memo_at_its_flush(host::FileOp op, const std::string& path) {
  if (op == host::FileOp::kSync && path.size() > 4 && path.substr(path.size() - 4) == ".MEM") {
    g_memo_at_its_flush = read_bytes(path);
  }
  return keep_bytes_at_data_flush(op, path);
}

TEST_F(PowerCut, EveryMixOfAMemoGivenBackStartsWithEveryMemoWhole) {
  ASSERT_EQ(create(GUILD()), 0);
  std::map<std::uint32_t, Stored> model;
  prepare_with_free_records(model);  // two memo blocks already free
  close_all_files();
  ASSERT_EQ(open(GUILD()), 0);
  g_data_path = state_of(GUILD()).data.file.path();
  host::set_fault_hook(&keep_memo_at_its_flush);
  get(GUILD(), 3);
  erase(GUILD());
  host::set_fault_hook(nullptr);
  ASSERT_EQ(error_code(), 0);
  ASSERT_TRUE(g_mark_at_flush) << "no repair mark while the delete was flushed";
  model.erase(3);
  close_all_files();
  const Bytes data = read_bytes(g_data_path);
  const Bytes before = g_memo_at_flush;  // as the data file's flush found it
  const Bytes after = g_memo_at_its_flush;
  ASSERT_EQ(before.size(), after.size());
  // The regions the memo's flush wrote: its header and each block it changed.
  std::vector<std::pair<std::size_t, std::size_t>> regions{{0, 6}};
  for (std::size_t at = 6; at < after.size(); at += 256) {
    if (!std::equal(before.begin() + at, before.begin() + at + 256, after.begin() + at)) {
      regions.emplace_back(at, at + 256);
    }
  }
  ASSERT_GE(regions.size(), 2u);
  ASSERT_NE(before, after);
  for (unsigned kept = 0; kept < (1u << regions.size()); ++kept) {
    SCOPED_TRACE("regions kept: " + std::to_string(kept));
    Bytes memo = before;
    for (std::size_t r = 0; r < regions.size(); ++r) {
      if ((kept & (1u << r)) == 0) continue;
      std::copy(after.begin() + regions[r].first, after.begin() + regions[r].second,
                memo.begin() + regions[r].first);
    }
    write_bytes(g_data_path, data);
    write_bytes(path("GUILD.MEM"), memo);
    ASSERT_EQ(leave_repair_mark(g_data_path), 0);
    ASSERT_EQ(open(GUILD()), kKeyFileMustBeRebuilt);
    ASSERT_EQ(build(GUILD()), 0);
    EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{});
    std::map<std::uint32_t, Stored> others = model;
    expect_records(others, "after the power cut");
    for (int i = 0; i < 4; ++i) add_with_memo(others, "LATER" + std::to_string(i), "NEW MEMO");
    expect_records(others, "after more adds");
    EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{});
    close_all_files();
  }
}

// An import's adds are flushed only at its end, so a power cut may leave any of their
// records as zeros: one inside the file is deleted, one at the end is not counted.
TEST_F(CrashOrder, RecordsOfZerosLeftByACutImportAreNotMembers) {
  ASSERT_EQ(create(GUILD()), 0);
  std::map<std::uint32_t, Stored> model;
  for (const char* name : {"ADAMS", "BROWN", "CLARK", "DAVIS", "EVANS"}) {
    add_with_memo(model, name, std::string("MEMO OF ") + name);
  }
  const std::string data = state_of(GUILD()).data.file.path();
  const std::size_t offset = state_of(GUILD()).data.header.data_offset;
  const std::size_t length = state_of(GUILD()).data.header.record_length;
  close_all_files();
  Bytes disk = read_bytes(data);
  for (const std::size_t n : {3u, 5u}) {
    std::fill_n(disk.begin() + static_cast<std::ptrdiff_t>(offset + (n - 1) * length), length, 0);
    model.erase(static_cast<std::uint32_t>(n));
  }
  write_bytes(data, disk);
  ASSERT_EQ(leave_repair_mark(data), 0);

  const std::vector<std::string> problems = check_closed_file(GUILD());
  const auto says = [&problems](const std::string& text) {
    return std::any_of(problems.begin(), problems.end(), [&text](const std::string& p) {
      return p.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(says("GUILD.DAT: the header counts 5 records, the file holds 4"))
      << ::testing::PrintToString(problems);
  EXPECT_TRUE(says("GUILD.DAT: 1 record is all zeros (never written), to be deleted"))
      << ::testing::PrintToString(problems);

  ASSERT_EQ(open(GUILD()), kKeyFileMustBeRebuilt);
  ASSERT_EQ(build(GUILD()), 0);
  EXPECT_EQ(state_of(GUILD()).data.header.record_count, 4u);
  EXPECT_EQ(state_of(GUILD()).data.header.deleted_count, 1u);
  // Sound: the memos of the two lost records are free again.
  EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{});
  expect_records(model, "after the start");
  for (int i = 0; i < 4; ++i) add_with_memo(model, "LATER" + std::to_string(i), "NEW MEMO");
  expect_records(model, "after more adds");
  EXPECT_EQ(check_file(GUILD()), std::vector<std::string>{});
}

// --check after such a cut says what the next start mends, and changes nothing.
TEST_F(CrashOrder, CheckNamesAHeaderAheadOfItsRecordAndLeavesIt) {
  std::map<std::uint32_t, Stored> model;
  ASSERT_EQ(create(GUILD()), 0);
  prepare_three(model);
  close_all_files();
  ASSERT_EQ(open(GUILD()), 0);
  const std::string data = state_of(GUILD()).data.file.path();
  const Bytes before = read_bytes(data);
  std::optional<Stored> after;
  add_new(after);
  ASSERT_EQ(error_code(), 0);
  close_all_files();
  // The new header reached the disk, the record did not.
  Bytes disk = before;
  const Bytes now = read_bytes(data);
  std::copy(now.begin(), now.begin() + kHeaderSize, disk.begin());
  write_bytes(data, disk);
  ASSERT_EQ(leave_repair_mark(data), 0);

  const Bytes memo = read_bytes(path("GUILD.MEM"));
  const std::vector<std::string> problems = check_closed_file(GUILD());
  EXPECT_EQ(read_bytes(data), disk) << "the check wrote";
  EXPECT_EQ(read_bytes(path("GUILD.MEM")), memo) << "the check wrote";
  const std::string suffix =
      " (the last change was cut short; the next start or guild --rebuild puts this right)";
  ASSERT_EQ(problems.size(), 4u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("GUILD.FIX: the last run did not end cleanly"), std::string::npos);
  EXPECT_EQ(problems[1], data + ": the header counts 4 records, the file holds 3" + suffix);
  EXPECT_EQ(problems[2],
            data + ": the first and last live records are 1 and 3, not 1 and 4" + suffix);
  // The new member's memo went to disk before its record: its block is in no chain.
  EXPECT_EQ(problems[3], path("GUILD.MEM") +
                             ": 1 block is in no member's memo, 0 of them on a whole free "
                             "chain" +
                             suffix);

  // Without the mark the same file is damage, as ever.
  ASSERT_EQ(remove_repair_mark(data), 0);
  EXPECT_THROW(open(GUILD()), Halted);
}

}  // namespace
}  // namespace guild::files::recordtest
