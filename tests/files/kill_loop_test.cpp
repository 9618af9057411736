// Crash loops: a child process runs a seeded script of adds, changes (with memo changes) and
// deletes on the member file and reports each finished change on a pipe; the parent kills it
// with SIGKILL at a random moment, opens the files again, checks them and verifies that every
// reported change is there and that the change cut short is whole or absent. Every round
// works on the files the round before it left.
//
// A kill keeps every write the child finished (the kernel holds them), so what a round finds
// is exactly the store's state between two of its writes: a wrong write order shows up as a
// live record on the free chain, a record lost or overwritten, or a half-made change.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "record_test_support.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;

// ----- the roster both processes keep -----------------------------------------------------

struct Stored {
  app::GuildRecord record;
  std::string memo;  // all kGuildMemoSize bytes
  bool operator==(const Stored& o) const {
    return std::memcmp(&record, &o.record, sizeof record) == 0 && memo == o.memo;
  }
};

std::string describe(const Stored& s) {
  std::string text(reinterpret_cast<const char*>(&s.record), sizeof s.record);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  }
  return "[" + text + "] memo [" + s.memo + "]";
}

// The buffers as they stand.
Stored current() {
  return Stored{app::guild_record(),
                std::string(reinterpret_cast<const char*>(app::guild_memo()), app::kGuildMemoSize)};
}

// Fills the buffers with a stored member.
void load(const Stored& s) {
  app::guild_record() = s.record;
  std::memcpy(app::guild_memo(), s.memo.data(), app::kGuildMemoSize);
}

struct Member {
  std::uint32_t record = 0;
  Stored stored;
};
// Members by last name; every name the script makes is unique.
using Roster = std::map<std::string, Member>;

enum class Kind { kAdd, kPut, kDelete };

const char* word_of(Kind kind) {
  switch (kind) {
    case Kind::kAdd:
      return "ADD";
    case Kind::kPut:
      return "PUT";
    case Kind::kDelete:
      return "DEL";
  }
  return "?";
}

struct Change {
  Kind kind = Kind::kAdd;
  std::string name;
  Stored after;  // the member's new value (add and put)
};

// The seeded script. The child and the parent each run one with the same seed on rosters
// that agree (the parent applies every change the child reports), so both draw the same
// changes in the same order.
class Script {
 public:
  Script(std::uint32_t seed, int round) : rng_(seed), round_(round) {}

