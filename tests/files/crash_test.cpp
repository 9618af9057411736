// Failures: the k-th write or flush of a change fails, and so does every one after it (a
// failed flush is final), with EIO or ENOSPC. The change halts; the files are opened again as
// the next start opens them (replaying what the log holds) and checked whole, keys included,
// with nothing leaked. No record that existed may be lost or overwritten, the changed record
// is either as before or as after, and later adds must not overwrite a surviving record.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/data_file.h"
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

      // Started again as the program starts: OPEN replays the log, and no key is rebuilt.
      ASSERT_EQ(open(GUILD()), 0);
      const CheckOptions expected;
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

}  // namespace
}  // namespace guild::files::recordtest
