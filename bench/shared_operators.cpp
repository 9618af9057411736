// Several operators on one shared folder: saves per second and save latency with 1, 2, 4 and
// 8 operator processes adding and changing members at once, one operator shared against the
// same one exclusive, the poll of a browse when nothing changed, and an import's batch as a
// write operation. Prints a table; bench/README.md keeps one run of it.
//
//   ./build/bench/bench/shared_operators
// GUILD_BENCH_MEMBERS (default 10000): members in the file; GUILD_BENCH_SECONDS (default 3):
// the time of each run of operators; GUILD_BENCH_DIR: the work folder (default in /tmp);
// GUILD_BENCH_ONLY=exclusive or shared: that one-operator run alone (for a profiler).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "bench/member_data.h"
#include "files/record_ops.h"
#include "files/shared_access.h"
#include "files/shared_folder.h"
#include "runtime/error.h"

namespace {

using Clock = std::chrono::steady_clock;
using guild::app::GUILD;
namespace files = guild::files;

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atol(text) > 0 ? static_cast<std::size_t>(std::atol(text))
                                                : fallback;
}

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s (error %d)\n", what, guild::error_code());
  std::exit(1);
}

void make_members(std::size_t n) {
  must(files::create(GUILD()) == 0, "create");
  files::begin_batch(GUILD(), files::kAddsPerBatch);
  guild::bench::for_each_chunk(n, [](const std::vector<guild::bench::Member>& chunk) {
    for (const auto& m : chunk) {
      guild::bench::encode_member(m, GUILD().record);
      std::memset(GUILD().memo, ' ', guild::app::kGuildMemoSize);
      files::add(GUILD());
      must(guild::error_code() == 0, "add");
    }
  });
  files::end_batch(GUILD());
  files::close_all_files();
}

// One operator's saves until `end`: a change of a random member (its city and memo) three
// times in four, an add otherwise; each save's time in microseconds.
std::vector<double> saves(std::size_t members, unsigned seed, Clock::time_point end) {
  std::vector<double> times;
  std::mt19937 random(seed);
  must(files::open(GUILD()) == 0, "open");
  int added = 0;
  while (Clock::now() < end) {
    const bool change = random() % 4 != 0;
    if (change) {
      files::get(GUILD(), static_cast<std::int32_t>(1 + random() % members));
      if (guild::error_code() != 0) continue;
    }
    std::snprintf(reinterpret_cast<char*>(guild::app::guild_record().city), 20, "CITY %06u",
                  static_cast<unsigned>(random() % 1000000));
    std::snprintf(reinterpret_cast<char*>(GUILD().memo), 40, "NOTE %u",
                  static_cast<unsigned>(random()));
    const auto start = Clock::now();
    for (;;) {
      if (change) {
        files::put(GUILD());
      } else {
        std::snprintf(reinterpret_cast<char*>(guild::app::guild_record().last), 20, "NEW%d_%u",
                      added++, seed % 1000);
        files::add(GUILD());
      }
      if (guild::error_code() != guild::kChangedByOther) break;
      files::get(GUILD(), files::pointer(GUILD()));  // read again and save again
    }
    must(guild::error_code() == 0, "save");
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  files::close_all_files();
  return times;
}

struct Row {
  std::string what;
  std::size_t saves = 0;
  double seconds = 0, median = 0, p99 = 0, max = 0;
};

Row summarise(const std::string& what, std::vector<double> times, double seconds) {
  Row r;
  r.what = what;
  r.saves = times.size();
  r.seconds = seconds;
  if (times.empty()) return r;
  std::sort(times.begin(), times.end());
  r.median = times[times.size() / 2];
  r.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  r.max = times.back();
  return r;
}

// `operators` processes saving at once for `seconds`.
Row run_operators(const std::string& what, int operators, std::size_t members, double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  std::vector<pid_t> children;
  for (int i = 0; i < operators; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::vector<double> times = saves(members, 1000u + static_cast<unsigned>(i), end);
      std::ofstream out("times" + std::to_string(i) + ".txt");
      for (double t : times) out << t << "\n";
      out.close();
      _exit(0);
    }
    must(pid > 0, "fork");
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    must(WIFEXITED(status) && WEXITSTATUS(status) == 0, "operator process");
  }
  std::vector<double> all;
  for (int i = 0; i < operators; ++i) {
    std::ifstream in("times" + std::to_string(i) + ".txt");
    for (double t; in >> t;) all.push_back(t);
  }
  return summarise(what, all, seconds);
}

