#include "runtime/host/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/host/events.h"
#include "runtime/host/file.h"
#include "runtime/host/heartbeat.h"

namespace guild::host::signals {
namespace {

// State the handlers touch: plain data, set up before the handlers can run.
int g_fd = -1;
termios g_saved{};
bool g_saved_valid = false;
char g_restore[256];
std::size_t g_restore_len = 0;
volatile sig_atomic_t g_taken = 0;     // raw mode and our modes are in force
volatile sig_atomic_t g_hangup = 0;    // the terminal is gone: write nothing more
volatile sig_atomic_t g_winch = 0;     // the size changed
volatile sig_atomic_t g_resumed = 0;   // back from a stop: take the terminal again
volatile sig_atomic_t g_woken = 0;     // break or terminate arrived by signal
volatile sig_atomic_t g_can_stop = 0;  // a shell with job control can continue a stop
int g_wake[2] = {-1, -1};

// Faults: the terminal back at once, then the default action.
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// A write's own failure reports these.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_installed{};
alignas(16) char g_alt_stack[64 * 1024];

// The signals that would end the process without a fault: the classic ones and the
// real-time range (whose first numbers the C library keeps for itself).
template <typename F>
void for_each_ending_signal(F f) {
  static constexpr int kEnding[] = {
      SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
#ifdef SIGLOST
      SIGLOST,
#endif
#ifdef SIGEMT
      SIGEMT,
#endif
  };
  for (int sig : kEnding) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    if (sig != lock_wait_signal()) f(sig);
  }
}

void wake() {
  if (g_wake[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &b, 1);
  }
}

void on_break(int) {
  const int saved = errno;
  request_break();
  g_woken = 1;
  wake();
  errno = saved;
}

void on_terminate(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) g_hangup = 1;
  request_terminate();
  g_woken = 1;
  wake();
  errno = saved;
}

void on_winch(int) {
  const int saved = errno;
  g_winch = 1;
  wake();
  errno = saved;
}

void on_cont(int) {
  const int saved = errno;
  g_resumed = 1;
  wake();
  errno = saved;
}

void on_tstp(int) {
  if (!g_can_stop) return;  // the stop would be discarded: keep the terminal
  const int saved = errno;
  const bool was_taken = g_taken;
  restore_terminal();
  // Stop with the default action, then come back here on SIGCONT.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  heartbeat::mark_stopped();
  raise(SIGTSTP);
  heartbeat::mark_continued();
  sigaction(SIGTSTP, &mine, nullptr);
  if (was_taken) g_resumed = 1;
  wake();
  errno = saved;
}

void on_fatal(int sig, siginfo_t* info, void*) {
  restore_terminal();
  // A read through a mapped file that another program cut short, or whose disk failed:
  // the file is named, since the files themselves are sound (a change writes only after
  // its commit, and a change in flight is replayed or dropped by the next start).
  const char* file = sig == SIGBUS && info != nullptr ? mapped_file_at(info->si_addr) : nullptr;
  if (file != nullptr) {
    static constexpr char kHead[] = "guild: ";
    static constexpr char kTail[] =
        ": its bytes could not be read (a disk error, or another program cut the file "
        "short)\n";
    ssize_t ignored = ::write(2, kHead, sizeof kHead - 1);
    ignored = ::write(2, file, std::strlen(file));
    ignored = ::write(2, kTail, sizeof kTail - 1);
    (void)ignored;
  }
  // SA_RESETHAND put the default action back: the signal now ends the process as it would
  // have, core dump included.
  raise(sig);
}

struct ProcessIds {
  pid_t parent = -1, group = -1, session = -1;
};

// A process's parent, group and session, from /proc/PID/stat ("PID (NAME) STATE PPID PGRP
// SESSION ..."; the name may hold spaces and parentheses).
ProcessIds ids_of(pid_t pid) {
  ProcessIds ids;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return ids;
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return ids;
  std::istringstream rest(line.substr(name_end + 1));
  std::string state;
  long parent = -1, group = -1, session = -1;
  if (rest >> state >> parent >> group >> session) {
    ids = {static_cast<pid_t>(parent), static_cast<pid_t>(group), static_cast<pid_t>(session)};
  }
  return ids;
}

