// Operators in processes of their own: a writer killed between its commit and the end of its
// apply, whose change the next operation of another operator finishes; and the concurrency
// harness, N operators doing random reads, adds, changes and deletes for a bounded time
// (GUILD_SHARED_SECONDS, 3 by default), with and without random kills, checked afterwards
// against what each one reported done.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared_test_support.h"

namespace guild::files::sharedtest {
namespace {

using app::GUILD;

// ----- a writer killed in its apply --------------------------------------------------------

int g_store_writes_to_kill = 0;
bool g_log_flushed = false;

// Kills this process after its commit's frames are durable: at the k-th write to the files,
// or (k = 0) at the write of the log's marks once every file has its part.
int kill_in_apply(host::FileOp op, const std::string& path) {
  auto ends = [&](const char* tail) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, tail) == 0;
  };
  if (op == host::FileOp::kSync && ends(".WAL")) {
    g_log_flushed = true;
    return 0;
  }
  if (op != host::FileOp::kWrite || !g_log_flushed || ends(".WAL")) return 0;
  if (ends(".WAM") ? g_store_writes_to_kill == 0 : --g_store_writes_to_kill == 0) {
    ::raise(SIGKILL);
  }
  if (g_store_writes_to_kill < 0) g_store_writes_to_kill = 0;  // k = 0: past the files' writes
  return 0;
}

// This process in the folder with BAKER read; another operator, in a process of its own,
// changes BAKER to BARKER with a new memo and is killed after its commit (kill_in_apply).
class KilledWriter : public SharedFolder {
 protected:
  void kill_writer_in_apply(int k);
};

TEST_F(KilledWriter, AnotherOperatorsReadFinishesTheCommittedChangeFirst) {
  // Killed at the first, second and third write to the files after the commit, and when
  // every file had its part but the marks did not yet say so.
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE("killed at store write " + std::to_string(k));
    kill_writer_in_apply(k);
    if (HasFatalFailure()) return;
    // The change is done (its log was flushed): this operator's next read sees all of it.
    fill(app::guild_record().last, 20, "BARKER");
    get(GUILD(), key_of(GUILD(), 1));
    ASSERT_EQ(error_code(), 0);
    EXPECT_EQ(pointer(GUILD()), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app::guild_memo()), 17),
              "MOVED TO THE CITY");
    fill(app::guild_record().last, 20, "BAKER");
    get(GUILD(), key_of(GUILD(), 1));
    EXPECT_EQ(error_code(), kRecordNotFound);
    expect_sound_alone();
  }
}

TEST_F(KilledWriter, TheLastOneOutFinishesItBeforeItRemovesTheLog) {
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE("killed at store write " + std::to_string(k));
    kill_writer_in_apply(k);
    if (HasFatalFailure()) return;
    ASSERT_EQ(close(GUILD()), 0);
    EXPECT_FALSE(file_there("GUILD.WAL"));
    EXPECT_FALSE(file_there("GUILD.WAM"));
    // Alone now, without the operator list: nothing of the log is left to replay.
    std::remove(path(kOperatorListName).c_str());
    ASSERT_EQ(open(GUILD()), 0);
    get(GUILD(), 2);
    EXPECT_EQ(member_last(), "BARKER");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app::guild_memo()), 17),
              "MOVED TO THE CITY");
    expect_sound(GUILD());
  }
}

void KilledWriter::kill_writer_in_apply(int k) {
  {
    TearDown();
    SetUp();
    make_folder({"ADAMS", "BAKER"});
    ASSERT_EQ(open(GUILD()), 0);
    get(GUILD(), 2);
    ASSERT_EQ(member_last(), "BAKER");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Operator& o = other_guild();
      if (open(o.decl) != 0) _exit(2);
      get(o.decl, 2);
      o.set_last("BARKER");
      o.set_memo("MOVED TO THE CITY");
      g_store_writes_to_kill = k;
      g_log_flushed = false;
      host::set_fault_hook(&kill_in_apply);
      put(o.decl);
      _exit(3);  // not reached: killed in the apply
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
}

// ----- a checkpoint killed between the log's new header and its marks ---------------------

bool g_log_synced_last = false;

// Kills this process at a write of the marks that comes straight after a flush of the log:
// only a checkpoint does that (a commit writes the files in between).
int kill_between_header_and_marks(host::FileOp op, const std::string& path) {
  auto ends = [&](const char* tail) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, tail) == 0;
  };
  if (op == host::FileOp::kWrite && ends(".WAM") && g_log_synced_last) ::raise(SIGKILL);
  if (op == host::FileOp::kWrite || op == host::FileOp::kSync) {
    g_log_synced_last = op == host::FileOp::kSync && ends(".WAL");
  }
  return 0;
}

