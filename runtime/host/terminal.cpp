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
#include "runtime/host/signals.h"
#include "runtime/host/text_wrap.h"

#if defined(__linux__)
#include <linux/tiocl.h>
#endif

namespace guild::host {
namespace {

bool g_atexit_registered = false;

void restore_at_exit() {
  signals::restore_terminal();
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
constexpr int kScreenId = 83;

// The kitty keyboard flags asked for: told-apart keys (1), the shifted key (4), every key as a
// sequence (8, so keypad keys are told from the main ones) and the text a key types (16).
constexpr int kKittyFlags = 1 | 4 | 8 | 16;

}  // namespace

void restore_terminal_now() {
  signals::restore_terminal();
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
  signals::set_terminal(fd, saved);
  if (!signals::install()) {
    if (error) *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    signals::set_terminal(-1, saved);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  saved_ = saved;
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

  if (!g_atexit_registered) {
    g_atexit_registered = true;
    std::atexit(restore_at_exit);
  }
  take_modes(true);
  return true;
}

void Terminal::take_modes(bool detect) {
  termios raw = saved_;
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
    // tmux and GNU screen keep that request for themselves: it goes on to the terminal they
    // run in through their passthrough (tmux: only with `allow-passthrough on`, else
    // dropped), so Alt arrives as an Esc prefix there too.
    if (terminal_id_ == kTmuxId) {
      modes += "\x1bPtmux;\x1b\x1b[?1036s\x1b\x1b[?1036h\x1b\\";
      restore += "\x1bPtmux;\x1b\x1b[?1036r\x1b\\";
    } else if (terminal_id_ == kScreenId) {
      modes += "\x1bP\x1b[?1036s\x1b[?1036h\x1b\\";
      restore += "\x1bP\x1b[?1036r\x1b\\";
    }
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
  signals::set_restore_bytes(restore);
  signals::set_taken();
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
  r.alt_may_be_accent =
      terminal_id_ == kTmuxId || terminal_id_ == kScreenId || env_set("TMUX") || env_set("STY");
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
  if (!signals::hung_up() && signals::taken()) {
    // Let late replies arrive and swallow them, so they do not reach the shell.
    pollfd p{fd_, POLLIN, 0};
    char buf[256];
    while (::poll(&p, 1, 30) > 0 && ::read(fd_, buf, sizeof buf) > 0) {
    }
    tcflush(fd_, TCIFLUSH);
  }
  signals::restore_terminal();
  signals::remove();
  signals::set_terminal(-1, saved_);
  ::close(fd_);
  fd_ = -1;
}

void Terminal::write_out(const std::string& bytes) {
  if (fd_ < 0 || signals::hung_up()) return;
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
      signals::set_hung_up();
      request_terminate();
      return;
    }
  }
}

void Terminal::handle_async() {
  if (fd_ < 0) return;
  if (signals::take_resumed()) {
    if (!signals::taken()) take_modes(false);
    read_size();
    redraw();
  }
  if (signals::take_resized()) {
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
  if (fd_ < 0 || signals::hung_up() || !signals::taken()) return;
  if (signals::resize_pending() || signals::resume_pending()) {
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
    pollfd p{signals::wake_fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) break;
  }
}

bool Terminal::pump(int wait_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {signals::wake_fd(), POLLIN, 0}};
  const int r = ::poll(fds, 2, wait_ms);
  bool woken = false;
  if (r > 0 && (fds[1].revents & POLLIN)) {
    signals::drain_wake();
    woken = signals::take_woken();
  }
  if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of input: the terminal is gone.
      signals::set_hung_up();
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
        // back, stops, and on return the terminal is taken again and redrawn. Without job
        // control nothing could continue the stop: the bell, and the roster goes on.
        if (e.value == key::ctrl('Z')) {
          if (signals::can_stop()) {
            ::raise(SIGTSTP);
          } else if (on_refused_) {
            on_refused_();
          }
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
