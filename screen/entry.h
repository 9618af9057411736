// Field entry: the accept loop over the fields of the open screen and pause prompts; the
// alert keys, the key reader and insert mode that every field uses are screen/field_keys.h.
//
// accept() runs one field at a time in screen order until one completes forward, and
// returns its number; the procedure then looks at that number and at the last key
// (keyboard::last_key). Entry fields run the text editor (screen/text_editor.h) or the
// picture editor (screen/picture_editor.h), text fields screen/text_field.h, menus
// screen/menu.h and point bars screen/point_bar.h.
#pragma once

#include "screen/field_keys.h"  // IWYU pragma: export
#include "screen/screen.h"

namespace guild::screen {

// Runs the fields; returns the number of the field completed (0 with no field on the
// screen). Without an open screen the program halts with 58 (NO OPEN SCREEN).
int accept();

// The accept of every form, menu and list loop: Ctrl-Enter and Ctrl-Esc are the only alert
// keys, so they complete any field and the loop tells them by the last key.
int accept_with_ctrl_keys();

// One turn of the loop of a form, menu or list: the field completed and the last key, or
// `leave` on Ctrl-Esc, or `again` on Ctrl-Enter in any field but `own_ctrl_enter` (a bar that
// takes Ctrl-Enter as its own key), after complete_all_from_saved: the loop then accepts
// again and the pass completes every field.
struct Turn {
  int field = 0;
  int last = 0;
  bool leave = false;
  bool again = false;
};
Turn accept_turn(int own_ctrl_enter = 0);

// The Ctrl-Enter step of a form or menu: every field takes back the value last accepted in
// it, the field the last accept returned is selected, and the complete-all pass is set, so
// the next accept completes every field from there without waiting for keys.
void complete_all_from_saved();

}  // namespace guild::screen