TEST_F(KilledWriter, ACheckpointCutBeforeItsMarksLeavesTheLogGoingOn) {
  make_folder({"ADAMS", "BAKER"});
  ASSERT_EQ(open(GUILD()), 0);
  const std::uint64_t old_size = WriteLog::checkpoint_size();
  WriteLog::set_checkpoint_size(8192);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Operator& o = other_guild();
    if (open(o.decl) != 0) _exit(2);
    host::set_fault_hook(&kill_between_header_and_marks);
    for (int i = 0; i < 500; ++i) {
      o.set_last("C" + std::to_string(1000 + i));
      add(o.decl);
      if (error_code() != 0) _exit(4);
    }
    _exit(3);  // not reached: killed at its first checkpoint
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  WriteLog::set_checkpoint_size(old_size);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The log has the new generation's header and no frame of it; its marks are of the last
  // one. This operator carries on from the start of the new generation.
  member("PARENT");
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  member("PARENT2");
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  // What a power cut now would replay: the two adds, from the first frame.
  const LogContents log = read_log(path("GUILD.WAL"));
  EXPECT_TRUE(log.damage.empty()) << log.damage;
  EXPECT_EQ(log.changes.size(), 2u);
  expect_sound_alone();
  if (HasFatalFailure()) return;
  // Every add the killed one made before its checkpoint, in order and without a gap, and
  // both of this one's: what the replay of the log after the cut gives too.
  std::set<std::string> names;
  for (std::uint32_t n = 1; n <= state_of(GUILD()).data.header.record_count; ++n) {
    get(GUILD(), static_cast<std::int32_t>(n));
    if (error_code() == 0) names.insert(member_last());
  }
  EXPECT_EQ(names.count("PARENT"), 1u);
  EXPECT_EQ(names.count("PARENT2"), 1u);
  int killed_added = 0;
  while (names.count("C" + std::to_string(1000 + killed_added)) != 0) ++killed_added;
  EXPECT_GT(killed_added, 0);
  EXPECT_EQ(names.size(), 4u + static_cast<std::size_t>(killed_added));
}

// ----- the harness -------------------------------------------------------------------------

constexpr int kCounters = 6;
constexpr std::size_t kZip = 122;  // the counter's field

std::string counter_name(int i) {
  return "COUNTER" + std::to_string(i);
}

std::string padded(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%010ld", value);
  return text;
}