  Change next(const Roster& roster) {
    Change c;
    const int roll = pick(0, 99);
    if (roster.empty() || roll < 45) {
      c.kind = Kind::kAdd;
      char name[24];
      std::snprintf(name, sizeof name, "R%03dN%04d", round_, serial_++);
      c.name = name;
      c.after = fields(c.name, nullptr);
      return c;
    }
    auto it = roster.begin();
    std::advance(it, pick(0, static_cast<int>(roster.size()) - 1));
    c.name = it->first;
    if (roll < 78) {
      c.kind = Kind::kPut;
      c.after = fields(c.name, &it->second.stored);
    } else {
      c.kind = Kind::kDelete;
    }
    return c;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  template <std::size_t N>
  const char* one_of(const char* const (&list)[N]) {
    return list[pick(0, static_cast<int>(N) - 1)];
  }

  std::string memo_text() {
    static const int lengths[] = {0, 12, 35, 36, 90, 140, 209, 210};
    const int length = lengths[pick(0, 7)];
    std::string text;
    for (int i = 0; i < length; ++i) {
      text += pick(0, 6) == 0 ? ' ' : static_cast<char>('A' + pick(0, 25));
    }
    text.resize(app::kGuildMemoSize, ' ');
    return text;
  }

  // A member named `name`: all fields drawn afresh, or (for a change of `old`) sometimes
  // only the fields or only the memo.
  Stored fields(const std::string& name, const Stored* old) {
    return draw(name, old, old ? pick(0, 2) : 0);
  }

 public:
  // Mode 0: every field and the memo drawn afresh; 1: the fields only, the memo kept from
  // `old`; 2: the memo only.
  Stored draw(const std::string& name, const Stored* old, int mode) {
    static const char* const firsts[] = {"ANN", "BOB", "CARL", "DORA", "EVE", "FRANK"};
    static const char* const clubs[] = {"ROTARY", "LIONS", "KIWANIS", "ELKS", ""};
    static const char* const positions[] = {"PRESIDENT", "TREASURER", "SECRETARY", ""};
    static const char* const cities[] = {"SPRINGFIELD", "RIVERTON", "OAKDALE"};
    static const char* const states[] = {"OH", "IL", "TX", "CA"};
    if (mode == 2 && old) {
      Stored s = *old;
      s.memo = memo_text();
      return s;
    }
    member(name, one_of(firsts), one_of(clubs));
    app::GuildRecord& r = app::guild_record();
    fill(r.first_intl, sizeof r.first_intl, std::string(1, static_cast<char>('A' + pick(0, 25))));
    fill(r.position, sizeof r.position, one_of(positions));
    fill(r.address1, sizeof r.address1, std::to_string(pick(1, 9999)) + " MAIN ST");
    fill(r.city, sizeof r.city, one_of(cities));
    fill(r.zip, sizeof r.zip, std::to_string(pick(10000, 99999)));
    fill(r.state, sizeof r.state, one_of(states));
    fill(r.spouse, sizeof r.spouse, pick(0, 1) ? one_of(firsts) : "");
    assign(app::GLD_HOMEPHON(), Value::of(pick(2000000, 2100000000)));
    assign(app::GLD_WORKPHON(), Value::of(pick(0, 1) ? pick(2000000, 2100000000) : 0));
    assign(app::GLD_HIRED(), Value::of(pick(0, 3) ? pick(60000, 80000) : 0));
    // A zero birthday is blank: that key then holds no entry for the member.
    assign(app::GLD_BIRTH(), Value::of(pick(0, 3) ? pick(1, 12) * 100 + pick(1, 28) : 0));
    Stored s{app::guild_record(), mode == 1 && old ? old->memo : memo_text()};
    return s;
  }

 private:
  std::mt19937 rng_;
  int round_;
  int serial_ = 0;
};

// ----- the child --------------------------------------------------------------------------

int g_report_fd = -1;

// One line in one write: a kill cannot tear it.
void report(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(g_report_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(5);
    done += static_cast<std::size_t>(n);
  }
}

void child_halt(const std::string& context, int code) {
  report("HALT " + std::to_string(code) + " " + context);
  ::_exit(3);
}

void child_fail(const std::string& what) {
  report("FAIL " + what + " (error code " + std::to_string(error_code()) + ")");
  ::_exit(4);
}

constexpr int kChangesPerRound = 40;

[[noreturn]] void run_child(int fd, std::uint32_t seed, int round, Roster roster, bool fresh) {
  g_report_fd = fd;
  set_halt_hook(&child_halt);
  const int code = fresh ? create(GUILD()) : open(GUILD());
  if (code != 0) child_fail(fresh ? "create" : "open");
  report("READY");
  Script script(seed, round);
  for (int i = 0; i < kChangesPerRound; ++i) {
    const Change c = script.next(roster);
    std::uint32_t n = 0;
    if (c.kind == Kind::kAdd) {
      load(c.after);
      add(GUILD());
      if (error_code() != 0) child_fail("add " + c.name);
      n = static_cast<std::uint32_t>(pointer(GUILD()));
      roster[c.name] = Member{n, c.after};
    } else {
      n = roster.at(c.name).record;
      get(GUILD(), static_cast<std::int32_t>(n));
      if (error_code() != 0) child_fail("get " + c.name);
      if (c.kind == Kind::kPut) {
        load(c.after);
        put(GUILD());
        if (error_code() != 0) child_fail("put " + c.name);
        roster[c.name].stored = c.after;
      } else {
        erase(GUILD());
        if (error_code() != 0) child_fail("delete " + c.name);
        roster.erase(c.name);
      }
    }
    report(std::string(word_of(c.kind)) + " " + c.name + " " + std::to_string(n));
  }
  close_all_files();
  report("END");
  ::_exit(0);
}

// ----- the parent -------------------------------------------------------------------------

// Whole lines from the read end of the pipe; nullopt at its end.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string> next() {
    for (;;) {
      const std::size_t eol = pending_.find('\n');
      if (eol != std::string::npos) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        return line;
      }
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string& leftover() const { return pending_; }

 private:
  int fd_;
  std::string pending_;
};

// Kills and reaps the child on every way out of a round.
struct ChildGuard {
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;
  void kill_and_reap() {
    if (pid <= 0 || reaped) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }
  ~ChildGuard() { kill_and_reap(); }
};

struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

