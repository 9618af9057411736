#include "runtime/host/print/pipe_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace guild::host {
namespace {

constexpr std::size_t kChunk = 1 << 16;
// Error output kept: the end of it, where the reason is.
constexpr std::size_t kErrorTail = 4096;
// How long a command that stopped reading gets to end, so its status can be told.
constexpr int kEndGraceMs = 1000;
// The longest single wait inside a pump, so the end of a command is seen soon.
constexpr int kPollSliceMs = 20;
// How long a command told to stop is waited for, and how often it is looked at.
constexpr int kStopWaitMs = 200;
constexpr int kStopPollMs = 5;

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

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    const auto end = line.find_last_not_of(" \t\r");
    if (end == std::string::npos) continue;
    last = line.substr(0, end + 1);
    const auto start = last.find_first_not_of(" \t");
    last = last.substr(start);
  }
  return last;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

PipePrinter::PipePrinter(std::string command) : command_(std::move(command)) {
  const char* chosen = std::getenv("GUILD_PRINT_FORMAT");
  const std::string format = chosen != nullptr ? chosen : "";
  if (format == "raw") {
    format_ = Format::kRaw;
  } else if (format == "pdf") {
    format_ = Format::kPdf;
  } else {
    format_ = default_format(command_);
  }
}

PipePrinter::~PipePrinter() {
  stop_command(false);
  reap_stopped();
}

PipePrinter::Format PipePrinter::default_format(const std::string& command) {
  std::istringstream in(command);
  std::string word;
  if (!(in >> word)) return Format::kRaw;
  const std::string name =
      word.substr(word.rfind('/') == std::string::npos ? 0 : word.rfind('/') + 1);
  if (name != "lp" && name != "lpr") return Format::kRaw;
  std::string previous;
  while (in >> word) {
    if (word == "-oraw" || word == "-l" || (previous == "-o" && word == "raw")) return Format::kRaw;
    previous = word;
  }
  return Format::kPdf;
}

