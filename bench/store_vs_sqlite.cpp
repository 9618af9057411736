// The member store beside SQLite on the same generated members: key builds, adds with and
// without flushing, key-order reads and prefix seeks. Each store figure is printed as a
// ratio to SQLite's (below 1: the store is faster).
//
// Sizes: GUILD_BENCH_SIZES (comma-separated, default 10000,100000,1000000). Flushed adds are
// measured over GUILD_BENCH_FLUSHED adds (default 2000) onto an empty file: at a few hundred
// a second a million would take an hour on each side, and the rate does not depend on N
// (the flush count decides it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "bench/member_data.h"
#include "files/data_file.h"
#include "files/key_build.h"
#include "files/key_value.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/host/file.h"

namespace fs = std::filesystem;
using namespace guild;

namespace {

std::vector<std::size_t> sizes() {
  const char* env = std::getenv("GUILD_BENCH_SIZES");
  std::string s = env ? env : "10000,100000,1000000";
  std::vector<std::size_t> out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    out.push_back(std::stoul(s.substr(pos, end - pos)));
    pos = end + 1;
  }
  return out;
}

std::size_t flushed_adds() {
  const char* env = std::getenv("GUILD_BENCH_FLUSHED");
  return env ? std::stoul(env) : 2000;
}

fs::path work_root() {
  const char* env = std::getenv("GUILD_BENCH_DIR");
  return env ? fs::path(env) : fs::temp_directory_path() / "guild-bench";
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

void remove_store_files(const fs::path& dir) {
  for (const char* n : {"GUILD.DAT", "GUILD.MEM", "GUILD.K01", "GUILD.K02", "GUILD.K03",
                        "GUILD.K04", "GUILD.K05", "GUILD.K06", "GUILD.BLD", "GUILD.KTP"}) {
    fs::remove(dir / n);
  }
}

// Writes GUILD.DAT with the members as live records (and an empty memo file), no key files:
// the starting point of a key build.
void write_member_file(const fs::path& dir, const std::vector<bench::Member>& members) {
  remove_store_files(dir);
  files::FileDecl& decl = app::GUILD();
  const std::string name = (dir / "GUILD.DAT").string();
  if (files::create_data_file(decl, name) != 0) std::abort();
  files::Header h = files::new_header(decl);
  const std::size_t rl = h.record_length;
  std::vector<std::uint8_t> buf(rl * members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::uint8_t* r = buf.data() + i * rl;
    r[0] = files::kStatusAdded;
    bench::encode_member(members[i], r + files::kPrefixSize);
  }
  host::File f;
  if (f.open(name, host::Access::kReadWrite) != 0) std::abort();
  std::uint64_t size = 0;
  f.size(size);
  f.write_at(size, buf.data(), buf.size());
  std::uint8_t raw[files::kHeaderSize];
  std::size_t got = 0;
  f.read_at(0, raw, sizeof raw, got);
  h = files::decode_header(raw);
  h.record_count = static_cast<std::uint32_t>(members.size());
  h.first_live = members.empty() ? 0 : 1;
  h.last_live = static_cast<std::uint32_t>(members.size());
  const auto bytes = files::encode_header(h);
  f.write_at(0, bytes.data(), bytes.size());
  f.sync();
}

files::Key gld_key(int number) {
  return files::Key{&app::GUILD(), number - 1};
}

// Opens the member file; builds its keys when they are missing.
void open_members() {
  int rc = files::open(app::GUILD());
  if (rc == kKeyFileMustBeRebuilt) rc = files::build(app::GUILD());
  if (rc != 0 && rc != kFileOpenedReadOnly) {
    std::fprintf(stderr, "open failed: %d\n", rc);
    std::abort();
  }
}

// --- SQLite ------------------------------------------------------------------------------

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const fs::path& path, bool full_sync) {
    fs::remove(path);
    fs::remove(path.string() + "-journal");
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    exec("PRAGMA journal_mode=DELETE");
    exec(full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    exec(
        "CREATE TABLE members(last TEXT, first TEXT, fi TEXT, m TEXT, club TEXT, position TEXT,"
        " address TEXT, city TEXT, zip TEXT, state TEXT, homephone INTEGER, workphone INTEGER,"
        " hired INTEGER, birth INTEGER, spouse TEXT)");
  }
  ~Db() { sqlite3_close(db); }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
      std::abort();
    }
  }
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
  void insert_all(const std::vector<bench::Member>& ms, bool one_transaction) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO members VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st,
                       nullptr);
    if (one_transaction) exec("BEGIN");
    for (const auto& m : ms) insert(st, m);
    if (one_transaction) exec("COMMIT");
    sqlite3_finalize(st);
  }
  static void insert(sqlite3_stmt* st, const bench::Member& m) {
    int i = 1;
    for (const std::string* s : {&m.last, &m.first}) {
      sqlite3_bind_text(st, i++, s->c_str(), -1, SQLITE_STATIC);
    }
    const std::string fi = m.first.substr(0, 1);
    sqlite3_bind_text(st, i++, fi.c_str(), -1, SQLITE_TRANSIENT);
    for (const std::string* s :
         {&m.m, &m.club, &m.position, &m.address, &m.city, &m.zip, &m.state}) {
      sqlite3_bind_text(st, i++, s->c_str(), -1, SQLITE_STATIC);
    }
    sqlite3_bind_int64(st, i++, m.home_phone);
    sqlite3_bind_int64(st, i++, m.work_phone);
    sqlite3_bind_int(st, i++, m.hired);
    sqlite3_bind_int(st, i++, m.birth);
    sqlite3_bind_text(st, i++, m.spouse.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
};

// --- Benchmarks --------------------------------------------------------------------------

struct Setup {
  std::size_t n;
  std::vector<bench::Member> members;
  fs::path dir;
};

// Resident memory in MiB from /proc/self/status ("VmRSS:" now, "VmHWM:" the peak since the
// last reset of the peak).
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
void reset_peak_rss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// BUILD of the six member keys from a data file without key files. `sort_mib` 0: the
// default sort memory. The counter build_peak_MiB is the growth of resident memory during
// the build (peak less the size before), so the sort memory's bound shows.
void store_build(benchmark::State& state, Setup* s, std::size_t sort_mib) {
  write_member_file(s->dir, s->members);
  if (sort_mib != 0) files::set_build_sort_memory(sort_mib << 20);
  Cwd cwd(s->dir);
  int rc = files::open(app::GUILD());
  if (rc != kKeyFileMustBeRebuilt && rc != 0) std::abort();
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = status_mib("VmRSS:");
    reset_peak_rss();
    state.ResumeTiming();
    rc = files::build(app::GUILD());
    benchmark::DoNotOptimize(rc);
    state.PauseTiming();
    peak = std::max(peak, status_mib("VmHWM:") - before);
    state.ResumeTiming();
  }
  files::close_all_files();
  files::reset_build_sort_memory();
  state.counters["build_peak_MiB"] = peak;
}
void BM_StoreBuild(benchmark::State& state, Setup* s) {
  store_build(state, s, 0);
}

