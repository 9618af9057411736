#include "runtime/host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/host/charset.h"
#include "runtime/host/clock.h"
#include "runtime/host/events.h"
#include "runtime/host/keys.h"
#include "runtime/host/text_wrap.h"

#if defined(__linux__)
#include <linux/tiocl.h>
#endif

namespace guild::host {
namespace {

// State the signal handlers touch: plain data set up before the handlers are installed.
int g_fd = -1;
termios g_saved{};
bool g_saved_valid = false;
char g_restore[256];
std::size_t g_restore_len = 0;
volatile sig_atomic_t g_taken = 0;    // raw mode and our modes are in force
volatile sig_atomic_t g_hangup = 0;   // the terminal is gone: write nothing more
volatile sig_atomic_t g_winch = 0;    // the size changed
volatile sig_atomic_t g_resumed = 0;  // back from a stop: take the terminal again
volatile sig_atomic_t g_woken = 0;    // break or terminate arrived by signal
int g_wake[2] = {-1, -1};
bool g_atexit_registered = false;

// Every other signal whose default action ends the program ends it through the shutdown
// steps as SIGTERM does, so the terminal is given back and the files are closed.
constexpr int kHandled[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGWINCH, SIGTSTP, SIGCONT,
                            SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU};
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction g_previous[64];
alignas(16) char g_alt_stack[64 * 1024];

void wake() {
  if (g_wake[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &b, 1);
  }
}

void write_restore() {
  if (g_fd < 0 || g_hangup) return;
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

// Async-signal-safe: one write and one tcsetattr.
void restore_now() {
  if (!g_taken) return;
  g_taken = 0;
  write_restore();
  if (g_saved_valid && g_fd >= 0) tcsetattr(g_fd, TCSANOW, &g_saved);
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
  const int saved = errno;
  const bool was_taken = g_taken;
  restore_now();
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
  raise(SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
  if (was_taken) g_resumed = 1;
  wake();
  errno = saved;
}

void on_fatal(int sig) {
  restore_now();
  // SA_RESETHAND put the default action back: the signal now ends the process as it would
  // have, core dump included.
  raise(sig);
}

void restore_at_exit() {
  restore_now();
}

void install_handlers() {
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  for (int sig : kHandled) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    switch (sig) {
      case SIGINT:
        sa.sa_handler = on_break;
        break;
      case SIGWINCH:
        sa.sa_handler = on_winch;
        break;
      case SIGCONT:
        sa.sa_handler = on_cont;
        break;
      case SIGTSTP:
        sa.sa_handler = on_tstp;
        break;
      default:
        sa.sa_handler = on_terminate;
        break;
    }
    sigaction(sig, &sa, &g_previous[sig]);
  }
  for (int sig : kFatal) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    sa.sa_handler = on_fatal;
    sigaction(sig, &sa, &g_previous[sig]);
  }
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &g_previous[SIGPIPE]);
  // A write past the file size limit then fails with EFBIG and is reported as a full disk.
  sigaction(SIGXFSZ, &ign, &g_previous[SIGXFSZ]);
}

void remove_handlers() {
  for (int sig : kHandled) sigaction(sig, &g_previous[sig], nullptr);
  for (int sig : kFatal) sigaction(sig, &g_previous[sig], nullptr);
  sigaction(SIGPIPE, &g_previous[SIGPIPE], nullptr);
  sigaction(SIGXFSZ, &g_previous[SIGXFSZ], nullptr);
}

void drain_wake_pipe() {
  char buf[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

int console_shift_state(int fd) {
#if defined(__linux__)
  char arg = TIOCL_GETSHIFTSTATE;
  if (ioctl(fd, TIOCLINUX, &arg) == 0) return static_cast<unsigned char>(arg);
#else
  (void)fd;
#endif
  return 0;
}

bool is_linux_console(int fd) {
#if defined(__linux__)
  char arg = TIOCL_GETSHIFTSTATE;
  return ioctl(fd, TIOCLINUX, &arg) == 0;
#else
  (void)fd;
  return false;
#endif
}

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

ColourMode colour_mode(bool linux_console) {
  if (env_set("NO_COLOR")) return ColourMode::kMono;
  const char* term = std::getenv("TERM");
  const std::string_view t = term != nullptr ? term : "";
  if (t.empty() || t == "dumb" || t == "vt100" || t == "vt102" || t == "vt220") {
    return ColourMode::kMono;
  }
  if (linux_console || t.starts_with("linux")) return ColourMode::kBasic8;
  const char* ct = std::getenv("COLORTERM");
  const std::string_view c = ct != nullptr ? ct : "";
  if (c == "truecolor" || c == "24bit") return ColourMode::kTrueColour;
  return ColourMode::kColour16;
}

// Terminal types of the secondary device attributes answer.
constexpr int kXtermId = 41;
constexpr int kVteId = 65;
constexpr int kTmuxId = 84;

// The kitty keyboard flags asked for: told-apart keys (1), the shifted key (4), every key as a
// sequence (8, so keypad keys are told from the main ones) and the text a key types (16).
constexpr int kKittyFlags = 1 | 4 | 8 | 16;

}  // namespace

void restore_terminal_now() {
  restore_now();
}

Terminal::Terminal() = default;

Terminal::~Terminal() {
  close();
}

// The terminal: /dev/tty, else the one standard input and output are. A process without a
// controlling terminal (`su - user -c guild`, setsid) has no /dev/tty but may still sit at
// a terminal; it is opened by name for reading and writing.
static int open_terminal(std::string* error) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int tty_error = errno;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (const char* name = ttyname(STDIN_FILENO); name != nullptr)
      fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  if (error) *error = std::string("cannot open the terminal /dev/tty: ") + std::strerror(tty_error);
  return -1;
}

bool Terminal::open(std::string* error) {
  if (fd_ >= 0) return true;
  const int fd = open_terminal(error);
  if (fd < 0) return false;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    if (error) *error = std::string("/dev/tty is not a terminal: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (error) *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  g_fd = fd;
  g_saved = saved;
  g_saved_valid = true;
  g_hangup = 0;
  g_winch = 0;
  g_resumed = 0;
  linux_console_ = is_linux_console(fd);

  RendererOptions ro;
  ro.colours = colour_mode(linux_console_);
  ro.cursor = linux_console_ ? CursorControl::kLinuxConsole : CursorControl::kDecscusr;
  ro.synchronized = !linux_console_;
  ro.charset = terminal_charset();
  renderer_ = Renderer(ro);

  KeyDecoderOptions ko;
  ko.erase = saved.c_cc[VERASE] == 0x08 ? 0x08 : 0x7F;
  ko.linux_console = linux_console_;
  if (!ro.charset.empty()) {
    ko.eight_bit = true;
    ko.high_bytes = charset_high_bytes(ro.charset);
  }
  if (linux_console_) ko.shift_state = [fd] { return console_shift_state(fd); };
  decoder_ = KeyDecoder(ko, [] { return monotonic_ms(); });

  install_handlers();
  if (!g_atexit_registered) {
    g_atexit_registered = true;
    std::atexit(restore_at_exit);
  }
  take_modes(true);
  return true;
}

void Terminal::take_modes(bool detect) {
  termios raw = g_saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);

  write_out("\x1b[?1049h");
  if (detect && !linux_console_) detect_terminal();
  read_size();
  if (detect) ask_for_size();

  // The string that gives everything back, built before the handlers can need it.
  std::string restore = "\x1b[?2026l\x1b[0m";
  std::string modes;
  if (!linux_console_) {
    if (kitty_) {
      modes += "\x1b[>" + std::to_string(kKittyFlags) + "u";
      restore += "\x1b[<u";
    } else if (terminal_id_ == kXtermId || terminal_id_ == kTmuxId) {
      // Every modified key reported, in the CSI u form where the terminal has it.
      modes += "\x1b[>4;2m\x1b[>4;1f";
      restore += "\x1b[>4m\x1b[>4f";
    }
    modes += "\x1b[?1036s\x1b[?1036h";
    restore += "\x1b[?1036r";
  }
  modes += "\x1b=\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
  restore += "\x1b>\x1b[?7h";
  if (linux_console_) {
    restore += "\x1b[?0c";
  } else {
    // The shape the terminal said it had; "default" otherwise (which xterm takes as a
    // blinking block, hence the question).
    restore += "\x1b[" + std::to_string(std::max(0, cursor_style_)) + " q";
  }
  if (size_asked_) {
    restore += "\x1b[8;" + std::to_string(old_rows_) + ";" + std::to_string(old_cols_) + "t";
  }
  // Without an alternate screen the last picture stays: the prompt then comes below it.
  restore += "\x1b[999;1H\r\n\x1b[?25h\x1b[?1049l";
  const std::size_t n = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), n);
  g_restore_len = n;
  g_taken = 1;
  write_out(modes);
  read_size();
  renderer_.invalidate();
  size_message_shown_ = false;
}

