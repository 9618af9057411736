// In-memory stand-ins for the terminal, for tests: a Display that keeps the last presented
// frame, and a KeySource fed from a script of key codes and idle pauses.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host/console.h"

namespace guild::host {

// The characters of one screen row (1-based), columns col .. col + count - 1, as CP437 bytes.
std::string row_text(const CellGrid& cells, int row, int col = 1, int count = kCols);

class MemoryConsole : public Display {
 public:
  struct Sound {
    int frequency;  // 0: a silent pause
    int hundredths;
    bool operator==(const Sound&) const = default;
  };

  explicit MemoryConsole(bool monochrome = false) : monochrome_(monochrome) {}

  void present(const CellGrid& cells, const CursorState& cursor) override;
  void set_blanked(bool blanked) override;
  void sound(int frequency, int hundredths) override;
  bool monochrome() const override { return monochrome_; }

  // The last presented picture (all blanks in 07h before the first present).
  const CellGrid& frame() const { return frame_; }
  const CursorState& cursor() const { return cursor_; }
  std::string row(int row) const { return row_text(frame_, row); }
  Cell cell(int row, int col) const;
  int presents() const { return presents_; }
  bool blanked() const { return blanked_; }
  // How often the display was blanked (set_blanked(true) while not blanked).
  int blankings() const { return blankings_; }
  // Audible sounds only (frequency > 0), and every sound call in order.
  int bells() const;
  const std::vector<Sound>& sounds() const { return sounds_; }
  void set_monochrome(bool on) { monochrome_ = on; }

 private:
  CellGrid frame_ = [] {
    CellGrid grid;
    grid.fill(Cell{});
    return grid;
  }();
  CursorState cursor_;
  int presents_ = 0;
  bool blanked_ = false;
  int blankings_ = 0;
  std::vector<Sound> sounds_;
  bool monochrome_;
};

// Thrown when the program waits for a key after the script has run out, so a test that
// expects more input than it scripted fails at once instead of hanging.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("ScriptedKeys: the key script has run out") {}
};

class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  ScriptedKeys(std::initializer_list<int> keys);

  // Appends a key code, each byte of a text as a character code, or an idle pause: the
  // source then answers "no key" until `ms` of its own virtual clock have passed.
  ScriptedKeys& key(int code);
  ScriptedKeys& text(std::string_view text);
  ScriptedKeys& pause(long long ms);

  int read_key(int timeout_ms) override;
  int peek_key() override;
  // What the scripted terminal claims to report by itself (nothing unless set).
  KeyReport key_report() const override { return report_; }
  void set_key_report(KeyReport report) { report_ = report; }

  // Steps not consumed yet (keys and pauses), keys delivered so far.
  std::size_t remaining() const { return steps_.size(); }
  int delivered() const { return delivered_; }
  // The virtual clock, advanced only by pauses (for keyboard::set_clock).
  long long now_ms() const { return now_ms_; }

 private:
  struct Step {
    int code;         // 0: a pause
    long long pause;  // milliseconds left of a pause
  };
  std::deque<Step> steps_;
  long long now_ms_ = 0;
  int delivered_ = 0;
  KeyReport report_;
};

}  // namespace guild::host