class KillLoop : public RecordFiles {
 protected:
  // The kernel may drop a killed process's file locks a moment after the process is reaped
  // (its last close can be deferred), and OPEN would then find the files still held. Taking
  // and dropping a blocking lock on each file waits for exactly that.
  void wait_for_locks_released() {
    for (const char* name : {"GUILD.DAT", "GUILD.MEM", "GUILD.K01", "GUILD.K02", "GUILD.K03",
                             "GUILD.K04", "GUILD.K05", "GUILD.K06"}) {
      const int fd = ::open(path(name).c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
      }
      ::close(fd);
    }
  }

  // The live members the files hold, read by record number.
  Roster read_back() {
    Roster found;
    const std::uint32_t count = state_of(GUILD()).data.header.record_count;
    for (std::uint32_t n = 1; n <= count; ++n) {
      get(GUILD(), static_cast<std::int32_t>(n));
      if (error_code() != 0) continue;
      const std::string name = member_last();
      EXPECT_EQ(found.count(name), 0u) << "member " << name << " stored twice";
      found[name] = Member{n, current()};
    }
    return found;
  }

  // Opens the files left by a kill, checks them and compares them with `model` (every
  // reported change) and `cut` (the change under way, if any). On success `model` becomes
  // what the files hold.
  void verify(Roster& model, const std::optional<Change>& cut) {
    close_all_files();
    wait_for_locks_released();
    // As the next start of the program: OPEN replays the log the killed run left, and no key
    // is rebuilt. The files must then check whole, keys included, with nothing leaked.
    ASSERT_EQ(open(GUILD()), 0);
    const std::vector<std::string> problems = check_file(GUILD());
    ASSERT_TRUE(problems.empty()) << ::testing::PrintToString(problems);

    Roster found = read_back();
    for (const auto& [name, expected] : model) {
      if (cut && cut->name == name) continue;
      auto it = found.find(name);
      if (it == found.end()) {
        ADD_FAILURE() << "member " << name << " (record " << expected.record << ") lost";
        continue;
      }
      EXPECT_EQ(it->second.record, expected.record) << "member " << name << " moved";
      EXPECT_TRUE(it->second.stored == expected.stored)
          << "member " << name << " changed: " << describe(it->second.stored) << " instead of "
          << describe(expected.stored);
    }
    for (const auto& [name, got] : found) {
      if (model.count(name) == 0 && !(cut && cut->name == name)) {
        ADD_FAILURE() << "member " << name << " at record " << got.record << " was never added";
      }
    }
    if (cut) {
      auto it = found.find(cut->name);
      const auto before = model.find(cut->name);
      if (it != found.end()) {
        const Stored& now = it->second.stored;
        const bool old_value = before != model.end() && now == before->second.stored &&
                               it->second.record == before->second.record;
        const bool new_value =
            cut->kind != Kind::kDelete && now == cut->after &&
            (before == model.end() || it->second.record == before->second.record);
        EXPECT_TRUE(old_value || new_value)
            << word_of(cut->kind) << " " << cut->name << " cut short left neither the old nor "
            << "the new member: " << describe(now);
      } else {
        EXPECT_NE(cut->kind, Kind::kPut) << "a change cut short lost member " << cut->name;
      }
    }
    if (HasFailure()) return;
    close_all_files();
    model = found;
  }
};

// Applies a reported change to the parent's roster after checking that it is the change the
// parent's copy of the script drew.
void take_report(const std::string& line, Script& script, Roster& model) {
  ASSERT_NE(line.rfind("HALT", 0), 0u) << "the child halted: " << line;
  ASSERT_NE(line.rfind("FAIL", 0), 0u) << "the child failed: " << line;
  std::istringstream in(line);
  std::string word, name;
  std::uint32_t n = 0;
  ASSERT_TRUE(in >> word >> name >> n) << "unreadable report: " << line;
  const Change c = script.next(model);
  ASSERT_EQ(word, word_of(c.kind)) << line;
  ASSERT_EQ(name, c.name) << line;
  switch (c.kind) {
    case Kind::kAdd:
      ASSERT_EQ(model.count(name), 0u) << line;
      model[name] = Member{n, c.after};
      break;
    case Kind::kPut:
      ASSERT_EQ(model.at(name).record, n) << line;
      model[name].stored = c.after;
      break;
    case Kind::kDelete:
      ASSERT_EQ(model.at(name).record, n) << line;
      model.erase(name);
      break;
  }
}

constexpr int kRounds = 60;
constexpr int kMostReportsBeforeKill = 10;
constexpr std::uint32_t kSeed = 0x6b11;

