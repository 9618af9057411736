// The member store beside SQLite on the same generated members, each side set up for speed:
// key builds against their floor, adds, changes and deletes into files that already hold N
// members (flushed and not; each change timed alone too, for the median), key-order reads,
// seeks on random names and on repeated prefixes; then, each in a fresh process, the peak
// memory and time of a build over a curve of sort memory and the memory kept after one;
// the system calls of a change on each side; the renderer's bytes for a page move and a
// single move against their least possible bytes; and the start to the main menu through a
// pty against a process writing the same bytes.
//
// Sizes: GUILD_BENCH_SIZES (comma-separated, default 10000,100000,1000000) for every pair;
// GUILD_BENCH_BIG (default 10000000, 0 for none) for the store's build, its floor and its
// adds, and the reading pairs beside SQLite (SQLite would need minutes to load that many
// rows for each change run). GUILD_BENCH_DIR: the work folder (default a folder in /tmp);
// GUILD_BENCH_KEEP=1 takes its prepared files from an earlier run as they are.
// GUILD_BENCH_SORT_MEMORY: the sort-memory curve in MiB; GUILD_BENCH_REPORTS: which reports
// follow the timings (memory, syscalls, renderer, startup; default all).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/file_declarations.h"
#include "bench/member_data.h"
#include "files/data_file.h"
#include "files/file_state.h"
#include "files/entry_sort.h"
#include "files/key_build.h"
#include "files/key_file.h"
#include "files/key_value.h"
#include "files/record_ops.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/host/file.h"
#include "runtime/host/renderer.h"

namespace fs = std::filesystem;
using namespace guild;

namespace {

std::vector<std::size_t> parse_sizes(const char* env, const char* fallback) {
  std::string s = env ? env : fallback;
  std::vector<std::size_t> out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    const std::size_t n = std::stoul(s.substr(pos, end - pos));
    if (n > 0) out.push_back(n);
    pos = end + 1;
  }
  return out;
}

fs::path work_root() {
  const char* env = std::getenv("GUILD_BENCH_DIR");
  return env ? fs::path(env) : fs::temp_directory_path() / "guild-bench";
}

// Changes measured per run: enough for a stable rate, few enough that a flushed run of each
// kind stays within seconds.
constexpr std::size_t kUnflushedChanges = 10000;
constexpr std::size_t kFlushedChanges = 500;
// Names looked up by the random seeks.
constexpr std::size_t kSeekNames = 20000;

// Resident memory in MiB from /proc/self/status ("VmRSS:" now, "VmHWM:" the peak).
double status_mib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kib = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) kib = std::atof(line + n);
  }
  std::fclose(f);
  return kib / 1024.0;
}

// Copies a file and puts the copy on disk before any timing starts: else the timed work
// would also pay for writing back the copy (the first flush of a copied file writes all of
// it, and the kernel's own writeback competes with every flush).
void copy_to_disk(const fs::path& from, const fs::path& to,
                  fs::copy_options options = fs::copy_options::none) {
  fs::copy_file(from, to, options);
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    std::perror(to.c_str());
    std::abort();
  }
  ::close(fd);
}

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    copy_to_disk(e.path(), to / e.path().filename());
  const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// --- The store ---------------------------------------------------------------------------

struct Cwd {
  explicit Cwd(const fs::path& dir) : old(fs::current_path()) {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~Cwd() { fs::current_path(old); }
  fs::path old;
};

const char* const kKeyFiles[] = {"GUILD.K01", "GUILD.K02", "GUILD.K03",
                                 "GUILD.K04", "GUILD.K05", "GUILD.K06"};

// Writes GUILD.DAT with n generated members as live records (and an empty memo file), no
// key files: the starting point of a key build.
void write_member_file(const fs::path& dir, std::size_t n) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  files::FileDecl& decl = app::GUILD();
  const std::string name = (dir / "GUILD.DAT").string();
  if (files::create_data_file(decl, name) != 0) std::abort();
  files::Header h = files::new_header(decl);
  const std::size_t rl = h.record_length;
  host::File f;
  if (f.open(name, host::Access::kReadWrite) != 0) std::abort();
  std::uint64_t at = 0;
  f.size(at);
  bench::for_each_chunk(n, [&](const std::vector<bench::Member>& members) {
    std::vector<std::uint8_t> buf(rl * members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::uint8_t* r = buf.data() + i * rl;
      r[0] = files::kStatusAdded;
      bench::encode_member(members[i], r + files::kPrefixSize);
    }
    f.write_at(at, buf.data(), buf.size());
    at += buf.size();
  });
  std::uint8_t raw[files::kHeaderSize];
  std::size_t got = 0;
  f.read_at(0, raw, sizeof raw, got);
  h = files::decode_header(raw);
  h.record_count = static_cast<std::uint32_t>(n);
  h.first_live = n == 0 ? 0 : 1;
  h.last_live = static_cast<std::uint32_t>(n);
  const auto bytes = files::encode_header(h);
  f.write_at(0, bytes.data(), bytes.size());
  f.sync();
}

files::Key gld_key(int number) {
  return files::Key{&app::GUILD(), number - 1};
}

// Opens the member file of the current folder; builds its keys when they are missing.
void open_members() {
  int rc = files::open(app::GUILD());
  if (rc == kKeyFileMustBeRebuilt) rc = files::build(app::GUILD());
  if (rc != 0 && rc != kFileOpenedReadOnly) {
    std::fprintf(stderr, "open failed: %d\n", rc);
    std::abort();
  }
}

// --- SQLite ------------------------------------------------------------------------------

// How the SQLite side is set up. kFast is what a user who cares about speed would pick for
// a program that holds its files for the whole run: WAL, an exclusive lock (no lock calls
// per statement), the file mapped (as the store maps its key and data files), and a page
// cache of 12 MiB for what the mapping does not serve. kRollback is SQLite's default setup,
// kept for reference.
enum class Setup { kFast, kRollback };

struct Db {
  sqlite3* db = nullptr;
  Db(const fs::path& path, Setup setup, bool full_sync) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    if (setup == Setup::kFast) {
      exec("PRAGMA locking_mode=EXCLUSIVE");
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA mmap_size=17179869184");
      exec("PRAGMA cache_size=-12288");
    } else {
      exec("PRAGMA journal_mode=DELETE");
    }
    exec(full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  }
  ~Db() { sqlite3_close(db); }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
      std::abort();
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    return st;
  }
  void create_table() {
    exec(
        "CREATE TABLE members(last TEXT, first TEXT, fi TEXT, m TEXT, club TEXT, position TEXT,"
        " address TEXT, city TEXT, zip TEXT, state TEXT, homephone INTEGER, workphone INTEGER,"
        " hired INTEGER, birth INTEGER, spouse TEXT)");
  }
  // The six member keys as six indexes; the text ones fold case as the keys do.
  void create_indexes() {
    exec(
        "CREATE INDEX by_name ON members(last COLLATE NOCASE, first COLLATE NOCASE,"
        " m COLLATE NOCASE)");
    exec("CREATE INDEX by_club ON members(club COLLATE NOCASE)");
    exec("CREATE INDEX by_position ON members(position COLLATE NOCASE)");
    exec("CREATE INDEX zipkey ON members(zip COLLATE NOCASE)");
    exec("CREATE INDEX by_hired ON members(hired)");
    exec("CREATE INDEX by_birth ON members(birth)");
  }
  static void bind_member(sqlite3_stmt* st, const bench::Member& m) {
    int i = 1;
    for (const std::string* s : {&m.last, &m.first}) {
      sqlite3_bind_text(st, i++, s->c_str(), -1, SQLITE_STATIC);
    }
    sqlite3_bind_text(st, i++, m.first.c_str(), 1, SQLITE_STATIC);
    for (const std::string* s :
         {&m.m, &m.club, &m.position, &m.address, &m.city, &m.zip, &m.state}) {
      sqlite3_bind_text(st, i++, s->c_str(), -1, SQLITE_STATIC);
    }
    sqlite3_bind_int64(st, i++, m.home_phone);
    sqlite3_bind_int64(st, i++, m.work_phone);
    sqlite3_bind_int(st, i++, m.hired);
    sqlite3_bind_int(st, i++, m.birth);
    sqlite3_bind_text(st, i++, m.spouse.c_str(), -1, SQLITE_STATIC);
  }
  static void step_done(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
};