int harness_seconds() {
  const char* text = std::getenv("GUILD_SHARED_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 3;
}

// What an operator process writes, one line a write: "T op ..." before a change and
// "A op ..." once it returned done, so a kill leaves at most one change unreported.
class Report {
 public:
  explicit Report(const std::string& name)
      : fd_(::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  void line(const std::string& text) {
    const std::string l = text + "\n";
    if (::write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(5);
  }
  [[noreturn]] void fail(const std::string& why) {
    line("FAIL " + why);
    _exit(2);
  }

 private:
  int fd_;
};

long counter_in(const std::uint8_t* record, const std::uint8_t* memo, Report& report) {
  const std::string field(reinterpret_cast<const char*>(record + kZip), 10);
  const std::string note(reinterpret_cast<const char*>(memo), 10);
  if (field != note) report.fail("counter " + field + " beside memo " + note);
  return std::atol(field.c_str());
}

// Increments an operator makes at least, past the deadline if need be: a disk stalled by
// other work (a flush can take seconds there) must not leave a run that tried nothing.
constexpr int kLeastIncrements = 3;

// One operator: random operations until the deadline, and its least increments.
[[noreturn]] void run_operator(int index, unsigned seed, std::chrono::steady_clock::time_point end,
                               const std::string& report_name) {
  Report report(report_name);
  std::mt19937 random(seed);
  FileDecl& g = GUILD();
  std::uint8_t* rec = g.record;
  std::uint8_t* memo = g.memo;
  try {
    if (const int code = open(g); code != 0) report.fail("open " + std::to_string(code));
    std::vector<std::pair<std::string, std::uint32_t>> mine;  // live adds of this operator
    int made = 0;
    int increments = 0;
    while (std::chrono::steady_clock::now() < end || increments < kLeastIncrements) {
      const unsigned pick = random() % 100;
      if (pick < 45) {
        const int i = static_cast<int>(random() % kCounters);
        for (int attempt = 0;; ++attempt) {
          get(g, i + 1);
          if (error_code() != 0 || member_last() != counter_name(i)) report.fail("counter gone");
          const long value = counter_in(rec, memo, report) + 1;
          fill(rec + kZip, 10, padded(value));
          fill(memo, 10, padded(value));
          report.line("T INC " + std::to_string(i));
          put(g);
          if (error_code() == kChangedByOther) continue;  // read again, add again
          // Over 64 deletes since the read (a writer kept waiting that long): a record that
          // differs counts as deleted. The counter is read again and is still there.
          if (error_code() == kDeletedByOther) {
            report.line("R INC " + std::to_string(i));
            continue;
          }
          if (error_code() != 0) report.fail("put " + std::to_string(error_code()));
          report.line("A INC " + std::to_string(i));
          ++increments;
          break;
        }
      } else if (pick < 65) {
        const std::string name = "P" + std::to_string(index) + "N" + std::to_string(made++);
        member(name, "", "CLUB" + std::to_string(random() % 5));
        fill(memo, app::kGuildMemoSize, "NOTE OF " + name);
        report.line("T ADD " + name);
        add(g);
        if (error_code() != 0) report.fail("add " + std::to_string(error_code()));
        report.line("A ADD " + name);
        mine.emplace_back(name, static_cast<std::uint32_t>(pointer(g)));
      } else if (pick < 80 && !mine.empty()) {
        const std::size_t at = random() % mine.size();
        get(g, static_cast<std::int32_t>(mine[at].second));
        if (error_code() != 0 || member_last() != mine[at].first) report.fail("own add gone");
        report.line("T DEL " + mine[at].first);
        erase(g);
        if (error_code() != 0) report.fail("delete " + std::to_string(error_code()));
        report.line("A DEL " + mine[at].first);
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (pick < 88 && !mine.empty()) {
        const auto& [name, n] = mine[random() % mine.size()];
        get(g, static_cast<std::int32_t>(n));
        if (error_code() != 0 || member_last() != name) report.fail("own add gone");
        fill(app::guild_record().city, 20, "CITY" + std::to_string(random() % 1000));
        put(g);
        if (error_code() != 0) report.fail("own put " + std::to_string(error_code()));
      } else {
        // A page in name order: every counter read is whole.
        set(key_of(g, 1));
        for (int row = 0; row < 17; ++row) {
          next(g);
          if (error_code() != 0) break;
          if (member_last().rfind("COUNTER", 0) == 0) counter_in(rec, memo, report);
        }
      }
    }
    close_all_files();
  } catch (const Halted& h) {
    report.fail("halt " + std::to_string(h.code) + " " + h.context);
  }
  _exit(0);
}

struct Outcome {
  std::map<int, long> increments;  // acknowledged
  std::map<int, long> in_flight;   // tried, not reported done (a killed operator's last)
  std::set<std::string> added, deleted, add_in_flight, delete_in_flight;
  std::vector<std::string> failures;
};

void read_report(const std::string& name, Outcome& out) {
  std::ifstream in(name);
  std::string line, tried;
  while (std::getline(in, line)) {
    if (line.rfind("FAIL", 0) == 0) out.failures.push_back(line);
    if (line.rfind("T ", 0) == 0) tried = line.substr(2);
    if (line.rfind("A ", 0) != 0) continue;
    std::istringstream words(line.substr(2));
    std::string op, what;
    words >> op >> what;
    if (op == "INC") ++out.increments[std::stoi(what)];
    if (op == "ADD") out.added.insert(what);
    if (op == "DEL") out.deleted.insert(what);
    tried.clear();
  }
  if (tried.empty()) return;
  std::istringstream words(tried);
  std::string op, what;
  words >> op >> what;
  if (op == "INC") ++out.in_flight[std::stoi(what)];
  if (op == "ADD") out.add_in_flight.insert(what);
  if (op == "DEL") out.delete_in_flight.insert(what);
}

class Harness : public SharedFolder, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(Harness, EveryReportedChangeIsThereAndNoUpdateIsLost) {
  const auto [operators, kills] = GetParam();
  std::vector<std::string> counters;
  for (int i = 0; i < kCounters; ++i) counters.push_back(counter_name(i));
  create_both();
  for (int i = 0; i < kCounters; ++i) {
    member(counter_name(i));
    fill(app::guild_record().zip, 10, padded(0));
    fill(app::guild_memo(), app::kGuildMemoSize, padded(0));
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
  }
  close_all_files();
  make_operator_list();

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(harness_seconds());
  std::map<pid_t, std::string> running;
  std::vector<std::string> reports;
  std::mt19937 random(static_cast<unsigned>(operators * 7919 + (kills ? 1 : 0)));
  int started = 0;
  auto start_one = [&] {
    const std::string report = path("report" + std::to_string(started) + ".txt");
    const unsigned seed = random();
    const pid_t pid = fork();
    if (pid == 0) run_operator(started, seed, end, report);
    ASSERT_GT(pid, 0);
    running[pid] = report;
    reports.push_back(report);
    ++started;
  };
  for (int i = 0; i < operators; ++i) start_one();
  int killed = 0;
  while (kills && std::chrono::steady_clock::now() + std::chrono::milliseconds(300) < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 180));
    auto victim = running.begin();
    std::advance(victim, static_cast<long>(random() % running.size()));
    ::kill(victim->first, SIGKILL);
    int status = 0;
    waitpid(victim->first, &status, 0);
    running.erase(victim);
    ++killed;
    start_one();
  }
  if (kills) {
    // The rest killed too, none leaving cleanly: the next start finds the log as they left it;
    // not before an increment is done, within a minute (a disk stalled by other work).
    std::this_thread::sleep_until(end - std::chrono::milliseconds(100));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto increments_done = [&reports] {
      Outcome so_far;
      for (const std::string& r : reports) read_report(r, so_far);
      return !so_far.increments.empty();
    };
    while (!increments_done() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& [pid, report] : running) ::kill(pid, SIGKILL);
  }
  for (const auto& [pid, report] : running) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!kills) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report << " " << status;
    }
  }
  if (kills) {
    EXPECT_GT(killed, 0);
  }

  Outcome outcome;
  for (const std::string& r : reports) read_report(r, outcome);
  EXPECT_TRUE(outcome.failures.empty()) << ::testing::PrintToString(outcome.failures);

  // The folder as the next start finds it: the first one in replays what the log holds.
  EXPECT_EQ(file_there("GUILD.WAL"), kills);
  ASSERT_EQ(open(GUILD()), 0);
  expect_sound(GUILD());
  std::map<std::string, int> present;
  long total = 0;
  set(GUILD());
  for (next(GUILD()); error_code() == 0; next(GUILD())) {
    const std::string last = member_last();
    ++present[last];
    const std::string memo(reinterpret_cast<const char*>(app::guild_memo()), 10);
    if (last.rfind("COUNTER", 0) == 0) {
      const int i = std::stoi(last.substr(7));
      const std::string field(reinterpret_cast<const char*>(app::guild_record().zip), 10);
      ASSERT_EQ(field, memo) << last;
      const long value = std::atol(field.c_str());
      total += value;
      // No lost update: every acknowledged increment is there, and at most the one in
      // flight when its operator was killed besides.
      EXPECT_GE(value, outcome.increments[i]) << last;
      EXPECT_LE(value, outcome.increments[i] + outcome.in_flight[i]) << last;
    } else {
      EXPECT_EQ(memo, std::string("NOTE OF " + last).substr(0, 10)) << last;
    }
  }
  auto times_present = [&present](const std::string& name) {
    const auto it = present.find(name);
    return it == present.end() ? 0 : it->second;
  };
  for (int i = 0; i < kCounters; ++i) EXPECT_EQ(times_present(counter_name(i)), 1);
  for (const std::string& name : outcome.added) {
    const bool gone = outcome.deleted.count(name) != 0;
    if (outcome.delete_in_flight.count(name) != 0) continue;
    EXPECT_EQ(times_present(name), gone ? 0 : 1) << name;
  }
  for (const auto& [name, count] : present) {
    if (name.rfind("COUNTER", 0) == 0) continue;
    EXPECT_TRUE(outcome.added.count(name) != 0 || outcome.add_in_flight.count(name) != 0) << name;
    EXPECT_EQ(count, 1) << name;
  }
  long acknowledged = 0;
  for (const auto& [i, n] : outcome.increments) acknowledged += n;
  EXPECT_GT(acknowledged, 0);
  EXPECT_GE(total, acknowledged);
  RecordProperty("increments", std::to_string(acknowledged));
  expect_sound_alone();
}

INSTANTIATE_TEST_SUITE_P(Operators, Harness,
                         ::testing::Combine(::testing::Values(2, 4, 8), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& p) {
                           return std::to_string(std::get<0>(p.param)) +
                                  (std::get<1>(p.param) ? "WithKills" : "");
                         });

}  // namespace
}  // namespace guild::files::sharedtest