TEST_F(KillLoop, EveryReportedChangeSurvivesAndTheCutOneIsWholeOrAbsent) {
  std::mt19937 timing(std::random_device{}());
  Roster model;
  double change_micros = 2000.0;  // running mean of the time between two reports
  int kills = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::uint32_t seed = kSeed + static_cast<std::uint32_t>(round) * 7919u;
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FdGuard read_end{ends[0]};
    close_all_files();
    ChildGuard child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
      ::close(ends[0]);
      run_child(ends[1], seed, round, model, round == 0);
    }
    ::close(ends[1]);

    LineReader reader(read_end.fd);
    const std::optional<std::string> ready = reader.next();
    ASSERT_TRUE(ready.has_value()) << "the child ended before it was ready";
    ASSERT_EQ(*ready, "READY");

    Script script(seed, round);
    const int reports_before_kill =
        std::uniform_int_distribution<int>(0, kMostReportsBeforeKill)(timing);
    bool ended = false;
    auto last = std::chrono::steady_clock::now();
    for (int seen = 0; seen < reports_before_kill && !ended; ++seen) {
      const std::optional<std::string> line = reader.next();
      ASSERT_TRUE(line.has_value()) << "the child ended without a report";
      if (*line == "END") {
        ended = true;
        break;
      }
      take_report(*line, script, model);
      if (HasFatalFailure()) return;
      const auto now = std::chrono::steady_clock::now();
      const double micros = std::chrono::duration<double, std::micro>(now - last).count();
      change_micros = 0.8 * change_micros + 0.2 * micros;
      last = now;
    }
    // The kill lands anywhere in the next change or so.
    const double delay = std::uniform_real_distribution<double>(0.0, 1.5 * change_micros)(timing);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay)));
    child.kill_and_reap();
    // What the child finished before the kill was reported too.
    while (!ended) {
      const std::optional<std::string> line = reader.next();
      if (!line) break;
      if (*line == "END") {
        ended = true;
        break;
      }
      take_report(*line, script, model);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(reader.leftover().empty()) << "torn report: " << reader.leftover();
    if (ended) {
      ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL)
          << "the child ended by itself, status " << child.status;
      ++kills;
    }

    // The change the child was making (or about to start) when it was killed.
    std::optional<Change> cut;
    if (!ended) cut = script.next(model);
    try {
      verify(model, cut);
    } catch (const Halted& h) {
      FAIL() << "the files left by the kill halted with " << h.code << " (" << h.context << ")";
    }
    if (HasFailure()) return;
  }
  // Most rounds end in a kill; the loop is pointless otherwise.
  EXPECT_GT(kills, kRounds / 2);
}

// ----- a kill before each file operation of one change -------------------------------------

int g_operations = 0;
int g_kill_at = 0;

// Kills the process just before its k-th write or flush.
int kill_before_kth(host::FileOp, const std::string&) {
  if (++g_operations == g_kill_at) ::kill(::getpid(), SIGKILL);
  return 0;
}

// A change on prepared files: members P0..P<adds-1> are added, those listed in `deleted` are
// deleted again, then the change is made: an add of NEW, or a change or delete of `target`.
struct Sweep {
  const char* name;
  int adds;
  std::vector<int> deleted;
  Kind kind;
  int target = -1;
  int mode = 0;  // for a change: what it draws afresh (Script::draw)
};