const char* const kInsert = "INSERT INTO members VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// A table of n members without indexes (`indexes` false) or with the six.
void write_sqlite_file(const fs::path& path, std::size_t n, bool indexes) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  Db db(path, Setup::kRollback, false);
  db.create_table();
  sqlite3_stmt* st = db.prepare(kInsert);
  db.exec("BEGIN");
  bench::for_each_chunk(n, [&](const std::vector<bench::Member>& ms) {
    for (const auto& m : ms) {
      Db::bind_member(st, m);
      Db::step_done(st);
    }
  });
  db.exec("COMMIT");
  sqlite3_finalize(st);
  if (indexes) db.create_indexes();
}

// --- What each benchmark works on --------------------------------------------------------

struct Sizes {
  std::size_t n;
  bool with_sqlite;   // every pair (changes, builds and reads) beside SQLite
  bool sqlite_reads;  // the reading pairs (scan, seeks) beside SQLite
  fs::path dir;       // this size's folders
  fs::path store_template() const { return dir / "store"; }       // data and key files
  fs::path data_only() const { return dir / "data-only"; }        // data file, no keys
  fs::path sqlite_template() const { return dir / "sqlite.db"; }  // table and indexes
  fs::path sqlite_rows() const { return dir / "rows.db"; }        // table only
  fs::path work() const { return dir / "work"; }
  std::vector<bench::Member> sample;   // members of the file, in random order
  std::vector<std::uint32_t> records;  // distinct record numbers in random order
};

void prepare(Sizes& s) {
  // GUILD_BENCH_KEEP=1 takes the folders of an earlier run of the same sizes as they are.
  const char* keep_env = std::getenv("GUILD_BENCH_KEEP");
  const fs::path ready = s.dir / (s.with_sqlite    ? "ready"
                                  : s.sqlite_reads ? "ready-reads"
                                                   : "ready-store");
  if (keep_env == nullptr || std::strcmp(keep_env, "1") != 0 || !fs::exists(ready)) {
    fs::remove_all(s.dir);
    write_member_file(s.data_only(), s.n);
    copy_folder(s.data_only(), s.store_template());
    {
      Cwd cwd(s.store_template());
      open_members();
      files::close_all_files();
    }
    if (s.with_sqlite) {
      write_sqlite_file(s.sqlite_rows(), s.n, false);
      copy_to_disk(s.sqlite_rows(), s.sqlite_template(), fs::copy_options::overwrite_existing);
      Db db(s.sqlite_template(), Setup::kRollback, false);
      db.create_indexes();
    } else if (s.sqlite_reads) {
      write_sqlite_file(s.sqlite_template(), s.n, true);
    }
    std::FILE* f = std::fopen(ready.c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
  std::mt19937 rng(7);
  const double keep = std::min(1.0, static_cast<double>(kSeekNames) / static_cast<double>(s.n));
  std::uniform_real_distribution<double> u(0, 1);
  bench::for_each_chunk(s.n, [&](const std::vector<bench::Member>& ms) {
    for (const auto& m : ms) {
      if (u(rng) < keep) s.sample.push_back(m);
    }
  });
  std::shuffle(s.sample.begin(), s.sample.end(), rng);
  std::vector<std::uint32_t> all(s.n);
  for (std::size_t i = 0; i < s.n; ++i) all[i] = static_cast<std::uint32_t>(i + 1);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::min<std::size_t>(s.n, kUnflushedChanges));
  s.records = std::move(all);
}

// Members that are not in any file yet: the ones the adds bring.
const std::vector<bench::Member>& new_members() {
  static const std::vector<bench::Member> m = bench::generate_members(kUnflushedChanges, 99);
  return m;
}

enum class Change { kAdd, kAddWithMemo, kPut, kDelete };
const char* change_name(Change c) {
  return c == Change::kAdd           ? "add"
         : c == Change::kAddWithMemo ? "add_with_memo"
         : c == Change::kPut         ? "change"
                                     : "delete";
}

// The memo of the adds with a memo: 300 characters, two memo blocks.
const std::string& bench_memo() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < 300) t += "JOINED AT THE SPRING MEETING, TREASURER SINCE. ";
    t.resize(300);
    return t;
  }();
  return text;
}

