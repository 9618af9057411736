// The host's screen and keyboard, behind two small interfaces.
//
// Everything above the host layer draws into the 80 x 25 video memory (runtime/video.h) and
// reads key codes (runtime/keyboard.h); those two talk to the machine only through these
// interfaces. main() plugs in the real terminal (runtime/host/terminal.h); tests plug in
// MemoryConsole and ScriptedKeys (runtime/host/memory_console.h).
#pragma once

#include <array>
#include <cstdint>

namespace guild::host {

constexpr int kRows = 25;
constexpr int kCols = 80;

// One cell of PC video memory: a CP437 character and an attribute byte.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};
using CellGrid = std::array<Cell, kRows * kCols>;

enum class CursorShape { kHidden, kUnderline, kBlock, kLowerHalf };

struct CursorState {
  int row = 1;  // 1-based
  int col = 1;
  CursorShape shape = CursorShape::kUnderline;
  bool operator==(const CursorState&) const = default;
};

// A rectangle of the 80 x 25 picture (1-based); nothing when height or width is 0.
struct Rect {
  int row = 1, col = 1, height = 0, width = 0;
  bool operator==(const Rect&) const = default;
};

// What a terminal smaller than the picture must keep in view: the area in use (the field,
// menu item or bar that takes the keys) and the window that holds it.
struct Focus {
  Rect area;
  Rect window;
  bool operator==(const Focus&) const = default;
};

// Where the picture goes. present() is called with the whole video memory whenever the
// program waits for a key (and after long-running output); the implementation sends only
// what changed.
class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const CellGrid& cells, const CursorState& cursor) = 0;
  // Told before each present(): what a view smaller than the picture must show.
  virtual void set_focus(const Focus& focus) { (void)focus; }
  // The screen-blanking of an idle program: a black screen until unblanked.
  virtual void set_blanked(bool blanked) = 0;
  // A sound of `frequency` Hz for `hundredths` of a second (a terminal can only ring its bell).
  virtual void sound(int frequency, int hundredths) = 0;
  // True when the monochrome attribute mapping must be used (NO_COLOR, no colours).
  virtual bool monochrome() const { return false; }
};

// Keys the terminal reports by itself, as found out at start-up; where it cannot, the
// fallback keys (Ctrl-J, the Ctrl-^ prefix) are the way to type them.
struct KeyReport {
  bool ctrl_enter = false;
  bool ctrl_esc = false;
  bool shift_keypad = false;  // Shift with the keypad plus and minus
  // Under tmux or GNU screen, which do not pass the request for Alt as an Esc prefix on to
  // the outer terminal: Alt with a letter may arrive as an accented letter.
  bool alt_may_be_accent = false;
};

// Where keys come from. Codes are the key codes of runtime/keys.h, already decoded.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual KeyReport key_report() const { return {}; }
  // Waits up to timeout_ms (negative: for ever) for a key; 0 when none came in time.
  // Returns early with 0 when an asynchronous event (break, terminate, resize) arrived, so
  // the caller can look at the host events.
  virtual int read_key(int timeout_ms) = 0;
  // The next key without removing it, or 0 when none is waiting (does not block).
  virtual int peek_key() = 0;
};

}  // namespace guild::host