// The floor: one read of the data file and six in-memory sorts of the entries.
void BM_FloorReadAndSort(benchmark::State& state, Setup* s) {
  write_member_file(s->dir, s->members);
  files::FileDecl& decl = app::GUILD();
  std::vector<files::KeyLayout> layouts;
  for (const auto& k : decl.keys) layouts.push_back(files::KeyLayout::of(decl, k));
  for (auto _ : state) {
    host::File f;
    f.open((s->dir / "GUILD.DAT").string(), host::Access::kReadOnly, host::Share::kDenyNone);
    std::uint64_t size = 0;
    f.size(size);
    std::vector<std::uint8_t> all(size);
    std::size_t got = 0;
    f.read_at(0, all.data(), all.size(), got);
    const files::Header h = files::decode_header(all.data());
    for (const auto& layout : layouts) {
      const std::size_t es = layout.entry_size();
      std::vector<std::uint8_t> entries(es * h.record_count);
      for (std::uint32_t r = 0; r < h.record_count; ++r) {
        std::uint8_t* e = entries.data() + r * es;
        files::encode_key(layout, all.data() + h.data_offset + r * h.record_length + 5, e);
        std::memcpy(e + layout.key_length, &r, 4);
      }
      std::vector<std::uint32_t> order(h.record_count);
      for (std::uint32_t i = 0; i < h.record_count; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c =
            std::memcmp(entries.data() + a * es, entries.data() + b * es, layout.key_length);
        return c != 0 ? c < 0 : a < b;
      });
      benchmark::DoNotOptimize(order.data());
    }
  }
}

