/*
 * Carries printed bytes to a file, to a shell command's standard input, or into memory for tests,
 * and picks the device in use. A file or command is opened by the first write() of a job and
 * closed by end_job(), so the next write opens it anew. Commands run on after their pipe is
 * closed; their process ids stay in a list that later calls go through to collect those that have
 * ended. printer() returns the attached device if there is one, else one built from the
 * environment and kept.
 */
#include "runtime/host/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

extern char** environ;

namespace guild::host {
namespace {

constexpr const char* kDefaultPrinterFile = "PRINTER.TXT";

// Writes to a pipe with SIGPIPE held back, so that a command that has gone away gives EPIPE
// instead of ending the program; a SIGPIPE raised meanwhile is taken off again.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already waiting before the block is not ours to remove, so the destructor leaves
    // it pending.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeHeld() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // The zero timeout makes sigtimedwait take the pending signal and return at once. This
        // must come before the old mask is put back, or the signal would be delivered then.
        const struct timespec now {};
        sigtimedwait(&pipe_only, nullptr, &now);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t old_{};
  bool was_pending_ = false;
};

std::unique_ptr<PrinterDevice> g_environment_printer;
PrinterDevice* g_attached = nullptr;

}  // namespace

// --- FilePrinter -----------------------------------------------------------------------------

FilePrinter::~FilePrinter() {
  end_job();
}

int FilePrinter::open_file() {
  if (fd_ >= 0) return 0;
  // Non-blocking while opening, so that a pipe or device nobody reads from fails at once
  // (ENXIO) instead of hanging the program; writes block as usual.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  // A set_raw() made while no file was open only stored the flag; it takes effect on the terminal
  // here.
  if (raw_) set_raw(true);
  return 0;
}

void FilePrinter::restore_terminal() {
  if (terminal_saved_ && fd_ >= 0) tcsetattr(fd_, TCSADRAIN, &saved_);
  terminal_saved_ = false;
}

void FilePrinter::set_raw(bool on) {
  raw_ = on;
  if (fd_ < 0 || !isatty(fd_)) return;
  if (!on) {
    restore_terminal();
    return;
  }
  // Already raw: reading the settings again would save the raw ones over the originals, and the
  // terminal could not be restored.
  if (terminal_saved_) return;
  struct termios settings {};
  if (tcgetattr(fd_, &settings) != 0) return;
  saved_ = settings;
  terminal_saved_ = true;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // TCSADRAIN lets output already written leave under the old settings before the change applies.
  tcsetattr(fd_, TCSADRAIN, &settings);
}

// On failure written tells how much went out, so the caller can go on from data + written without
// printing anything twice.
int FilePrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
  written = 0;
  if (int e = open_file(); e != 0) return e;
  while (written < n) {
    const ssize_t r = ::write(fd_, data + written, n - written);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return ENOSPC;
    written += static_cast<std::size_t>(r);
  }
  return 0;
}

void FilePrinter::end_job() {
  if (fd_ < 0) return;
  // Needs the descriptor still open, so it comes before the close.
  restore_terminal();
  ::close(fd_);
  fd_ = -1;
}

// --- PipePrinter -----------------------------------------------------------------------------

PipePrinter::~PipePrinter() {
  end_job();
}

// Returns 0 or an error number. Only the shell's start is checked: a mistyped command still gives
// 0 here, and shows up later as a broken pipe.
int PipePrinter::start() {
  reap(false);
  int ends[2];
  // Both ends are close-on-exec, so the command keeps only the copy made on descriptor 0. If it
  // inherited the write end, it would never see the end of its input.
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The command gets the default signal handling back (the program ignores SIGPIPE) and
  // a process group of its own, so keys typed at the terminal never reach it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::string shell = "sh";
  std::string dash_c = "-c";
  std::string command = command_;
  char* argv[] = {shell.data(), dash_c.data(), command.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (rc != 0) {
    ::close(ends[1]);
    return rc;
  }
  children_.push_back(pid);
  // Only the write end becomes non-blocking, for the stall timeout in write(); the command's
  // standard input still blocks as programs expect.
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  fd_ = ends[1];
  return 0;
}

void PipePrinter::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reap(false);
}

