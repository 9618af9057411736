// A fixture for screen structures and field entry: the in-memory console, a key script, and
// a clean screen, entry and keyboard state for every test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common_fixture.h"
#include "runtime/host/memory_console.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/picture.h"
#include "runtime/values.h"
#include "runtime/video.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::testing {

// A STRING(N) variable with its own storage.
template <int N>
struct StringVar {
  std::array<std::uint8_t, N> bytes{};
  Var var = Var::string(bytes.data(), N);
  StringVar() { bytes.fill(' '); }
  explicit StringVar(std::string_view text) : StringVar() { set(text); }
  void set(std::string_view text) {
    bytes.fill(' ');
    std::memcpy(bytes.data(), text.data(), std::min<std::size_t>(text.size(), N));
  }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// A LONG variable with its own storage.
struct LongVar {
  std::array<std::uint8_t, 4> bytes{};
  Var var = Var::long_(bytes.data());
  explicit LongVar(std::int32_t v = 0) { set(v); }
  void set(std::int32_t v) { assign(var, Value::of(v)); }
  std::int32_t get() const { return to_long(load(var)); }
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video::attach(&console_);
    video::init_video();
    keyboard::reset();
    keyboard::attach(&keys_);
    screen::reset_screens();
    screen::reset_entry();
  }
  void TearDown() override {
    screen::reset_screens();
    screen::reset_entry();
    keyboard::reset();
    keyboard::attach(nullptr);
    video::attach(nullptr);
  }

  void keys(std::initializer_list<int> codes) {
    for (int c : codes) keys_.key(c);
  }
  void type(std::string_view text) { keys_.text(text); }

  // Screen text and attributes, straight from video memory.
  static std::string text_at(int row, int col, int count) {
    return host::row_text(video::cells(), row, col, count);
  }
  static std::uint8_t attr_at(int row, int col) { return video::read_attribute(row, col); }
  static std::uint8_t char_at(int row, int col) { return video::cell(row, col).ch; }

  // Fills the whole screen with a recognisable pattern of characters and attributes.
  static void fill_pattern() {
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        const std::uint8_t ch = static_cast<std::uint8_t>('A' + (r * 7 + c) % 26);
        const std::uint8_t at = static_cast<std::uint8_t>(0x10 * (r % 7) + (c % 15) + 1);
        video::write_cells(r, c, 1, at, video::kUseAttribute, &ch);
      }
    }
  }

  int bells() const { return console_.bells(); }

  RecordingConsole console_;
  host::ScriptedKeys keys_;
};

}  // namespace guild::testing