// The time of each change of a run, for their mean and median: a few slow changes (a split,
// a checkpoint) move the mean and leave the median where most changes are.
struct Latencies {
  std::vector<double> us;
  template <typename Fn>
  void time(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  void report(benchmark::State& state) {
    if (us.empty()) return;
    double sum = 0;
    for (double u : us) sum += u;
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    state.counters["mean_us"] = sum / static_cast<double>(us.size());
    state.counters["median_us"] = sorted[sorted.size() / 2];
  }
};

// One change on the store: an add of a new member; a change of a member's club and address
// (one of the six keys moves); a delete.
void store_change(Change c, std::size_t i, const Sizes& s) {
  switch (c) {
    case Change::kAdd:
    case Change::kAddWithMemo:
      bench::encode_member(new_members()[i], app::GUILD().record);
      std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
      if (c == Change::kAddWithMemo) {
        std::memcpy(app::guild_memo(), bench_memo().data(),
                    std::min<std::size_t>(bench_memo().size(), app::kGuildMemoSize));
      }
      files::add(app::GUILD());
      break;
    case Change::kPut: {
      files::get(app::GUILD(), static_cast<std::int32_t>(s.records[i]));
      app::GuildRecord& r = app::guild_record();
      const bench::Member& m = new_members()[i];
      std::memset(r.club, ' ', sizeof r.club);
      std::memcpy(r.club, m.club.data(), std::min(sizeof r.club, m.club.size()));
      std::memset(r.address1, ' ', sizeof r.address1);
      std::memcpy(r.address1, m.address.data(), std::min(sizeof r.address1, m.address.size()));
      files::put(app::GUILD());
      break;
    }
    case Change::kDelete:
      files::get(app::GUILD(), static_cast<std::int32_t>(s.records[i]));
      files::erase(app::GUILD());
      break;
  }
  if (error_code() != 0) {
    std::fprintf(stderr, "store %s: error %d\n", change_name(c), error_code());
    std::abort();
  }
}

void BM_StoreChanges(benchmark::State& state, Sizes* s, Change c, std::size_t count, bool flush) {
  Latencies latencies;
  for (auto _ : state) {
    state.PauseTiming();
    copy_folder(s->store_template(), s->work());
    {
      Cwd cwd(s->work());
      open_members();
      // Without a flush each: the changes of the run in one batch of the log, one flush.
      if (!flush) files::begin_batch(app::GUILD(), count);
      state.ResumeTiming();
      for (std::size_t i = 0; i < count; ++i) {
        latencies.time([&] { store_change(c, i, *s); });
      }
      if (!flush) files::end_batch(app::GUILD());
      state.PauseTiming();
      files::close_all_files();
    }
    state.ResumeTiming();
  }
  latencies.report(state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

struct SqliteChanger {
  Db db;
  sqlite3_stmt* insert;
  sqlite3_stmt* insert_memo;
  sqlite3_stmt* update;
  sqlite3_stmt* remove;
  SqliteChanger(const fs::path& path, Setup setup, bool flush)
      : db(path, setup, flush),
        insert(db.prepare(kInsert)),
        insert_memo((db.exec("CREATE TABLE IF NOT EXISTS memos(member INTEGER, text TEXT)"),
                     db.prepare("INSERT INTO memos VALUES(last_insert_rowid(), ?1)"))),
        update(db.prepare("UPDATE members SET club = ?1, address = ?2 WHERE rowid = ?3")),
        remove(db.prepare("DELETE FROM members WHERE rowid = ?1")) {}
  ~SqliteChanger() {
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(remove);
    sqlite3_finalize(insert_memo);
  }
  // One autocommit statement: one transaction each, as the store's change is one unit.
  void change(Change c, std::size_t i, const Sizes& s) {
    const bench::Member& m = new_members()[i];
    switch (c) {
      case Change::kAdd:
        Db::bind_member(insert, m);
        Db::step_done(insert);
        break;
      case Change::kAddWithMemo:
        // The member and its memo in one transaction, as the store's add is one change.
        db.exec("BEGIN");
        Db::bind_member(insert, m);
        Db::step_done(insert);
        sqlite3_bind_text(insert_memo, 1, bench_memo().c_str(), -1, SQLITE_STATIC);
        Db::step_done(insert_memo);
        db.exec("COMMIT");
        break;
      case Change::kPut:
        sqlite3_bind_text(update, 1, m.club.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 2, m.address.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(update, 3, s.records[i]);
        Db::step_done(update);
        break;
      case Change::kDelete:
        sqlite3_bind_int64(remove, 1, s.records[i]);
        Db::step_done(remove);
        break;
    }
  }
};

void BM_SqliteChanges(benchmark::State& state, Sizes* s, Change c, std::size_t count, bool flush,
                      Setup setup) {
  Latencies latencies;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(s->work());
    fs::create_directories(s->work());
    const fs::path path = s->work() / "bench.db";
    copy_to_disk(s->sqlite_template(), path);
    {
      SqliteChanger db(path, setup, flush);
      db.db.exec("SELECT count(*) FROM members");  // the WAL switch and the lock, untimed
      state.ResumeTiming();
      for (std::size_t i = 0; i < count; ++i) {
        latencies.time([&] { db.change(c, i, *s); });
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  latencies.report(state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// --- The write path: the floor of a flush, the start after a crash, checkpoints ----------

// The floor of a durable change: one 4 KiB write and one fdatasync, appended to a file (as
// the log grows) or over the same 4 KiB.
void BM_BareWrite(benchmark::State& state, Sizes* s, bool append) {
  Latencies latencies;
  fs::create_directories(s->work());
  const fs::path path = s->work() / "bare.bin";
  std::vector<char> page(4096, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    state.ResumeTiming();
    for (std::size_t i = 0; i < kFlushedChanges; ++i) {
      latencies.time([&] {
        const off_t at = append ? static_cast<off_t>(i * page.size()) : 0;
        if (::pwrite(fd, page.data(), page.size(), at) != static_cast<ssize_t>(page.size()) ||
            ::fdatasync(fd) != 0) {
          std::abort();
        }
      });
    }
    state.PauseTiming();
    ::close(fd);
    state.ResumeTiming();
  }
  latencies.report(state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFlushedChanges));
}

std::uint64_t log_used() {
  return files::state_of(app::GUILD()).log.used_bytes();
}

// The store's folder as a kill leaves it after adds that took its log to within a few
// changes of its checkpoint: the most a start after a crash can have to replay.
fs::path store_crash_folder(Sizes* s) {
  const fs::path crash = s->dir / "store_crash";
  if (fs::exists(crash / "GUILD.WAL")) return crash;
  copy_folder(s->store_template(), s->work());
  {
    Cwd cwd(s->work());
    open_members();
    for (std::size_t i = 0; i < kUnflushedChanges; ++i) {
      store_change(Change::kAddWithMemo, i, *s);
      if (log_used() + 16384 > files::WriteLog::checkpoint_size()) break;
    }
    copy_folder(s->work(), crash);
    files::close_all_files();
  }
  return crash;
}

// OPEN of the member file (data, memo, six keys), after a clean end or after a crash (the
// replay of the log included; its flush falls to the run's first checkpoint, untimed here).
void BM_StoreStart(benchmark::State& state, Sizes* s, bool after_crash) {
  const fs::path from = after_crash ? store_crash_folder(s) : s->store_template();
  if (after_crash) {
    const files::LogContents log = files::read_log((from / "GUILD.WAL").string());
    std::size_t bytes = 0;
    for (const auto& change : log.changes) {
      for (const auto& w : change) bytes += w.bytes.size() + files::kLogFrameOverhead;
    }
    state.counters["changes_replayed"] = static_cast<double>(log.changes.size());
    state.counters["log_bytes"] = static_cast<double>(bytes);
  }
  for (auto _ : state) {
    state.PauseTiming();
    copy_folder(from, s->work());
    {
      Cwd cwd(s->work());
      state.ResumeTiming();
      open_members();
      state.PauseTiming();
      files::close_all_files();
    }
    state.ResumeTiming();
  }
}

// SQLite's side: a database whose WAL holds what 2,000 adds with memos left (its own
// checkpoint at 1,000 pages, about 4 MiB, keeps it there), copied as a kill leaves it; the
// start is the open and the first read, which runs the recovery.
void BM_SqliteStart(benchmark::State& state, Sizes* s, bool after_crash) {
  const fs::path crash = s->dir / "sqlite_crash";
  if (after_crash && !fs::exists(crash / "bench.db-wal")) {
    fs::remove_all(s->work());
    fs::create_directories(s->work());
    copy_to_disk(s->sqlite_template(), s->work() / "bench.db");
    SqliteChanger db(s->work() / "bench.db", Setup::kFast, true);
    for (std::size_t i = 0; i < 2000; ++i) db.change(Change::kAddWithMemo, i, *s);
    copy_folder(s->work(), crash);
  }
  if (after_crash) {
    state.counters["wal_bytes"] = static_cast<double>(fs::file_size(crash / "bench.db-wal"));
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(s->work());
    fs::create_directories(s->work());
    if (after_crash) {
      copy_folder(crash, s->work());
    } else {
      copy_to_disk(s->sqlite_template(), s->work() / "bench.db");
    }
    state.ResumeTiming();
    {
      Db db(s->work() / "bench.db", Setup::kFast, true);
      db.exec("SELECT last FROM members WHERE rowid = 1");
    }
  }
}

// A checkpoint with a full log (the files flushed, the log reset), and the log's bytes per
// change of each kind.
void BM_Checkpoint(benchmark::State& state, Sizes* s) {
  double per_change[3] = {0, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    copy_folder(s->store_template(), s->work());
    {
      Cwd cwd(s->work());
      open_members();
      const Change kinds[3] = {Change::kAddWithMemo, Change::kPut, Change::kDelete};
      std::size_t done = 0;
      files::FileState& f = files::state_of(app::GUILD());
      // Each kind from an empty log, in fewer changes than would fill it (20).
      for (int k = 0; k < 3; ++k) {
        store_change(kinds[k], done++, *s);
        f.log.checkpoint();
        const std::uint64_t before = log_used();
        for (std::size_t i = 0; i < 20; ++i) store_change(kinds[k], done + i, *s);
        per_change[k] = static_cast<double>(log_used() - before) / 20.0;
        done += 20;
      }
      while (log_used() + 16384 < files::WriteLog::checkpoint_size()) {
        // Records the deletes above left alone.
        store_change(Change::kPut, 300 + done++ % (kUnflushedChanges - 300), *s);
      }
      state.ResumeTiming();
      f.log.checkpoint();
      state.PauseTiming();
      files::close_all_files();
    }
    state.ResumeTiming();
  }
  state.counters["log_bytes_add_with_memo"] = per_change[0];
  state.counters["log_bytes_change"] = per_change[1];
  state.counters["log_bytes_delete"] = per_change[2];
}

// The import's write side: adds with memos committed `batch` at a time.
void BM_StoreBatch(benchmark::State& state, Sizes* s, std::size_t batch) {
  constexpr std::size_t kRows = 5000;
  for (auto _ : state) {
    state.PauseTiming();
    copy_folder(s->store_template(), s->work());
    {
      Cwd cwd(s->work());
      open_members();
      state.ResumeTiming();
      files::begin_batch(app::GUILD(), batch);
      for (std::size_t i = 0; i < kRows; ++i) store_change(Change::kAddWithMemo, i, *s);
      files::end_batch(app::GUILD());
      files::close_all_files();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

// BUILD of the six member keys from a data file without key files.
void BM_StoreBuild(benchmark::State& state, Sizes* s) {
  for (auto _ : state) {
    state.PauseTiming();
    copy_folder(s->data_only(), s->work());
    {
      Cwd cwd(s->work());
      const int rc = files::open(app::GUILD());
      if (rc != kKeyFileMustBeRebuilt && rc != 0) std::abort();
      state.ResumeTiming();
      benchmark::DoNotOptimize(files::build(app::GUILD()));
      state.PauseTiming();
      files::close_all_files();
    }
    state.ResumeTiming();
  }
}

// The floor of a build: the least work its result needs, on the threads the build has. One
// thread reads the data file once, 4 MiB at a time as the build does, into memory taken and
// touched before the timing (the build reads into a few buffers it takes once); beside it
// six threads, one per key, encode each record's entry as soon as its chunk is in (the
// build's reader and sorters overlap in the same way). Each key's thread then sorts its
// entries with the build's own sort (files/entry_sort.h) with no bound on memory (no runs:
// everything stays in memory), writes the bytes of the built key file under its final name
// (no temporary file, no rename) and flushes it; the folder is flushed once at the end. The
// leaves come from the floor's own sort; the header and the upper nodes (one node in eleven
// or fewer) are copied as the build wrote them, the least work of all. After the first
// timing every file is compared with the build's, byte for byte: a difference aborts.
struct FloorKey {
  files::KeyLayout layout;
  std::size_t entry_size = 0;
  std::uint32_t per_node = 0;
  std::uint32_t nodes = 0;       // the built file's node count
  std::uint32_t first_leaf = 0;  // leaves are the last nodes
  std::uint32_t leaves = 0;
  std::uint32_t first_above = 0;   // first node of the level above the leaves (0: none)
  std::vector<std::uint8_t> head;  // blocks 0 .. first_leaf - 1 of the built file
};

std::vector<FloorKey> floor_keys(const Sizes& s) {
  files::FileDecl& decl = app::GUILD();
  std::vector<FloorKey> out;
  for (std::size_t k = 0; k < decl.keys.size(); ++k) {
    FloorKey f;
    f.layout = files::KeyLayout::of(decl, decl.keys[k]);
    f.entry_size = f.layout.entry_size();
    f.per_node = static_cast<std::uint32_t>(f.layout.max_entries());
    host::File in;
    if (in.open((s.store_template() / kKeyFiles[k]).string(), host::Access::kReadOnly,
                host::Share::kDenyNone) != 0) {
      std::abort();
    }
    std::uint8_t raw[files::kKeyHeaderSize];
    std::size_t got = 0;
    in.read_at(0, raw, sizeof raw, got);
    const files::KeyHeader h = files::KeyHeader::decode(raw);
    f.nodes = h.nodes;
    f.leaves = h.entries == 0 ? 1 : (h.entries + f.per_node - 1) / f.per_node;
    f.first_leaf = f.nodes - f.leaves + 1;
    f.first_above = h.depth > 1 ? f.first_leaf - (f.leaves + f.per_node - 1) / f.per_node : 0;
    f.head.resize(std::size_t{f.first_leaf} * files::kKeyBlockSize);
    in.read_at(0, f.head.data(), f.head.size(), got);
    if (got != f.head.size()) std::abort();
    out.push_back(std::move(f));
  }
  return out;
}

// The floor's key files against the build's, byte for byte.
void require_same_key_files(const fs::path& floor, const fs::path& built) {
  for (const char* name : kKeyFiles) {
    host::File a, b;
    if (a.open((floor / name).string(), host::Access::kReadOnly, host::Share::kDenyNone) != 0 ||
        b.open((built / name).string(), host::Access::kReadOnly, host::Share::kDenyNone) != 0) {
      std::abort();
    }
    std::uint64_t sa = 0, sb = 0;
    a.size(sa);
    b.size(sb);
    std::vector<std::uint8_t> x(1 << 20), y(1 << 20);
    for (std::uint64_t at = 0; sa == sb && at < sa; at += x.size()) {
      std::size_t ga = 0, gb = 0;
      a.read_at(at, x.data(), x.size(), ga);
      b.read_at(at, y.data(), y.size(), gb);
      if (ga != gb || std::memcmp(x.data(), y.data(), ga) != 0) sb = sa + 1;
    }
    if (sa != sb) {
      std::fprintf(stderr, "the floor's %s differs from the build's\n", name);
      std::abort();
    }
  }
}

void BM_Floor(benchmark::State& state, Sizes* s) {
  const std::vector<FloorKey> keys = floor_keys(*s);
  host::File f;
  f.open((s->data_only() / "GUILD.DAT").string(), host::Access::kReadOnly, host::Share::kDenyNone);
  std::uint8_t raw[files::kHeaderSize];
  std::size_t got = 0;
  f.read_at(0, raw, sizeof raw, got);
  const files::Header h = files::decode_header(raw);
  const std::size_t rl = h.record_length;
  const std::size_t count = h.record_count;
  // The memory the records are read into is taken and touched before the timing, as the
  // build reads into a few buffers it takes once: reading is then the copy alone.
  const std::unique_ptr<std::uint8_t[]> records(new std::uint8_t[count * rl]);
  std::memset(records.get(), 0, count * rl);
  bool compared = false;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(s->work());
    fs::create_directories(s->work());
    state.ResumeTiming();
    std::atomic<std::size_t> ready{0};  // records read so far
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      const std::size_t per_chunk = std::max<std::size_t>(1, (std::size_t{4} << 20) / rl);
      for (std::size_t first = 0; first < count; first += per_chunk) {
        const std::size_t n = std::min(per_chunk, count - first);
        std::size_t in = 0;
        f.read_at(h.data_offset + first * rl, records.get() + first * rl, n * rl, in);
        if (in != n * rl) std::abort();
        ready.store(first + n, std::memory_order_release);
      }
    });
    for (std::size_t k = 0; k < keys.size(); ++k) {
      threads.emplace_back([&, k] {
        const FloorKey& key = keys[k];
        const std::size_t es = key.entry_size;
        const std::unique_ptr<std::uint8_t[]> entries(new std::uint8_t[count * es]);
        std::size_t n = 0;
        for (std::size_t r = 0; r < count;) {
          const std::size_t end = ready.load(std::memory_order_acquire);
          if (end == r) {
            std::this_thread::yield();
            continue;
          }
          for (; r < end; ++r) {
            const std::uint8_t* record = records.get() + r * rl;
            if (record[0] & files::kStatusDeleted) continue;
            std::uint8_t* e = entries.get() + n * es;
            files::encode_key(key.layout, record + files::kPrefixSize, e + 4);
            if (!files::belongs_to_key(key.layout, e + 4)) continue;
            const auto number = static_cast<std::uint32_t>(r + 1);
            std::memcpy(e, &number, 4);
            ++n;
          }
        }
        std::vector<files::SortItem> order, scratch;
        files::sort_entries(entries.get(), n, es, key.layout.key_length, order, scratch);
        std::vector<files::SortItem>().swap(scratch);
        host::File out;
        out.create((s->work() / kKeyFiles[k]).string());
        constexpr std::uint32_t kBlockNodes = 256;
        std::vector<std::uint8_t> block(kBlockNodes * files::kKeyBlockSize);
        std::size_t next = 0;
        for (std::uint32_t first = 0; first <= key.nodes; first += kBlockNodes) {
          const std::uint32_t in_block = std::min(kBlockNodes, key.nodes + 1 - first);
          for (std::uint32_t i = 0; i < in_block; ++i) {
            const std::uint32_t number = first + i;
            std::uint8_t* node = block.data() + std::size_t{i} * files::kKeyBlockSize;
            if (number < key.first_leaf) {
              std::memcpy(node, key.head.data() + std::size_t{number} * files::kKeyBlockSize,
                          files::kKeyBlockSize);
              continue;
            }
            std::memset(node, 0, files::kKeyBlockSize);
            const std::uint32_t leaf = number - key.first_leaf;
            const auto taken = static_cast<std::uint32_t>(
                std::min<std::size_t>(key.per_node, order.size() - next));
            for (std::uint32_t e = 0; e < taken; ++e, ++next) {
              std::memcpy(node + files::kNodeHeaderSize + e * es,
                          entries.get() + std::size_t{order[next].index} * es, es);
            }
            const std::uint32_t links[3] = {
                leaf + 1 < key.leaves ? number + 1 : 0, leaf > 0 ? number - 1 : 0,
                key.first_above != 0 ? key.first_above + leaf / key.per_node : 0};
            node[0] = static_cast<std::uint8_t>(taken);
            std::memcpy(node + 1, links, sizeof links);
          }
          out.write_at(std::uint64_t{first} * files::kKeyBlockSize, block.data(),
                       std::size_t{in_block} * files::kKeyBlockSize);
        }
        out.sync();
      });
    }
    for (auto& t : threads) t.join();
    host::sync_directory_of((s->work() / kKeyFiles[0]).string());
    if (!compared) {
      state.PauseTiming();
      require_same_key_files(s->work(), s->store_template());
      compared = true;
      state.ResumeTiming();
    }
  }
}

void BM_SqliteCreateIndex(benchmark::State& state, Sizes* s) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(s->work());
    fs::create_directories(s->work());
    const fs::path path = s->work() / "bench.db";
    copy_to_disk(s->sqlite_rows(), path);
    {
      Db db(path, Setup::kFast, true);
      db.exec("PRAGMA threads=6");
      db.exec("SELECT count(*) FROM members");
      state.ResumeTiming();
      db.create_indexes();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void BM_StoreScan(benchmark::State& state, Sizes* s) {
  Cwd cwd(s->store_template());
  open_members();
  std::size_t rows = 0;
  for (auto _ : state) {
    files::set(gld_key(app::kGldByName));
    rows = 0;
    for (;;) {
      files::next(app::GUILD());
      if (error_code() != 0) break;
      ++rows;
    }
  }
  files::close_all_files();
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_SqliteScan(benchmark::State& state, Sizes* s) {
  Db db(s->sqlite_template(), Setup::kFast, false);
  sqlite3_stmt* st = db.prepare(
      "SELECT * FROM members ORDER BY last COLLATE NOCASE, first COLLATE NOCASE,"
      " m COLLATE NOCASE");
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
      ++rows;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.counters["rows"] = static_cast<double>(rows);
}

// Seeks: to the first name not below a value, and the record read. Random names are the
// full names of members of the file in random order; prefixes are ten two-letter ones over
// and over, so their paths stay in memory.
const char* const kPrefixes[] = {"Sm", "An", "Jo", "Wi", "Ka", "Mo", "Pa", "El", "Qu", "Ro"};

void BM_StoreSeek(benchmark::State& state, Sizes* s, bool random_names) {
  Cwd cwd(s->store_template());
  open_members();
  std::size_t i = 0;
  app::GuildRecord& r = app::guild_record();
  for (auto _ : state) {
    if (random_names) {
      bench::encode_member(s->sample[i++ % s->sample.size()], app::GUILD().record);
    } else {
      std::memset(&r, ' ', sizeof r);
      std::memcpy(r.last, kPrefixes[i++ % std::size(kPrefixes)], 2);
    }
    files::set(gld_key(app::kGldByName), gld_key(app::kGldByName));
    files::next(app::GUILD());
    benchmark::DoNotOptimize(r.first[0]);
  }
  files::close_all_files();
}

void BM_SqliteSeek(benchmark::State& state, Sizes* s, bool random_names) {
  Db db(s->sqlite_template(), Setup::kFast, false);
  sqlite3_stmt* st = db.prepare(
      random_names
          ? "SELECT * FROM members WHERE last = ?1 COLLATE NOCASE AND first = ?2 COLLATE NOCASE"
            " AND m = ?3 COLLATE NOCASE LIMIT 1"
          : "SELECT * FROM members WHERE last >= ?1 COLLATE NOCASE ORDER BY"
            " last COLLATE NOCASE, first COLLATE NOCASE, m COLLATE NOCASE LIMIT 1");
  std::size_t i = 0;
  for (auto _ : state) {
    if (random_names) {
      const bench::Member& m = s->sample[i++ % s->sample.size()];
      sqlite3_bind_text(st, 1, m.last.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, m.first.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 3, m.m.c_str(), -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_text(st, 1, kPrefixes[i++ % std::size(kPrefixes)], -1, SQLITE_STATIC);
    }
    if (sqlite3_step(st) != SQLITE_ROW) std::abort();
    benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// --- Fresh processes: memory and system calls ---------------------------------------------

// SET(key, key) and NEXT on each name, as the seek benchmark does; apart, so that a cache
// simulator can count this alone.
__attribute__((noinline)) void seek_names(const std::vector<app::GuildRecord>& names) {
  for (const app::GuildRecord& r : names) {
    app::guild_record() = r;
    files::set(gld_key(app::kGldByName), gld_key(app::kGldByName));
    files::next(app::GUILD());
  }
}

// The child side: argv = [exe, "--child", what, folder, ...]. Prints its figures on stdout.
int child_main(int argc, char** argv) {
  const std::string what = argv[2];
  const fs::path dir = argv[3];
  if (what == "store-build") {
    // BUILD from a data file without keys: peak resident memory of the whole process.
    Cwd cwd(dir);
    if (argc > 4) files::set_build_sort_memory(std::stoul(argv[4]) << 20);
    const double start = status_mib("VmRSS:");
    if (files::open(app::GUILD()) != kKeyFileMustBeRebuilt) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    files::build(app::GUILD());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.1f %.1f %.1f %.1f\n", start, status_mib("VmHWM:"), status_mib("VmRSS:"), ms);
    return 0;
  }
  if (what == "store-seeks") {
    // Seeks for a cache simulator (valgrind --tool=cachegrind --toggle-collect=*seek_names*):
    // the names of every n-th member in key order, shuffled, each looked up as the seek
    // benchmark does. argv[4]: how many names, argv[5]: the members in the file.
    Cwd cwd(dir);
    open_members();
    const std::size_t want = argc > 4 ? std::stoul(argv[4]) : 20000;
    const files::Key by_name = gld_key(app::kGldByName);
    std::vector<app::GuildRecord> names;
    files::set(by_name);
    const std::size_t members = argc > 5 ? std::stoul(argv[5]) : want;
    const std::size_t every = std::max<std::size_t>(1, members / want);
    for (std::size_t i = 0;; ++i) {
      files::next(app::GUILD());
      if (error_code() != 0) break;
      if (i % every == 0) names.push_back(app::guild_record());
    }
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    seek_names(names);
    files::close_all_files();
    std::printf("%zu\n", names.size());
    return 0;
  }
  if (what == "store-open") {
    // A start: the member file opened (rebuilt first when its keys are missing), one
    // page of the browse by name read, as the menu and a first browse would.
    Cwd cwd(dir);
    open_members();
    files::set(gld_key(app::kGldByName));
    for (int i = 0; i < 20; ++i) files::next(app::GUILD());
    std::printf("%.1f %.1f %.1f %.1f\n", status_mib("VmRSS:"), status_mib("VmHWM:"),
                status_mib("RssAnon:"), status_mib("RssFile:"));
    return 0;
  }
  if (what == "sqlite-index") {
    Db db(dir / "bench.db", Setup::kFast, true);
    db.exec("PRAGMA threads=6");
    const double start = status_mib("VmRSS:");
    db.create_indexes();
    std::printf("%.1f %.1f %.1f\n", start, status_mib("VmHWM:"), status_mib("VmRSS:"));
    return 0;
  }
  if (what == "store-changes" || what == "sqlite-changes") {
    // argv[4]: the change, argv[5]: how many; the folder holds N members and nothing else
    // is done, so the system calls counted around it are the changes' own and the opening's.
    const Change c = argv[4][0] == 'a'   ? Change::kAdd
                     : argv[4][0] == 'c' ? Change::kPut
                                         : Change::kDelete;
    const std::size_t count = std::stoul(argv[5]);
    Sizes s;
    s.n = std::stoul(argv[6]);
    for (std::size_t i = 0; i < count; ++i) {
      s.records.push_back(
          static_cast<std::uint32_t>(1 + i * (s.n / std::max<std::size_t>(1, count))));
    }
    if (what != "sqlite-changes") {
      Cwd cwd(dir);
      open_members();
      for (std::size_t i = 0; i < count; ++i) store_change(c, i, s);
      files::close_all_files();
    } else {
      SqliteChanger db(dir / "bench.db", Setup::kFast, true);
      for (std::size_t i = 0; i < count; ++i) db.change(c, i, s);
    }
    return 0;
  }
  return 2;
}

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

// Runs a child and returns its first line of output.
std::string run_child(const std::string& args) {
  const std::string cmd = "'" + self_path() + "' --child " + args;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char line[256] = {};
  if (std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
  pclose(p);
  return line;
}

void report_memory(const std::vector<Sizes*>& all) {
  // The sort memory of the builds, in MiB: the default (0), and from a million members on a
  // curve of settings (GUILD_BENCH_SORT_MEMORY) to choose the default from.
  const std::vector<std::size_t> curve =
      parse_sizes(std::getenv("GUILD_BENCH_SORT_MEMORY"), "16,64,128,256,512,1024,2048,4096");
  std::printf(
      "\nMemory, each figure from a fresh process (MiB; start = resident before the work;"
      " a build's time is its own, in ms)\n");
  std::printf("%-10s %-36s %9s %9s %9s %9s\n", "N", "what", "start", "peak", "after", "ms");
  for (Sizes* s : all) {
    const std::string n = std::to_string(s->n);
    std::vector<std::size_t> settings = {0};
    if (s->n >= 1000000) settings.insert(settings.end(), curve.begin(), curve.end());
    for (std::size_t mib : settings) {
      copy_folder(s->data_only(), s->work());
      const std::string out = run_child("store-build '" + s->work().string() + "'" +
                                        (mib == 0 ? "" : " " + std::to_string(mib)));
      double a = 0, b = 0, c = 0, ms = 0;
      std::sscanf(out.c_str(), "%lf %lf %lf %lf", &a, &b, &c, &ms);
      const std::string what =
          "store BUILD, " +
          (mib == 0 ? std::to_string(files::build_sort_memory() >> 20) + " MiB (the default)"
                    : std::to_string(mib) + " MiB") +
          " sort memory";
      std::printf("%-10s %-36s %9.1f %9.1f %9.1f %9.0f\n", n.c_str(), what.c_str(), a, b, c, ms);
    }
    if (s->with_sqlite) {
      fs::remove_all(s->work());
      fs::create_directories(s->work());
      copy_to_disk(s->sqlite_rows(), s->work() / "bench.db");
      const std::string out = run_child("sqlite-index '" + s->work().string() + "'");
      double a = 0, b = 0, c = 0;
      std::sscanf(out.c_str(), "%lf %lf %lf", &a, &b, &c);
      std::printf("%-10s %-36s %9.1f %9.1f %9.1f\n", n.c_str(), "SQLite six CREATE INDEX", a, b, c);
    }
    copy_folder(s->store_template(), s->work());
    double rss = 0, hwm = 0;
    std::sscanf(run_child("store-open '" + s->work().string() + "'").c_str(), "%lf %lf", &rss,
                &hwm);
    std::printf("%-10s %-36s %9s %9.1f %9.1f\n", n.c_str(), "store start, keys present", "", hwm,
                rss);
    copy_folder(s->data_only(), s->work());
    std::sscanf(run_child("store-open '" + s->work().string() + "'").c_str(), "%lf %lf", &rss,
                &hwm);
    std::printf("%-10s %-36s %9s %9.1f %9.1f\n", n.c_str(), "store start, keys rebuilt first", "",
                hwm, rss);
  }
}

// System calls of `count` changes of each kind on each side, counted by strace in a child,
// less those of a child that opens the same files and changes nothing.
void report_syscalls(Sizes* s) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    std::printf("\n(strace not found: no system-call counts)\n");
    return;
  }
  const int count = 100;
  auto counts = [&](const std::string& side, const char* change, int k) {
    if (side != "sqlite") {
      copy_folder(s->store_template(), s->work());
    } else {
      fs::remove_all(s->work());
      fs::create_directories(s->work());
      copy_to_disk(s->sqlite_template(), s->work() / "bench.db");
      Db db(s->work() / "bench.db", Setup::kFast, true);  // switched to WAL once, untimed
    }
    const fs::path log = s->dir / "strace.txt";
    const std::string cmd =
        "strace -f -c -o '" + log.string() + "' -e trace=pwrite64,write,pwritev,fdatasync,fsync '" +
        self_path() + "' --child " + std::string(side) + "-changes" + " '" + s->work().string() +
        "' " + change + " " + std::to_string(k) + " " + std::to_string(s->n) + " >/dev/null 2>&1";
    std::map<std::string, double> calls;
    if (std::system(cmd.c_str()) != 0) return calls;
    std::FILE* f = std::fopen(log.c_str(), "r");
    char line[256];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
      double pct, secs, usecs, n;
      char name[64];
      // "% time seconds usecs/call calls [errors] syscall"
      if (std::sscanf(line, "%lf %lf %lf %lf %*s %63s", &pct, &secs, &usecs, &n, name) == 5 ||
          std::sscanf(line, "%lf %lf %lf %lf %63s", &pct, &secs, &usecs, &n, name) == 5) {
        calls[name] = n;
      }
    }
    if (f != nullptr) std::fclose(f);
    return calls;
  };
  std::printf("\nSystem calls per change (N = %zu, %d changes, strace -f -c, less a run of none)\n",
              s->n, count);
  std::printf("%-22s %-8s %9s %9s %9s\n", "side", "change", "writes", "fdatasync", "fsync");
  // The store as it runs: each change one commit of the log, the files flushed at checkpoints.
  for (const char* side : {"store", "sqlite"}) {
    for (const char* change : {"add", "change", "delete"}) {
      auto with = counts(side, change, count);
      auto none = counts(side, change, 0);
      auto per = [&](const char* call) { return (with[call] - none[call]) / count; };
      std::printf("%-22s %-8s %9.2f %9.2f %9.2f\n", side, change,
                  per("pwrite64") + per("write") + per("pwritev"), per("fdatasync"), per("fsync"));
    }
  }
}

// --- The renderer's bytes ----------------------------------------------------------------

// A browse-like screen: a frame, a heading, and 18 rows of name, club and phone from a list
// in name order starting at `first`, the bar on row `bar`.
host::CellGrid browse_screen(const std::vector<bench::Member>& sorted, std::size_t first, int bar) {
  host::CellGrid g;
  g.fill(host::Cell{' ', 0x07});
  auto put = [&](int row, int col, const std::string& text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size() && col - 1 + static_cast<int>(i) < host::kCols; ++i) {
      g[(row - 1) * host::kCols + col - 1 + i] =
          host::Cell{static_cast<std::uint8_t>(text[i]), attr};
    }
  };
  put(1, 1, std::string(80, '\xcd'), 0x1F);
  put(2, 3, "BROWSE BY NAME", 0x1E);
  put(3, 1, std::string(80, '\xc4'), 0x1F);
  for (int row = 0; row < 18; ++row) {
    const std::uint8_t attr = row + 1 == bar ? 0x70 : 0x1F;
    put(4 + row, 1, std::string(80, ' '), attr);
    const bench::Member& m = sorted[first + row];
    put(4 + row, 3, m.last + ", " + m.first + " " + m.m, attr);
    put(4 + row, 36, m.club, attr);
    put(4 + row, 64, std::to_string(m.home_phone), attr);
  }
  put(25, 1, "PgUp/PgDn page  Up/Down line  Enter select  Esc leave", 0x70);
  return g;
}

// The least bytes any output can take from `before` to `after`: the frame's brackets (sync
// on and off, the closing SGR reset), every changed cell's glyph, each change of SGR
// between consecutive changed cells, and at least one byte to get to each changed cell that
// does not follow the one before.
std::size_t least_bytes(const host::Renderer& r, const host::CellGrid& before,
                        const host::CellGrid& after) {
  std::size_t bytes = 16 + 4;
  int last = -2;
  std::string sgr;
  for (int i = 0; i < host::kRows * host::kCols; ++i) {
    if (before[i] == after[i]) continue;
    bytes += r.glyph(after[i].ch, after[i].attr).size();
    if (r.sgr(after[i].attr) != sgr) {
      sgr = r.sgr(after[i].attr);
      bytes += sgr.size();
    }
    if (i != last + 1 || i % host::kCols == 0) ++bytes;
    last = i;
  }
  return bytes;
}

int digits(int n) {
  return n >= 10 ? 2 : 1;
}

// The fewest bytes of a cursor move from row r0, column c0 (0: not known) to r1, c1 by CUP,
// CHA, CR, CUF/CUB, BS, LF and CUD.
std::size_t move_bytes(int r0, int c0, int r1, int c1) {
  auto count = [](int n) { return 3 + (n > 1 ? digits(n) : 0); };  // CSI [n] letter
  std::size_t best = 3 + (r1 > 1 || c1 > 1 ? digits(r1) : 0) + (c1 > 1 ? 1 + digits(c1) : 0);
  if (r0 == 0 || r1 < r0) return best;
  const int down = r1 - r0;
  const std::size_t vertical = down == 0 ? 0 : down <= 3 ? down : count(down);
  std::size_t horizontal = c1 == 1 ? 1 : 3 + digits(c1);
  if (c0 != 0 && c1 == c0) horizontal = 0;
  if (c0 != 0 && c1 > c0) horizontal = std::min<std::size_t>(horizontal, count(c1 - c0));
  if (c0 != 0 && c1 < c0) {
    horizontal = std::min<std::size_t>(horizontal, c0 - c1 <= 3 ? c0 - c1 : count(c0 - c1));
  }
  return std::min(best, vertical + horizontal);
}

// The bytes of the ideal output of the goals: the frame's brackets, only the changed
// cells, SGR where it changes, and the cheapest cursor move before each run of them.
std::size_t changed_cells_bytes(const host::Renderer& r, const host::CellGrid& before,
                                const host::CellGrid& after) {
  std::size_t bytes = 16 + 4;
  int row = 0, col = 0;  // where the cursor is; 0: not known
  std::string sgr;
  for (int i = 0; i < host::kRows * host::kCols; ++i) {
    if (before[i] == after[i]) continue;
    const int r1 = i / host::kCols + 1, c1 = i % host::kCols + 1;
    if (r1 != row || c1 != col) bytes += move_bytes(row, col, r1, c1);
    if (r.sgr(after[i].attr) != sgr) {
      sgr = r.sgr(after[i].attr);
      bytes += sgr.size();
    }
    bytes += r.glyph(after[i].ch, after[i].attr).size();
    row = r1;
    col = c1 < host::kCols ? c1 + 1 : 0;
  }
  return bytes;
}

void report_renderer() {
  auto members = bench::generate_members(2000, 5);
  std::sort(members.begin(), members.end(), [](const bench::Member& a, const bench::Member& b) {
    return a.last != b.last ? a.last < b.last : a.first < b.first;
  });
  std::printf("\nRenderer bytes (16 colours), summed over 50 moves of each kind\n");
  std::printf("%-12s %10s %14s %10s %14s %12s\n", "move", "renderer", "changed+moves", "least",
              "ratio to c+m", "ratio to least");
  struct Move {
    const char* name;
    std::size_t step;  // first row moves by this much
    int bar_from, bar_to;
  };
  for (const Move mv : {Move{"page down", 18, 1, 1}, Move{"line down", 0, 5, 6}}) {
    std::size_t sent = 0, least = 0, plain = 0;
    for (std::size_t k = 0; k < 50; ++k) {
      host::Renderer r;
      const std::size_t first = 20 + k * 19;
      const host::CellGrid a = browse_screen(members, first, mv.bar_from);
      const host::CellGrid b = browse_screen(members, first + mv.step, mv.bar_to);
      const host::CursorState hidden{1, 1, host::CursorShape::kHidden};
      r.frame(a, hidden);
      sent += r.frame(b, hidden).size();
      least += least_bytes(r, a, b);
      plain += changed_cells_bytes(r, a, b);
    }
    std::printf("%-12s %10zu %14zu %10zu %14.3f %12.3f\n", mv.name, sent, plain, least,
                static_cast<double>(sent) / static_cast<double>(plain),
                static_cast<double>(sent) / static_cast<double>(least));
  }
}

// --- Start-up through a pty ---------------------------------------------------------------

// One start of `argv` in `dir` on a new pty, the bench standing in for the terminal (it
// answers the device-attributes question as a terminal that knows no more would, so the
// program asks nothing else): the bytes until the end of the `frames`-th synchronized update
// (or, with frames 0, until 300 ms pass without output), and the milliseconds from the fork
// to the last of them. The program is then ended with SIGTERM, as a hang-up would.
struct PtyRun {
  std::string bytes;
  double ms = 0;
};

PtyRun run_on_pty(const std::vector<std::string>& argv, const fs::path& dir, int frames) {
  PtyRun out;
  int fd = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
  if (pid < 0) return out;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  const std::string end_frame = "\x1b[?2026l";
  int seen = 0;
  bool answered = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, frames == 0 ? 300 : 5000) <= 0) break;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    const std::size_t before = out.bytes.size();
    out.bytes.append(buf, static_cast<std::size_t>(n));
    out.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!answered && out.bytes.find("\x1b[c") != std::string::npos) {
      answered = true;
      const char da[] = "\x1b[?62;22c";
      if (::write(fd, da, sizeof da - 1) < 0) break;
    }
    // Count the ends of frames in what came, reaching back over a split sequence.
    for (std::size_t at = before >= end_frame.size() ? before - end_frame.size() + 1 : 0;
         (at = out.bytes.find(end_frame, at)) != std::string::npos; at += end_frame.size()) {
      ++seen;
    }
    if (frames > 0 && seen >= frames) break;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fd);
  return out;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The program's start to its finished main menu, against a process that writes the same
// bytes and nothing else (cat of them), on a pty each; the menu of the member file of N.
void report_startup(const std::vector<Sizes*>& all) {
  const fs::path guild = fs::path(self_path()).parent_path().parent_path() / "guild";
  if (!fs::exists(guild)) {
    std::printf("\n(%s not found: no start-up figures)\n", guild.c_str());
    return;
  }
  constexpr int kStarts = 20;
  std::printf("\nStart-up through a pty to the finished main menu, median of %d starts (ms)\n",
              kStarts);
  std::printf("%-10s %10s %10s %7s %8s\n", "N", "guild", "bare frame", "ratio", "bytes");
  for (Sizes* s : all) {
    const fs::path dir = s->dir / "start";
    copy_folder(s->store_template(), dir);
    // The first start makes the organization file; the second shows the frame every start
    // after it shows.
    run_on_pty({guild.string()}, dir, 0);
    const PtyRun reference = run_on_pty({guild.string()}, dir, 0);
    const int frames = count_of(reference.bytes, "\x1b[?2026l");
    const fs::path frame_file = s->dir / "first-frame.bin";
    {
      std::FILE* f = std::fopen(frame_file.c_str(), "wb");
      if (f == nullptr) continue;
      std::fwrite(reference.bytes.data(), 1, reference.bytes.size(), f);
      std::fclose(f);
    }
    std::vector<double> program, bare;
    for (int i = 0; i < kStarts; ++i) {
      program.push_back(run_on_pty({guild.string()}, dir, frames).ms);
      bare.push_back(run_on_pty({"/bin/cat", frame_file.string()}, dir, frames).ms);
    }
    auto median = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    const double a = median(program), b = median(bare);
    std::printf("%-10zu %10.2f %10.2f %7.2f %8zu\n", s->n, a, b, a / b, reference.bytes.size());
    fs::remove_all(dir);
  }
}

// --- Ratios ------------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      if (auto at = name.find("/iterations:"); at != std::string::npos) name.erase(at);
      if (auto at = name.find("/real_time"); at != std::string::npos) name.erase(at);
      times_[name] = r.GetAdjustedRealTime();
      if (auto m = r.counters.find("median_us"); m != r.counters.end()) medians_[name] = m->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Mean ratios of the pairs' times; for pairs of changes timed one by one, the medians of a
  // change on each side and their ratio too.
  void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::printf("\n%-40s %-40s %12s %12s %7s %10s %10s %7s\n", "store", "peer", "store", "peer",
                "ratio", "median us", "peer", "ratio");
    for (const auto& [a, b] : pairs) {
      auto ia = times_.find(a), ib = times_.find(b);
      if (ia == times_.end() || ib == times_.end()) continue;
      std::printf("%-40s %-40s %12.3f %12.3f %7.3f", a.c_str(), b.c_str(), ia->second, ib->second,
                  ia->second / ib->second);
      auto ma = medians_.find(a), mb = medians_.find(b);
      if (ma != medians_.end() && mb != medians_.end()) {
        std::printf(" %10.2f %10.2f %7.3f", ma->second, mb->second, ma->second / mb->second);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--child") == 0) return child_main(argc, argv);
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<Sizes>> all;
  for (std::size_t n : parse_sizes(std::getenv("GUILD_BENCH_SIZES"), "10000,100000,1000000")) {
    all.push_back(std::make_unique<Sizes>(Sizes{n, true, true, work_root() / std::to_string(n)}));
  }
  for (std::size_t n : parse_sizes(std::getenv("GUILD_BENCH_BIG"), "10000000")) {
    all.push_back(std::make_unique<Sizes>(Sizes{n, false, true, work_root() / std::to_string(n)}));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<Sizes*> sizes;
  for (auto& up : all) {
    Sizes* s = up.get();
    sizes.push_back(s);
    std::fprintf(stderr, "preparing %zu members\n", s->n);
    prepare(*s);
    const std::string tag = "/" + std::to_string(s->n);
    const int builds = s->n >= 1000000 ? 3 : 5;
    auto reg = [&](const std::string& name, auto fn, int iterations, benchmark::TimeUnit unit) {
      auto* b = benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(unit)->UseRealTime();
      if (iterations > 0) b->Iterations(iterations);
    };
    reg(
        "build_six_keys" + tag, [s](benchmark::State& st) { BM_StoreBuild(st, s); }, builds,
        benchmark::kMillisecond);
    reg(
        "floor" + tag, [s](benchmark::State& st) { BM_Floor(st, s); }, builds,
        benchmark::kMillisecond);
    pairs.push_back({"build_six_keys" + tag, "floor" + tag});
    if (s->with_sqlite) {
      reg(
          "sqlite_create_index" + tag, [s](benchmark::State& st) { BM_SqliteCreateIndex(st, s); },
          1, benchmark::kMillisecond);
      pairs.push_back({"build_six_keys" + tag, "sqlite_create_index" + tag});
    }

    // The start after a clean end and after a crash, and a checkpoint of a full log.
    for (bool crash : {false, true}) {
      reg(
          std::string("store_start_") + (crash ? "after_crash" : "clean") + tag,
          [s, crash](benchmark::State& st) { BM_StoreStart(st, s, crash); }, 5,
          benchmark::kMillisecond);
    }
    pairs.push_back({"store_start_after_crash" + tag, "store_start_clean" + tag});
    reg(
        "store_checkpoint" + tag, [s](benchmark::State& st) { BM_Checkpoint(st, s); }, 3,
        benchmark::kMillisecond);

    // Unflushed adds, and flushed adds, changes and deletes, into a file of N members.
    const std::string store_add = "store_add_noflush" + tag;
    reg(
        store_add,
        [s](benchmark::State& st) {
          BM_StoreChanges(st, s, Change::kAdd, kUnflushedChanges, false);
        },
        1, benchmark::kMillisecond);
    if (s->with_sqlite) {
      reg(
          "sqlite_wal_off_add" + tag,
          [s](benchmark::State& st) {
            BM_SqliteChanges(st, s, Change::kAdd, kUnflushedChanges, false, Setup::kFast);
          },
          1, benchmark::kMillisecond);
      reg(
          "sqlite_rollback_off_add" + tag,
          [s](benchmark::State& st) {
            BM_SqliteChanges(st, s, Change::kAdd, kUnflushedChanges, false, Setup::kRollback);
          },
          1, benchmark::kMillisecond);
      pairs.push_back({store_add, "sqlite_wal_off_add" + tag});
      pairs.push_back({store_add, "sqlite_rollback_off_add" + tag});
      for (Change c : {Change::kAdd, Change::kAddWithMemo, Change::kPut, Change::kDelete}) {
        const std::string what = std::string(change_name(c)) + tag;
        reg(
            "store_flushed_" + what,
            [s, c](benchmark::State& st) { BM_StoreChanges(st, s, c, kFlushedChanges, true); }, 1,
            benchmark::kMillisecond);
        reg(
            "sqlite_wal_full_" + what,
            [s, c](benchmark::State& st) {
              BM_SqliteChanges(st, s, c, kFlushedChanges, true, Setup::kFast);
            },
            1, benchmark::kMillisecond);
        pairs.push_back({"store_flushed_" + what, "sqlite_wal_full_" + what});
        if (c == Change::kAdd) {
          reg(
              "sqlite_rollback_full_" + what,
              [s, c](benchmark::State& st) {
                BM_SqliteChanges(st, s, c, kFlushedChanges, true, Setup::kRollback);
              },
              1, benchmark::kMillisecond);
          pairs.push_back({"store_flushed_" + what, "sqlite_rollback_full_" + what});
        }
      }

      for (bool append : {true, false}) {
        const std::string bare =
            std::string("bare_4k_write_fdatasync_") + (append ? "append" : "overwrite") + tag;
        reg(
            bare, [s, append](benchmark::State& st) { BM_BareWrite(st, s, append); }, 1,
            benchmark::kMillisecond);
        pairs.push_back({"store_flushed_add" + tag, bare});
      }
      for (bool crash : {false, true}) {
        const std::string what = std::string(crash ? "after_crash" : "clean") + tag;
        reg(
            "sqlite_start_" + what,
            [s, crash](benchmark::State& st) { BM_SqliteStart(st, s, crash); }, 5,
            benchmark::kMillisecond);
      }
      pairs.push_back({"store_start_after_crash" + tag, "sqlite_start_after_crash" + tag});
      if (s->n == 100000) {
        for (std::size_t batch : {1, 100, 1000, 10000}) {
          reg(
              "store_import_batch_" + std::to_string(batch) + tag,
              [s, batch](benchmark::State& st) { BM_StoreBatch(st, s, batch); }, 1,
              benchmark::kMillisecond);
        }
      }
    }
    if (s->sqlite_reads) {
      reg(
          "store_scan_by_name" + tag, [s](benchmark::State& st) { BM_StoreScan(st, s); }, 0,
          benchmark::kMillisecond);
      reg(
          "sqlite_scan_by_name" + tag, [s](benchmark::State& st) { BM_SqliteScan(st, s); }, 0,
          benchmark::kMillisecond);
      pairs.push_back({"store_scan_by_name" + tag, "sqlite_scan_by_name" + tag});
      for (bool random : {true, false}) {
        const std::string what = std::string(random ? "random_name" : "prefix") + tag;
        reg(
            "store_seek_" + what,
            [s, random](benchmark::State& st) { BM_StoreSeek(st, s, random); }, 0,
            benchmark::kMicrosecond);
        reg(
            "sqlite_seek_" + what,
            [s, random](benchmark::State& st) { BM_SqliteSeek(st, s, random); }, 0,
            benchmark::kMicrosecond);
        pairs.push_back({"store_seek_" + what, "sqlite_seek_" + what});
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(pairs);
  // GUILD_BENCH_REPORTS: which reports run after the timings (default all of them).
  const std::string reports = std::getenv("GUILD_BENCH_REPORTS") != nullptr
                                  ? std::getenv("GUILD_BENCH_REPORTS")
                                  : "memory,syscalls,renderer,startup";
  auto wants = [&](const char* report) { return reports.find(report) != std::string::npos; };
  if (wants("memory")) report_memory(sizes);
  for (Sizes* s : sizes) {
    if (wants("syscalls") && s->with_sqlite && s->n >= 100000) {
      report_syscalls(s);
      break;
    }
  }
  if (wants("renderer")) report_renderer();
  if (wants("startup")) report_startup(sizes);
  benchmark::Shutdown();
  return 0;
}