// Collects the commands that have ended; with `wait`, waits for them all.
void PipePrinter::reap(bool wait) {
  for (auto it = children_.begin(); it != children_.end();) {
    int status = 0;
    // Without wait a running command gives 0 and stays in the list. An ended one is removed, as is
    // one that waitpid reports an error for, other than EINTR.
    const pid_t r = waitpid(*it, &status, wait ? 0 : WNOHANG);
    if (r == 0) {
      ++it;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      it = children_.erase(it);
    }
  }
}

// Of 100 bytes the pipe may take 60 and then stall: written is 60, the result EAGAIN, and the pipe
// stays open so the remaining 40 can follow. After the other write errors the pipe is dropped, and
// the next write starts a new command.
int PipePrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
  written = 0;
  if (fd_ < 0) {
    if (int e = start(); e != 0) return e;
  }
  const SigpipeHeld held;
  while (written < n) {
    const ssize_t r = ::write(fd_, data + written, n - written);
    if (r > 0) {
      written += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      // The command is not taking input: wait for it, up to the stall time.
      pollfd p{fd_, POLLOUT, 0};
      // The stall time starts afresh after each wait, so a slow command that keeps reading does
      // not time out.
      const int ready = poll(&p, 1, stall_ms_);
      if (ready > 0 && (p.revents & POLLOUT) != 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return EAGAIN;
      drop();
      return EPIPE;
    }
    const int e = r < 0 ? errno : EPIPE;
    drop();
    return e;
  }
  return 0;
}

void PipePrinter::end_job() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The command finishes printing on its own; it is collected later, never waited for here.
  reap(false);
}

// --- MemoryPrinter ---------------------------------------------------------------------------

int MemoryPrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
  ++writes_;
  written = 0;
  if (fail_count_ > 0) {
    --fail_count_;
    ++failed_;
    // After fail_writes(1, ENOSPC, 3) a write of "HELLO" keeps "HEL", sets written to 3 and
    // returns ENOSPC; the next write succeeds.
    written = fail_accept_ < n ? fail_accept_ : n;
    bytes_.append(reinterpret_cast<const char*>(data), written);
    return fail_error_;
  }
  bytes_.append(reinterpret_cast<const char*>(data), n);
  written = n;
  return 0;
}

void MemoryPrinter::set_raw(bool on) {
  raw_ = on;
  raw_switches_.push_back(on);
}

void MemoryPrinter::fail_writes(int count, int error, std::size_t accept) {
  fail_count_ = count;
  fail_error_ = error;
  fail_accept_ = accept;
}

// --- The printer -----------------------------------------------------------------------------

std::unique_ptr<PrinterDevice> printer_for_setting(const char* setting) {
  const std::string value = setting != nullptr ? setting : "";
  if (value.empty()) return std::make_unique<FilePrinter>(kDefaultPrinterFile);
  // The rest of the setting goes to the shell unchanged, so pipes and quotes in it work.
  if (value.front() == '|') return std::make_unique<PipePrinter>(value.substr(1));
  return std::make_unique<FilePrinter>(value);
}

PrinterDevice& printer() {
  if (g_attached != nullptr) return *g_attached;
  if (!g_environment_printer)
    g_environment_printer = printer_for_setting(std::getenv("GUILD_PRINTER"));
  return *g_environment_printer;
}

// The device is not owned and must outlive its use here. Passing nullptr also destroys the device
// built from the environment, so references that printer() gave to it are no longer valid.
void attach_printer(PrinterDevice* device) {
  g_attached = device;
  if (device == nullptr) g_environment_printer.reset();
}

}  // namespace guild::host
