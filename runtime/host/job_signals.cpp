/*
 * Keeps the first stop signal in one atomic, set by the handler and polled by the job.
 */
#include "runtime/host/job_signals.h"

#include <atomic>
#include <csignal>

namespace guild::host {
namespace {

std::atomic<int> g_stop{0};
// With a lock inside, a handler interrupting its holder could deadlock.
static_assert(std::atomic<int>::is_always_lock_free);

void on_stop(int sig) {
  int none = 0;
  // Swaps only from 0, so SIGINT followed by SIGTERM still reads SIGINT.
  g_stop.compare_exchange_strong(none, sig);
}

}  // namespace

void catch_job_signals() {
  // Cleared before the handlers go in, so an early signal is not wiped.
  g_stop.store(0);
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int sig : {SIGPIPE, SIGXFSZ}) sigaction(sig, &ignore, nullptr);
}

int stop_signal() {
  return g_stop.load();
}

const char* stop_signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C (SIGINT)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    // Also taken for 0, no signal yet.
    default:
      return "a signal";
  }
}

}  // namespace guild::host
