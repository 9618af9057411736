// What every field kind shares with the accept loop: the alert keys, the key reader, insert
// mode and the cursor it asks for, the required-field refusal, and how an editor left its
// field. The accept loop (screen/entry.h) runs the editors, menus and point bars, which all
// read their keys here, so none of them needs the loop.
#pragma once

#include <cstdint>
#include <functional>

#include "screen/screen.h"

namespace guild::screen {

// Alert keys: 16 ranges of key codes that complete any field as Enter.
void alert(int low, int high);
void alert(int code);
void alert();  // empties the list
bool is_alert(int code);

// Reads a key for a field: F1 and Shift-F1 show the help window of the keys (and the next
// key is read); an alert key is recorded as the last key but returned as Enter, with the
// alert-hit flag set (cleared by every other key).
int read_field_key();
// A key that opens a window over any field and is then forgotten, as F1 does (the window of
// who is in a shared folder); code 0 or an empty `show` takes it away.
void set_window_key(int code, std::function<void()> show);
// A poll read_field_key runs while it waits (keyboard::get_key with a poll), for as long as
// the object lives; the one made before comes back after it. A form shows what changed under
// it with one, a list refills with one.
class WaitPoll {
 public:
  explicit WaitPoll(std::function<int()> poll);
  ~WaitPoll();
  WaitPoll(const WaitPoll&) = delete;
  WaitPoll& operator=(const WaitPoll&) = delete;

 private:
  std::function<int()> saved_;
};
bool alert_hit();
// The wait-key statement: one key through read_field_key, left as the last key.
int wait_key();

// Insert mode: one global flag, off at start; Ins toggles it.
bool insert_mode();
void set_insert_mode(bool on);
// The cursor shape the current mode asks for (lower half in insert mode, else underline).
void show_edit_cursor(int row, int col, bool block = false);

// The required-field refusal: bell, the area covered with full blocks in `attribute`, the
// cursor hidden, a wait for a key that is left waiting; clears the complete-all flag.
void refuse_blank(OpenScreen& open, int row, int col, int height, int width,
                  std::uint8_t attribute);

// How an editor left its field.
enum class Exit { kForward, kBackward, kStay };

// Shared result of an entry-field editor run by the accept loop.
struct EditResult {
  Exit exit = Exit::kForward;
  bool by_alert = false;  // completed by an alert key (the variable is not stored)
};

// Resets the entry state (alert list, insert mode, a key left waiting): for tests and
// start-up.
void reset_entry();

}  // namespace guild::screen
