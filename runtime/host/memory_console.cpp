/*
 * Records what a program shows and sounds, and plays a queue of steps as its key input. A step
 * with a non-zero code is a key; one with code 0 is a pause, which reads use up by their timeouts.
 * Time passes on the virtual clock alone, so no read sleeps.
 */
#include "runtime/host/memory_console.h"

#include <algorithm>

namespace guild::host {

std::string row_text(const CellGrid& cells, int row, int col, int count) {
  std::string out;
  if (row < 1 || row > kRows) return out;
  // Columns off the grid are skipped, not padded: col 0 with count 5 gives columns 1 to 4.
  for (int c = std::max(col, 1); c < col + count && c <= kCols; ++c) {
    out.push_back(static_cast<char>(cells[(row - 1) * kCols + (c - 1)].ch));
  }
  return out;
}

void MemoryConsole::present(const CellGrid& cells, const CursorState& cursor) {
  frame_ = cells;
  cursor_ = cursor;
  ++presents_;
}

void MemoryConsole::set_blanked(bool blanked) {
  if (blanked && !blanked_) ++blankings_;
  blanked_ = blanked;
}

void MemoryConsole::sound(int frequency, int hundredths) {
  sounds_.push_back(Sound{frequency, hundredths});
}

Cell MemoryConsole::cell(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return frame_[(row - 1) * kCols + (col - 1)];
}

int MemoryConsole::bells() const {
  return static_cast<int>(std::count_if(sounds_.begin(), sounds_.end(),
                                        [](const Sound& s) { return s.frequency > 0; }));
}

ScriptedKeys::ScriptedKeys(std::initializer_list<int> keys) {
  for (int k : keys) key(k);
}

ScriptedKeys& ScriptedKeys::key(int code) {
  // A code of 0 marks a pause, so a key of 0, or a NUL byte in a text, is dropped.
  if (code != 0) steps_.push_back(Step{code, 0});
  return *this;
}

ScriptedKeys& ScriptedKeys::text(std::string_view text) {
  for (char c : text) key(static_cast<unsigned char>(c));
  return *this;
}

ScriptedKeys& ScriptedKeys::pause(long long ms) {
  if (ms > 0) steps_.push_back(Step{0, ms});
  return *this;
}

int ScriptedKeys::read_key(int timeout_ms) {
  if (steps_.empty()) throw ScriptExhausted();
  Step& step = steps_.front();
  if (step.code != 0) {
    const int code = step.code;
    steps_.pop_front();
    ++delivered_;
    return code;
  }
  // A pause: time passes on the virtual clock, no key.
  if (timeout_ms < 0 || timeout_ms >= step.pause) {
    // A negative timeout sits out the whole pause, yet still returns 0. A pause of 100 read with
    // timeout 30 keeps 70.
    now_ms_ += step.pause;
    steps_.pop_front();
  } else {
    now_ms_ += timeout_ms;
    step.pause -= timeout_ms;
  }
  return 0;
}

int ScriptedKeys::peek_key() {
  // A pause in front hides the keys behind it, and peeking does not shorten it.
  if (steps_.empty() || steps_.front().code == 0) return 0;
  return steps_.front().code;
}

}  // namespace guild::host