void BM_SqliteCreateIndex(benchmark::State& state, Setup* s) {
  for (auto _ : state) {
    state.PauseTiming();
    Db db(s->dir / "bench.db", false);
    db.insert_all(s->members, true);
    state.ResumeTiming();
    db.create_indexes();
  }
}

void store_adds(benchmark::State& state, Setup* s, std::size_t count, bool flush) {
  host::set_sync_enabled(flush);
  for (auto _ : state) {
    state.PauseTiming();
    remove_store_files(s->dir);
    Cwd cwd(s->dir);
    if (files::create(app::GUILD()) != 0) std::abort();
    state.ResumeTiming();
    for (std::size_t i = 0; i < count; ++i) {
      bench::encode_member(s->members[i], app::GUILD().record);
      std::memset(app::GUILD().memo, ' ', app::kGuildMemoSize);
      files::add(app::GUILD());
    }
    state.PauseTiming();
    files::close_all_files();
    state.ResumeTiming();
  }
  host::set_sync_enabled(true);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void sqlite_adds(benchmark::State& state, Setup* s, std::size_t count, bool flush) {
  for (auto _ : state) {
    state.PauseTiming();
    Db db(s->dir / "bench.db", flush);
    db.create_indexes();
    std::vector<bench::Member> some(s->members.begin(), s->members.begin() + count);
    state.ResumeTiming();
    db.insert_all(some, false);  // autocommit: one transaction each
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_StoreScan(benchmark::State& state, Setup* s) {
  write_member_file(s->dir, s->members);
  Cwd cwd(s->dir);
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

void BM_SqliteScan(benchmark::State& state, Setup* s) {
  Db db(s->dir / "bench.db", false);
  db.insert_all(s->members, true);
  db.create_indexes();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.db,
                     "SELECT * FROM members ORDER BY last COLLATE NOCASE, first COLLATE NOCASE,"
                     " m COLLATE NOCASE",
                     -1, &st, nullptr);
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

// Prefix seeks: position at the first name not below a two-letter prefix, read one record.
const char* const kPrefixes[] = {"Sm", "An", "Jo", "Wi", "Ka", "Mo", "Pa", "El", "Qu", "Ro"};

void BM_StoreSeek(benchmark::State& state, Setup* s) {
  write_member_file(s->dir, s->members);
  Cwd cwd(s->dir);
  open_members();
  std::size_t i = 0;
  for (auto _ : state) {
    app::GuildRecord& r = app::guild_record();
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.last, kPrefixes[i++ % std::size(kPrefixes)], 2);
    files::set(gld_key(app::kGldByName), gld_key(app::kGldByName));
    files::next(app::GUILD());
    benchmark::DoNotOptimize(r.first[0]);
  }
  files::close_all_files();
}

void BM_SqliteSeek(benchmark::State& state, Setup* s) {
  Db db(s->dir / "bench.db", false);
  db.insert_all(s->members, true);
  db.create_indexes();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.db,
                     "SELECT * FROM members WHERE last >= ?1 COLLATE NOCASE ORDER BY"
                     " last COLLATE NOCASE, first COLLATE NOCASE, m COLLATE NOCASE LIMIT 1",
                     -1, &st, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, kPrefixes[i++ % std::size(kPrefixes)], -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// Collects every result so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Pairs are named without the "/iterations:N" that fixed iteration counts add.
      std::string name = r.benchmark_name();
      if (auto at = name.find("/iterations:"); at != std::string::npos) name.erase(at);
      times_[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::printf("\n%-44s %14s %14s %9s\n", "store / peer", "store", "peer", "ratio");
    for (const auto& [a, b] : pairs) {
      auto ia = times_.find(a), ib = times_.find(b);
      if (ia == times_.end() || ib == times_.end()) continue;
      std::printf("%-44s %14.3f %14.3f %9.3f\n", a.c_str(), ia->second, ib->second,
                  ia->second / ib->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<Setup>> setups;
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::size_t flushed = flushed_adds();
  for (std::size_t n : sizes()) {
    auto s = std::make_unique<Setup>();
    s->n = n;
    s->members = bench::generate_members(n);
    s->dir = work_root() / std::to_string(n);
    fs::create_directories(s->dir);
    Setup* p = s.get();
    const std::string tag = "/" + std::to_string(n);
    const int once = n >= 100000 ? 1 : 3;

    benchmark::RegisterBenchmark(("build_six_keys" + tag).c_str(), BM_StoreBuild, p)
        ->Iterations(once)
        ->Unit(benchmark::kMillisecond);
    if (n >= 1000000) {
      benchmark::RegisterBenchmark(("build_six_keys_sort64MiB" + tag).c_str(),
                                   [p](benchmark::State& st) { store_build(st, p, 64); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("floor_read_sort" + tag).c_str(), BM_FloorReadAndSort, p)
        ->Iterations(once)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("sqlite_create_index" + tag).c_str(), BM_SqliteCreateIndex, p)
        ->Iterations(once)
        ->Unit(benchmark::kMillisecond);
    pairs.push_back({"build_six_keys" + tag, "sqlite_create_index" + tag});
    pairs.push_back({"build_six_keys" + tag, "floor_read_sort" + tag});

    const std::size_t unflushed = std::min<std::size_t>(n, 100000);
    benchmark::RegisterBenchmark(
        ("add_noflush" + tag).c_str(),
        [p, unflushed](benchmark::State& st) { store_adds(st, p, unflushed, false); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("sqlite_insert_nosync" + tag).c_str(),
        [p, unflushed](benchmark::State& st) { sqlite_adds(st, p, unflushed, false); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    pairs.push_back({"add_noflush" + tag, "sqlite_insert_nosync" + tag});

    benchmark::RegisterBenchmark(("scan_by_name" + tag).c_str(), BM_StoreScan, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("sqlite_scan_by_name" + tag).c_str(), BM_SqliteScan, p)
        ->Unit(benchmark::kMillisecond);
    pairs.push_back({"scan_by_name" + tag, "sqlite_scan_by_name" + tag});

    benchmark::RegisterBenchmark(("seek_by_name" + tag).c_str(), BM_StoreSeek, p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("sqlite_seek_by_name" + tag).c_str(), BM_SqliteSeek, p)
        ->Unit(benchmark::kMicrosecond);
    pairs.push_back({"seek_by_name" + tag, "sqlite_seek_by_name" + tag});

    if (setups.empty()) {
      const std::size_t count = std::min(flushed, n);
      benchmark::RegisterBenchmark(
          "add_flushed", [p, count](benchmark::State& st) { store_adds(st, p, count, true); })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(
          "sqlite_insert_full_sync",
          [p, count](benchmark::State& st) { sqlite_adds(st, p, count, true); })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      pairs.push_back({"add_flushed", "sqlite_insert_full_sync"});
    }
    setups.push_back(std::move(s));
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(pairs);
  benchmark::Shutdown();
  return 0;
}