void set_shared(bool on) {
  if (on) {
    std::ofstream(files::kOperatorListName).flush();
  } else {
    std::filesystem::remove(files::kOperatorListName);
  }
}

}  // namespace

int main() {
  const std::size_t members = env_number("GUILD_BENCH_MEMBERS", 10000);
  const double seconds = static_cast<double>(env_number("GUILD_BENCH_SECONDS", 3));
  std::string dir;
  if (const char* d = std::getenv("GUILD_BENCH_DIR")) {
    dir = d;
    std::filesystem::create_directories(dir);
  } else {
    char pattern[] = "/tmp/guild_shared_bench_XXXXXX";
    must(mkdtemp(pattern) != nullptr, "work folder");
    dir = pattern;
  }
  must(chdir(dir.c_str()) == 0, "work folder");
  set_shared(false);
  make_members(members);

  if (const char* only = std::getenv("GUILD_BENCH_ONLY")) {
    set_shared(std::string(only) == "shared");
    const std::vector<double> times =
        saves(members, 1000u, Clock::now() + std::chrono::seconds(static_cast<long>(seconds)));
    const Row r = summarise(only, times, seconds);
    std::printf("%s: %.0f saves/s, median %.0f µs\n", only, static_cast<double>(r.saves) / seconds,
                r.median);
    return 0;
  }
  std::vector<Row> rows;
  rows.push_back(run_operators("1 operator, exclusive", 1, members, seconds));
  set_shared(true);
  for (int n : {1, 2, 4, 8}) {
    rows.push_back(
        run_operators(std::to_string(n) + (n == 1 ? " operator" : " operators") + ", shared", n,
                      members, seconds));
  }
  std::printf("%u members, %.0f s a run; saves: 3 changes (city and memo) to 1 add\n\n",
              static_cast<unsigned>(members), seconds);
  std::printf("| operators | saves/s | median µs | p99 µs | max µs |\n|---|---:|---:|---:|---:|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %.0f | %.0f | %.0f | %.0f |\n", r.what.c_str(),
                static_cast<double>(r.saves) / r.seconds, r.median, r.p99, r.max);
  }

  // The poll of a browse when nothing changed, alone and beside a reading operator.
  must(files::open(GUILD()) == 0, "open");
  constexpr int kPolls = 100000;
  const auto poll_start = Clock::now();
  int changed = 0;
  for (int i = 0; i < kPolls; ++i) changed += files::changed_by_others(GUILD()) ? 1 : 0;
  const double poll_us =
      std::chrono::duration<double, std::micro>(Clock::now() - poll_start).count() / kPolls;
  std::printf("\npoll with nothing changed: %.2f µs (%d of %d saw a change)\n", poll_us, changed,
              kPolls);

  // An import's batch: its rows added under one write lock, then one commit.
  std::vector<double> batch_ms;
  for (int b = 0; b < 5; ++b) {
    const auto start = Clock::now();
    files::begin_batch(GUILD(), files::kAddsPerBatch);
    for (std::size_t i = 0; i < files::kSharedAddsPerBatch; ++i) {
      std::snprintf(reinterpret_cast<char*>(guild::app::guild_record().last), 20, "IMP%d_%zu", b,
                    i);
      files::add(GUILD());
      must(guild::error_code() == 0, "import add");
    }
    files::end_batch(GUILD());
    batch_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(batch_ms.begin(), batch_ms.end());
  std::printf(
      "import batch of %zu rows (one write lock, one commit): median %.1f ms, max %.1f ms\n",
      files::kSharedAddsPerBatch, batch_ms[batch_ms.size() / 2], batch_ms.back());
  files::close_all_files();
  if (std::getenv("GUILD_BENCH_DIR") == nullptr) std::filesystem::remove_all(dir);
  return 0;
}
