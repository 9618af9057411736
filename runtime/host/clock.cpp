/*
 * Reads the wall clock for dates and a separate monotonic clock for measuring time; fixing the
 * clock affects now() but not monotonic_ms().
 */
#include "runtime/host/clock.h"

#include <sys/time.h>
#include <time.h>

namespace guild::host {
namespace {
std::optional<LocalTime> g_fixed;
}

LocalTime now() {
  if (g_fixed) return *g_fixed;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  // tm counts years from 1900 and months from 0. Microseconds become hundredths by division:
  // 250000 gives 25.
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(tv.tv_usec / 10000)};
}

void set_fixed_clock(std::optional<LocalTime> fixed) {
  g_fixed = fixed;
}

long long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace guild::host