// A process group is orphaned, and its stops discarded, when no member has a parent in
// another group of the same session (the job-control shell that would continue it). The
// members looked at are this process and its ancestors in the group.
bool group_has_job_control() {
  const pid_t group = getpgrp(), session = getsid(0);
  pid_t parent = getppid();
  for (int depth = 0; depth < 64 && parent > 0; ++depth) {
    const ProcessIds ids = ids_of(parent);
    if (ids.group < 0) return false;
    if (ids.group != group) return ids.session == session;
    parent = ids.parent;
  }
  return false;
}

void set_action(int sig, const struct sigaction& sa) {
  // A number given twice (one signal under two names) keeps the first previous action.
  if (sig <= 0 || sig >= NSIG || g_installed[static_cast<std::size_t>(sig)]) return;
  if (sigaction(sig, &sa, &g_previous[static_cast<std::size_t>(sig)]) == 0) {
    g_installed[static_cast<std::size_t>(sig)] = true;
  }
}

void set_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sa.sa_handler = handler;
  set_action(sig, sa);
}

void set_fault_handler(int sig) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
  sa.sa_sigaction = on_fatal;
  set_action(sig, sa);
}

}  // namespace

bool install() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_woken = 0;
  can_stop();
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  set_handler(SIGINT, on_break, SA_RESTART);
  set_handler(SIGWINCH, on_winch, SA_RESTART);
  set_handler(SIGTSTP, on_tstp, SA_RESTART);
  set_handler(SIGCONT, on_cont, SA_RESTART);
  for_each_ending_signal([](int sig) { set_handler(sig, on_terminate, SA_RESTART); });
  for (int sig : kFatal) set_fault_handler(sig);
  for (int sig : kIgnored) set_handler(sig, SIG_IGN, 0);
  return true;
}

void remove() {
  for (std::size_t sig = 1; sig < g_installed.size(); ++sig) {
    if (!g_installed[sig]) continue;
    sigaction(static_cast<int>(sig), &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
  for (int& w : g_wake) {
    if (w >= 0) ::close(w);
    w = -1;
  }
}

void set_terminal(int fd, const termios& saved) {
  g_fd = fd;
  g_saved = saved;
  g_saved_valid = fd >= 0;
  g_hangup = 0;
  g_winch = 0;
  g_resumed = 0;
}

void set_restore_bytes(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), sizeof g_restore);
  std::memcpy(g_restore, bytes.data(), n);
  g_restore_len = n;
}

void set_taken() {
  g_taken = 1;
}

bool taken() {
  return g_taken != 0;
}

// Async-signal-safe: one write and one tcsetattr.
void restore_terminal() {
  if (!g_taken) return;
  g_taken = 0;
  if (g_fd < 0) return;
  if (!g_hangup) {
    std::size_t done = 0;
    while (done < g_restore_len) {
      const ssize_t n = ::write(g_fd, g_restore + done, g_restore_len - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  if (g_saved_valid) tcsetattr(g_fd, TCSANOW, &g_saved);
}

bool can_stop() {
  g_can_stop = group_has_job_control() ? 1 : 0;
  return g_can_stop != 0;
}

bool hung_up() {
  return g_hangup != 0;
}

void set_hung_up() {
  g_hangup = 1;
}

bool take_woken() {
  const bool w = g_woken != 0;
  g_woken = 0;
  return w;
}

bool take_resized() {
  const bool w = g_winch != 0;
  g_winch = 0;
  return w;
}

bool take_resumed() {
  const bool r = g_resumed != 0;
  g_resumed = 0;
  return r;
}

bool resize_pending() {
  return g_winch != 0;
}

bool resume_pending() {
  return g_resumed != 0;
}

int wake_fd() {
  return g_wake[0];
}

void drain_wake() {
  char buf[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace guild::host::signals
