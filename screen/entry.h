// Field entry: the accept loop over the fields of the open screen, the alert keys, the key
// reader every field uses, insert mode and pause prompts.
//
// accept() runs one field at a time in screen order until one completes forward, and
// returns its number; the procedure then looks at that number and at the last key
// (keyboard::last_key). Entry fields run the text editor (screen/text_editor.h) or the
// picture editor (screen/picture_editor.h), text fields screen/text_field.h; menus and point
// bars run through the hooks of screen/screen.h.
#pragma once

#include "screen/screen.h"

namespace guild::screen {

// Runs the fields; returns the number of the field completed (0 with no field on the
// screen). Without an open screen the program halts with 58 (NO OPEN SCREEN).
int accept();

// Alert keys: 16 ranges of key codes that complete any field as Enter.
void alert(int low, int high);
void alert(int code);
void alert();  // empties the list
bool is_alert(int code);

// The accept of every form, menu and list loop: Ctrl-Enter and Ctrl-Esc are the only alert
// keys, so they complete any field and the loop tells them by the last key.
int accept_with_ctrl_keys();

// The Ctrl-Enter step of a form or menu: every field takes back the value last accepted in
// it, the field the last accept returned is selected, and the complete-all pass is set, so
// the next accept completes every field from there without waiting for keys.
void complete_all_from_saved();

// Reads a key for a field: F1 and Shift-F1 show the help window of the keys (and the next
// key is read); an alert key is recorded as the last key but returned as Enter, with the
// alert-hit flag set (cleared by every other key).
int read_field_key();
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

// Resets the entry state (alert list, insert mode): for tests and start-up.
void reset_entry();

}  // namespace guild::screen