class KillEveryStep : public KillLoop, public ::testing::WithParamInterface<Sweep> {
 protected:
  // Makes the prepared files in the test's folder and keeps a copy of them in prep/.
  Roster prepare(const Sweep& sweep, Script& script) {
    Roster model;
    EXPECT_EQ(create(GUILD()), 0);
    for (int i = 0; i < sweep.adds; ++i) {
      const std::string name = "P" + std::to_string(i);
      const Stored stored = script.draw(name, nullptr, 0);
      load(stored);
      add(GUILD());
      EXPECT_EQ(error_code(), 0) << name;
      model[name] = Member{static_cast<std::uint32_t>(pointer(GUILD())), stored};
    }
    for (int i : sweep.deleted) {
      const std::string name = "P" + std::to_string(i);
      get(GUILD(), static_cast<std::int32_t>(model.at(name).record));
      erase(GUILD());
      EXPECT_EQ(error_code(), 0) << name;
      model.erase(name);
    }
    close_all_files();
    std::filesystem::create_directory(path("prep"));
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.is_regular_file()) {
        std::filesystem::copy_file(entry.path(),
                                   path("prep") + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    return model;
  }

  void restore() {
    for (const auto& entry : std::filesystem::directory_iterator(path("prep"))) {
      std::filesystem::copy_file(entry.path(), path(entry.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

// The child opens the files, makes the change with the process killed before its k-th write
// or flush, and ends with 0 when the change finished first.
[[noreturn]] void run_change(const Change& change, const Roster& model, int kill_at) {
  g_report_fd = 2;
  set_halt_hook(&child_halt);
  if (open(GUILD()) != 0) child_fail("open");
  if (change.kind == Kind::kAdd) {
    load(change.after);
  } else {
    get(GUILD(), static_cast<std::int32_t>(model.at(change.name).record));
    if (error_code() != 0) child_fail("get " + change.name);
    if (change.kind == Kind::kPut) load(change.after);
  }
  g_operations = 0;
  g_kill_at = kill_at;
  host::set_fault_hook(&kill_before_kth);
  switch (change.kind) {
    case Kind::kAdd:
      add(GUILD());
      break;
    case Kind::kPut:
      put(GUILD());
      break;
    case Kind::kDelete:
      erase(GUILD());
      break;
  }
  if (error_code() != 0) child_fail(word_of(change.kind));
  ::_exit(0);
}

TEST_P(KillEveryStep, TheChangeIsWholeOrAbsentAndNothingElseMoves) {
  const Sweep& sweep = GetParam();
  Script script(0x5eed, 0);
  const Roster prepared = prepare(sweep, script);
  if (HasFailure()) return;
  Change change;
  change.kind = sweep.kind;
  change.name = sweep.kind == Kind::kAdd ? "NEW" : "P" + std::to_string(sweep.target);
  if (sweep.kind == Kind::kAdd) change.after = script.draw(change.name, nullptr, 0);
  if (sweep.kind == Kind::kPut) {
    change.after = script.draw(change.name, &prepared.at(change.name).stored, sweep.mode);
  }

  bool completed = false;
  for (int k = 1; k <= 200 && !completed; ++k) {
    SCOPED_TRACE(std::string(sweep.name) + ", killed before file operation " + std::to_string(k));
    restore();
    ChildGuard child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) run_change(change, prepared, k);
    while (::waitpid(child.pid, &child.status, 0) < 0 && errno == EINTR) {
    }
    child.reaped = true;
    completed = WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
    ASSERT_TRUE(completed || (WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL))
        << "the child failed, status " << child.status;

    Roster model = prepared;
    try {
      verify(model, change);
    } catch (const Halted& h) {
      FAIL() << "the files left by the kill halted with " << h.code << " (" << h.context << ")";
    }
    if (HasFailure()) return;
    if (completed) {
      // The finished change is there.
      const auto it = model.find(change.name);
      if (change.kind == Kind::kDelete) {
        EXPECT_TRUE(it == model.end());
      } else {
        ASSERT_TRUE(it != model.end());
        EXPECT_TRUE(it->second.stored == change.after);
      }
    }
    // One more member on the files the restart left: it goes into free space only, and
    // every key holds it.
    ASSERT_EQ(open(GUILD()), 0) << "the restart left a mark behind";
    load(script.draw("LATER", nullptr, 0));
    add(GUILD());
    ASSERT_EQ(error_code(), 0);
    CheckOptions after_add;
    after_add.allow_leaks = true;
    const std::vector<std::string> problems = check_file(GUILD(), after_add);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    Roster with_later = read_back();
    EXPECT_EQ(with_later.size(), model.size() + 1);
    close_all_files();
  }
  EXPECT_TRUE(completed) << "the change never finished within 200 file operations";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KillEveryStep,
    ::testing::Values(Sweep{"add at the end", 3, {}, Kind::kAdd},
                      Sweep{"add into a deleted record", 5, {1, 3}, Kind::kAdd},
                      Sweep{"add into a file whose records are all deleted", 2, {0, 1}, Kind::kAdd},
                      Sweep{"delete", 3, {}, Kind::kDelete, 1},
                      Sweep{"delete the only live record", 3, {0, 2}, Kind::kDelete, 1},
                      Sweep{"change of fields and memo", 3, {}, Kind::kPut, 1, 0},
                      Sweep{"change of fields only", 3, {}, Kind::kPut, 1, 1},
                      Sweep{"change of the memo only", 3, {}, Kind::kPut, 1, 2}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace guild::files::recordtest