int PipePrinter::start() {
  reap_stopped();
  int in[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return errno;
  if (pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    return e;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!printer_folder().empty())
    posix_spawn_file_actions_addchdir_np(&actions, printer_folder().c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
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
  ::close(in[0]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(err[0]);
    return rc;
  }
  child_ = pid;
  input_ = in[1];
  errors_ = err[0];
  fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
  fcntl(errors_, F_SETFL, fcntl(errors_, F_GETFL) | O_NONBLOCK);
  sent_ = 0;
  exited_ = false;
  status_ = 0;
  error_text_.clear();
  return 0;
}

void PipePrinter::read_errors() {
  if (errors_ < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t r = ::read(errors_, buf, sizeof buf);
    if (r > 0) {
      error_text_.append(buf, static_cast<std::size_t>(r));
      if (error_text_.size() > kErrorTail) error_text_.erase(0, error_text_.size() - kErrorTail);
      ++events_;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // The end of the output, or nothing more for now.
    if (r == 0) close_fd(errors_);
    return;
  }
}

void PipePrinter::collect_exit(bool wait) {
  if (child_ < 0 || exited_) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(child_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == child_ || (r < 0 && errno == ECHILD)) {
    exited_ = true;
    status_ = r == child_ ? status : 0;
    ++events_;
    read_errors();
    // Something the command started may still hold its error output: not waited for.
    close_fd(errors_);
  }
}

void PipePrinter::fail(int error, std::string reason) {
  failed_ = true;
  failure_ = {error, std::move(reason)};
}

std::uint64_t PipePrinter::unread() const {
  if (input_ < 0) return 0;
  int count = 0;
  if (::ioctl(input_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::uint64_t>(count);
}

std::uint64_t PipePrinter::taken() const {
  const std::uint64_t waiting = unread();
  return sent_ > waiting ? sent_ - waiting : 0;
}

std::uint64_t PipePrinter::progress() const {
  return events_ + taken();
}

void PipePrinter::stop_command(bool kill) {
  // Closing the input of a command that has not got the whole printout would let it print
  // the part it has as if it were all: such a command is stopped.
  if (input_ >= 0 && (!ending_ || sent_ < source().size())) kill = true;
  close_fd(input_);
  close_fd(errors_);
  if (child_ > 0 && !exited_) {
    if (kill) {
      ::kill(-child_, SIGTERM);
      // A command told to stop is usually gone at once: reaped here, it leaves no zombie
      // behind until the next printout.
      for (int waited = 0; waited < kStopWaitMs; waited += kStopPollMs) {
        int status = 0;
        const pid_t r = waitpid(child_, &status, WNOHANG);
        if (r == child_ || (r < 0 && errno == ECHILD)) {
          child_ = -1;
          break;
        }
        ::usleep(kStopPollMs * 1000);
      }
    }
    if (child_ > 0) stopped_.push_back(child_);
  }
  child_ = -1;
  exited_ = false;
}

void PipePrinter::reap_stopped() {
  stopped_.erase(std::remove_if(stopped_.begin(), stopped_.end(),
                                [](pid_t pid) {
                                  int status = 0;
                                  const pid_t r = waitpid(pid, &status, WNOHANG);
                                  return r == pid || (r < 0 && errno == ECHILD);
                                }),
                 stopped_.end());
}

bool PipePrinter::pump(int wait_ms) {
  if (failed_) return false;
  if (child_ < 0) {
    if (const int e = start(); e != 0) {
      fail(e, "cannot start the command: " + error_reason(e));
      return false;
    }
  }
  const Spool& from = source();
  const long long deadline = now_ms() + std::max(0, wait_ms);
  bool broken = false;
  for (;;) {
    // Bytes to the command, as many as its pipe takes now.
    if (input_ >= 0 && sent_ < from.size()) {
      const SigpipeHeld held;
      std::uint8_t buf[kChunk];
      while (sent_ < from.size()) {
        const ssize_t got = from.read_at(sent_, buf, sizeof buf);
        if (got <= 0) {
          const int e = got < 0 ? errno : EIO;
          fail(e, "cannot read the spool: " + error_reason(e));
          stop_command(true);
          return false;
        }
        const ssize_t put = ::write(input_, buf, static_cast<std::size_t>(got));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) break;
        if (put <= 0) {
          broken = true;
          close_fd(input_);
          break;
        }
        sent_ += static_cast<std::uint64_t>(put);
      }
    }
    // The end of input, once the command has read all that was sent: until then the unread
    // count tells how far it has got, and whether it read everything before it ended.
    if (input_ >= 0 && ending_ && sent_ == from.size() && unread() == 0) close_fd(input_);
    read_errors();
    collect_exit(false);
    if (broken && !exited_) {
      // It stopped reading: give it a moment to end, so its status and reason are known.
      const long long until = now_ms() + kEndGraceMs;
      while (!exited_ && now_ms() < until) {
        pollfd p{errors_, POLLIN, 0};
        ::poll(&p, errors_ >= 0 ? 1 : 0, kPollSliceMs);
        read_errors();
        collect_exit(false);
      }
    }
    if (exited_ || broken) {
      const bool whole = sent_ == from.size() && ending_ && !broken && unread() == 0;
      if (exited_ && whole && WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return true;
      std::string reason = last_line(error_text_);
      if (reason.empty()) {
        reason = exited_ && !(WIFEXITED(status_) && WEXITSTATUS(status_) == 0)
                     ? status_text(status_)
                     : "the command did not read the whole printout";
      }
      fail(broken ? EPIPE : EIO, reason);
      stop_command(false);
      return false;
    }
    const long long left = deadline - now_ms();
    if (left <= 0) return true;
    pollfd fds[2];
    nfds_t count = 0;
    if (input_ >= 0 && sent_ < from.size()) fds[count++] = {input_, POLLOUT, 0};
    // A pipe that drains raises no event: the slice is the longest wait for its end.
    if (errors_ >= 0) fds[count++] = {errors_, POLLIN, 0};
    ::poll(fds, count, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
  }
}

int PipePrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& taken) {
  taken = 0;
  if (failed_) return failure_.error;
  if (const int e = spool_.append(data, n); e != 0) {
    failure_ = {e, "cannot keep the printout: " + error_reason(e)};
    return e;
  }
  taken = n;
  if (format_ == Format::kRaw && !pump(0)) return failure_.error;
  return 0;
}

JobState PipePrinter::finish_job(int wait_ms) {
  if (failed_) return JobState::kFailed;
  if (spool_.empty() && child_ < 0 && !drawing_.started()) return JobState::kDone;
  ending_ = true;
  if (format_ == Format::kPdf) {
    if (!drawing_.started()) {
      PrintoutSettings settings;
      if (std::string error = printout_settings_from_environment(settings); !error.empty()) {
        fail(EINVAL, error);
        return JobState::kFailed;
      }
      settings.label_lines = label_lines_;
      pdf_.clear();
      drawing_.start([this, settings](const std::atomic<bool>& cancel) {
        return render_pdf(
            spool_.contents(), settings,
            [this](const std::uint8_t* d, std::size_t n) { return pdf_.append(d, n); }, &cancel);
      });
    }
    const JobState drawn = drawing_.poll(wait_ms);
    // Drawing counts as progress: a long printout is not a stalled command.
    ++events_;
    if (drawn == JobState::kBusy) return JobState::kBusy;
    if (drawn == JobState::kFailed) {
      fail(EIO, drawing_.error());
      drawing_.reset();
      return JobState::kFailed;
    }
  }
  if (!pump(wait_ms)) return JobState::kFailed;
  if (!exited_) return JobState::kBusy;
  // Printed: the job is over.
  child_ = -1;
  exited_ = false;
  abandon_job(false);
  return JobState::kDone;
}

void PipePrinter::restart_job() {
  stop_command(true);
  failed_ = false;
  sent_ = 0;
  error_text_.clear();
}

void PipePrinter::abandon_job(bool stop) {
  stop_command(stop);
  drawing_.reset();
  spool_.clear();
  pdf_.clear();
  ending_ = false;
  failed_ = false;
  sent_ = 0;
  label_lines_ = 0;
  reap_stopped();
}

}  // namespace guild::host