void Terminal::await_answers(int limit_ms) {
  // Every terminal answers the primary device attributes, and answers in order: once that
  // answer is in, so are those to the questions sent before it.
  device_attrs_seen_ = false;
  write_out("\x1b[c");
  const long long until = monotonic_ms() + limit_ms;
  while (!device_attrs_seen_) {
    const long long left = until - monotonic_ms();
    if (left <= 0) break;
    pump(static_cast<int>(left));
    take_events();
    if (terminate_requested()) break;
  }
}

void Terminal::detect_terminal() {
  // First the questions every VT parser takes in its stride: the kitty flags and the
  // terminal type. Then, only to the terminals that know them, the cursor style and the
  // modifier report.
  write_out("\x1b[?u\x1b[>c");
  await_answers(500);
  kitty_ = kitty_reply_seen_;
  if (!device_attrs_seen_) return;  // no answer at all: ask nothing more
  std::string more;
  if (kitty_ || terminal_id_ == kXtermId) more += "\x1bP$q q\x1b\\";
  if (terminal_id_ == kXtermId) more += "\x1b[>4;2m\x1b[?4m";
  if (!more.empty()) {
    write_out(more);
    await_answers(300);
  }
}

void Terminal::ask_for_size() {
  // xterm and VTE terminals can be asked to grow; the old size is given back at the end.
  if (linux_console_ || (rows_ >= kRows && cols_ >= kCols)) return;
  if (terminal_id_ != kXtermId && terminal_id_ != kVteId) return;
  old_rows_ = rows_;
  old_cols_ = cols_;
  size_asked_ = true;
  write_out("\x1b[8;" + std::to_string(std::max(rows_, kRows)) + ";" +
            std::to_string(std::max(cols_, kCols)) + "t");
}

