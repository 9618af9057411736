// The field-key services: alert ranges, the key reader with its waiting key and the help
// window of the keys, insert mode, the edit cursor and the required-field refusal.
#include "screen/field_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/video.h"
#include "screen/key_help.h"

namespace guild::screen {
namespace {

struct AlertRange {
  int low = 0, high = 0;
};
std::array<std::optional<AlertRange>, 16> g_alerts;
bool g_alert_hit = false;
bool g_insert = false;
// A key seen by a wait that must not take it (the required-field bar); delivered next.
int g_pending = 0;
std::function<int()> g_wait_poll;
int g_window_key = 0;
std::function<void()> g_window_show;

}  // namespace

void alert(int low, int high) {
  if (low > high) std::swap(low, high);
  for (auto& slot : g_alerts) {
    if (!slot) {
      slot = AlertRange{low, high};
      return;
    }
  }
}

void alert(int code) {
  alert(code, code);
}

void alert() {
  for (auto& slot : g_alerts) slot.reset();
}

bool is_alert(int code) {
  return std::any_of(g_alerts.begin(), g_alerts.end(), [code](const auto& slot) {
    return slot && code >= slot->low && code <= slot->high;
  });
}

int read_field_key() {
  int key;
  for (;;) {
    if (g_pending != 0) {
      key = g_pending;
      g_pending = 0;
      keyboard::set_last_key(key);
    } else {
      key = keyboard::get_key(g_wait_poll);
    }
    // F1 and Shift-F1: the help window of this screen's keys (no screen of the roster names
    // a help topic, so there is one window, of the keys).
    if (key != 0 && key == g_window_key && g_window_show) {
      g_window_show();
      continue;
    }
    if (key != key::f(1) && key != key::shift_f(1)) break;
    show_key_help(key_help_screen_of(current_screen()));
  }
  if (is_alert(key)) {
    g_alert_hit = true;
    return key::kEnter;
  }
  g_alert_hit = false;
  return key;
}

void set_window_key(int code, std::function<void()> show) {
  g_window_key = show ? code : 0;
  g_window_show = std::move(show);
}

WaitPoll::WaitPoll(std::function<int()> poll) : saved_(std::move(g_wait_poll)) {
  g_wait_poll = std::move(poll);
}
WaitPoll::~WaitPoll() {
  g_wait_poll = std::move(saved_);
}

bool alert_hit() {
  return g_alert_hit;
}

int wait_key() {
  read_field_key();
  return keyboard::last_key();
}

bool insert_mode() {
  return g_insert;
}
void set_insert_mode(bool on) {
  g_insert = on;
}

void show_edit_cursor(int row, int col, bool block) {
  video::set_cursor(row, std::min(col, host::kCols));
  video::set_cursor_shape(g_insert ? host::CursorShape::kLowerHalf
                          : block  ? host::CursorShape::kBlock
                                   : host::CursorShape::kUnderline);
}

void refuse_blank(OpenScreen& open, int row, int col, int height, int width,
                  std::uint8_t attribute) {
  keyboard::bell();
  const std::string blocks(static_cast<std::size_t>(std::max(0, width)), '\xDB');
  for (int r = 0; r < height; ++r) {
    video::write_cells(row + r, col, width, attribute, video::kUseAttribute,
                       reinterpret_cast<const std::uint8_t*>(blocks.data()));
  }
  video::set_cursor_shape(host::CursorShape::kHidden);
  open.complete_all = false;
  if (g_pending == 0) g_pending = keyboard::get_key();
}

void reset_entry() {
  alert();
  g_alert_hit = false;
  g_insert = false;
  g_pending = 0;
  g_wait_poll = nullptr;
  g_window_key = 0;
  g_window_show = nullptr;
}

}  // namespace guild::screen
