// The real terminal: /dev/tty in raw mode on the alternate screen, keys decoded from what
// the terminal sends, the picture drawn through the renderer, and the answers to the signals
// of runtime/host/signals.h (break, terminate, hang-up, suspend and resume, resize, crashes).
//
// At start it asks the terminal what it is (kitty keyboard flags, terminal type, then, to
// the terminals that know them, the cursor style and the modifier report), turns on the
// most complete key reporting the terminal has, and asks a small xterm or VTE window to
// grow to 80 x 25. On any size the picture goes through a viewport that follows the focus.
//
// The terminal is given back on every path: close(), the destructor, exit(), and the
// handlers of fatal signals, through the precomputed string it leaves with the signals.
#pragma once

#include <termios.h>

#include <deque>
#include <functional>
#include <string>

#include "runtime/host/console.h"
#include "runtime/host/key_decoder.h"
#include "runtime/host/renderer.h"

namespace guild::host {

class Terminal final : public Display, public KeySource {
 public:
  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the terminal over; false with a message when there is none to take.
  bool open(std::string* error);
  // Gives it back (pending input drained, modes reset, termios restored). Idempotent.
  void close();
  bool is_open() const { return fd_ >= 0; }

  void present(const CellGrid& cells, const CursorState& cursor) override;
  void set_blanked(bool blanked) override;
  void sound(int frequency, int hundredths) override;
  bool monochrome() const override { return renderer_.options().colours == ColourMode::kMono; }

  int read_key(int timeout_ms) override;
  int peek_key() override;

  // Called when a typed character has no CP437 code (main() rings the program's bell).
  void set_refused_handler(std::function<void()> handler) { on_refused_ = std::move(handler); }

  void set_focus(const Focus& focus) override { focus_ = focus; }
  KeyReport key_report() const override;

  bool kitty_keyboard() const { return kitty_; }
  bool linux_console() const { return linux_console_; }
  int columns() const { return cols_; }
  int rows() const { return rows_; }

 private:
  void take_modes(bool detect);
  void detect_terminal();
  void await_answers(int limit_ms);
  void ask_for_size();
  void read_size();
  bool too_small() const { return cols_ < kMinViewCols || rows_ < kMinViewRows; }
  void handle_async();
  void redraw();
  void show_size_message();
  void write_out(const std::string& bytes);
  // Reads what is waiting (up to `wait_ms`), feeds the decoder, moves its events on.
  // Returns true when a break or another wake-up came in.
  bool pump(int wait_ms);
  bool take_events();

  int fd_ = -1;
  termios saved_{};  // the settings the terminal had before
  bool linux_console_ = false;
  bool kitty_ = false;
  int cols_ = kCols;
  int rows_ = kRows;
  bool blanked_ = false;
  bool size_message_shown_ = false;
  bool have_frame_ = false;
  CellGrid frame_{};
  CursorState cursor_{};
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<int> keys_;
  std::function<void()> on_refused_;
  long long last_bell_ms_ = -1000000;
  bool device_attrs_seen_ = false;
  bool kitty_reply_seen_ = false;
  // What the terminal said about itself at start-up (-1: it did not say).
  int terminal_id_ = -1;
  int modify_other_keys_ = -1;
  int cursor_style_ = -1;
  // The size before the program asked the terminal to grow.
  bool size_asked_ = false;
  int old_rows_ = 0, old_cols_ = 0;
  Focus focus_{{1, 1, kRows, kCols}, {1, 1, kRows, kCols}};
};

// Gives the terminal back from anywhere: exit handlers, std::terminate, fatal signals.
void restore_terminal_now();

}  // namespace guild::host