KeyReport Terminal::key_report() const {
  KeyReport r;
  if (kitty_ || linux_console_) {
    r.ctrl_enter = r.ctrl_esc = r.shift_keypad = true;
  } else if (modify_other_keys_ >= 2) {
    // xterm itself takes Shift with the keypad plus and minus (its font size).
    r.ctrl_enter = r.ctrl_esc = true;
  }
  return r;
}

void Terminal::read_size() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
  }
}

void Terminal::close() {
  if (fd_ < 0) return;
  if (!g_hangup && g_taken) {
    // Let late replies arrive and swallow them, so they do not reach the shell.
    pollfd p{fd_, POLLIN, 0};
    char buf[256];
    while (::poll(&p, 1, 30) > 0 && ::read(fd_, buf, sizeof buf) > 0) {
    }
    tcflush(fd_, TCIFLUSH);
  }
  restore_now();
  remove_handlers();
  ::close(fd_);
  fd_ = -1;
  g_fd = -1;
  for (int& w : g_wake) {
    if (w >= 0) ::close(w);
    w = -1;
  }
}

void Terminal::write_out(const std::string& bytes) {
  if (fd_ < 0 || g_hangup) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      // The terminal went away under us: behave as after a hang-up.
      g_hangup = 1;
      request_terminate();
      return;
    }
  }
}

void Terminal::handle_async() {
  if (fd_ < 0) return;
  if (g_resumed) {
    g_resumed = 0;
    if (!g_taken) take_modes(false);
    read_size();
    redraw();
  }
  if (g_winch) {
    g_winch = 0;
    read_size();
    redraw();
  }
}

void Terminal::redraw() {
  renderer_.invalidate();
  size_message_shown_ = false;
  if (have_frame_) present(frame_, cursor_);
}

void Terminal::show_size_message() {
  if (size_message_shown_) return;
  size_message_shown_ = true;
  const std::string text =
      "The roster needs a terminal of at least " + std::to_string(kMinViewCols) + " x " +
      std::to_string(kMinViewRows) + "; this one is " + std::to_string(cols_) + " x " +
      std::to_string(rows_) + ". Make it larger, or press Ctrl-C twice to end the roster.";
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  int row = 1;
  for (const std::string& line : wrap_words(text, static_cast<std::size_t>(std::max(cols_, 1)))) {
    if (row > rows_) break;
    out += "\x1b[" + std::to_string(row++) + ";1H";
    out += line.substr(0, static_cast<std::size_t>(std::max(cols_, 1)));
  }
  write_out(out);
  renderer_.invalidate();
}

void Terminal::present(const CellGrid& cells, const CursorState& cursor) {
  frame_ = cells;
  cursor_ = cursor;
  have_frame_ = true;
  if (fd_ < 0 || g_hangup || !g_taken) return;
  if (g_winch || g_resumed) {
    handle_async();
    return;  // handle_async() drew this frame
  }
  if (blanked_) return;
  if (too_small()) {
    show_size_message();
    return;
  }
  size_message_shown_ = false;
  renderer_.set_viewport(follow_focus(renderer_.viewport(), rows_, cols_, focus_, cursor));
  write_out(renderer_.frame(cells, cursor));
}

void Terminal::set_blanked(bool blanked) {
  if (blanked == blanked_) return;
  blanked_ = blanked;
  if (fd_ < 0) return;
  if (blanked) {
    write_out(renderer_.blank());
  } else {
    redraw();
  }
}

void Terminal::sound(int frequency, int hundredths) {
  if (fd_ < 0) return;
  if (frequency > 0) {
    // The terminal's bell at most twice a second, so a run of refused keys is one sound.
    const long long now = monotonic_ms();
    if (now - last_bell_ms_ >= 500) {
      last_bell_ms_ = now;
      write_out("\a");
    }
    return;
  }
  // A silent pause, cut short by a break or terminate signal.
  const long long until = monotonic_ms() + static_cast<long long>(hundredths) * 10;
  for (;;) {
    const long long left = until - monotonic_ms();
    if (left <= 0 || terminate_requested()) break;
    pollfd p{g_wake[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) break;
  }
}

bool Terminal::pump(int wait_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  const int r = ::poll(fds, 2, wait_ms);
  bool woken = false;
  if (r > 0 && (fds[1].revents & POLLIN)) {
    drain_wake_pipe();
    if (g_woken) {
      g_woken = 0;
      woken = true;
    }
  }
  if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of input: the terminal is gone.
      g_hangup = 1;
      request_terminate();
      woken = true;
    }
  }
  decoder_.expire();
  return woken;
}

bool Terminal::take_events() {
  bool broke = false;
  while (decoder_.has_event()) {
    const KeyEvent e = decoder_.take();
    switch (e.kind) {
      case KeyEvent::kKey:
        // Ctrl-Z suspends, as in every terminal program (no screen takes it as a key): raw
        // mode turned ISIG off, so the signal is raised here; its handler gives the terminal
        // back, stops, and on return the terminal is taken again and redrawn.
        if (e.value == key::ctrl('Z')) {
          ::raise(SIGTSTP);
          break;
        }
        // Keys typed while the picture cannot be seen would act blindly: dropped.
        if (!too_small()) keys_.push_back(e.value);
        break;
      case KeyEvent::kBreak:
        request_break();
        broke = true;
        break;
      case KeyEvent::kRefused:
        if (on_refused_) on_refused_();
        break;
      case KeyEvent::kKittyFlags:
        kitty_reply_seen_ = true;
        break;
      case KeyEvent::kDeviceAttrs:
        device_attrs_seen_ = true;
        break;
      case KeyEvent::kTerminalId:
        terminal_id_ = e.value;
        break;
      case KeyEvent::kModifyOtherKeys:
        modify_other_keys_ = e.value;
        break;
      case KeyEvent::kCursorStyle:
        cursor_style_ = e.value;
        break;
      case KeyEvent::kModeReport:
        break;
    }
  }
  return broke;
}

int Terminal::read_key(int timeout_ms) {
  if (fd_ < 0) return 0;
  const long long until = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  for (;;) {
    handle_async();
    const bool broke = take_events();
    if (!keys_.empty()) {
      const int k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (broke || terminate_requested()) return 0;
    int wait = -1;
    if (until >= 0) {
      const long long left = until - monotonic_ms();
      if (left <= 0) return 0;
      wait = static_cast<int>(left);
    }
    const int pending = decoder_.wait_ms();
    if (pending >= 0) wait = wait < 0 ? pending : std::min(wait, pending);
    if (pump(wait)) {
      take_events();
      if (!keys_.empty()) continue;
      return 0;
    }
  }
}

int Terminal::peek_key() {
  if (fd_ < 0) return 0;
  handle_async();
  pump(0);
  take_events();
  return keys_.empty() ? 0 : keys_.front();
}

}  // namespace guild::host
