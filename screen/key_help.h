// The help window of the keys: F1 (or Shift-F1) on any screen shows the window the program
// gave for that kind of screen (see set_key_help): a column of keys, as they are typed on
// this terminal, and what each does. Esc (or Ctrl-Esc) closes it and the screen comes back.
//
// The help subsystem of the old run-time read its texts from help files; this program has
// none, so the one window it needs is drawn here from the lines it is given: no topics, no
// files.
#pragma once

#include <string>
#include <vector>

#include "screen/screen.h"

namespace guild::screen {

enum class KeyHelpScreen {
  kForm,    // entry fields
  kMemo,    // a text field of several rows
  kMenu,    // a menu of items
  kList,    // a scrolling table's bar (the browses, the organization list)
  kPrompt,  // a pause prompt: any key
};

struct KeyHelpLine {
  std::string keys;  // how to type it here
  std::string does;
  bool operator==(const KeyHelpLine&) const = default;
};

struct KeyHelpWindow {
  std::string title;
  std::vector<KeyHelpLine> lines;
};

// The kind of screen the field the last accept is running belongs to.
KeyHelpScreen key_help_screen_of(const OpenScreen* open);

// The window F1 shows on a kind of screen; until one is given, a window with only its own
// key, Esc.
void set_key_help(KeyHelpScreen kind, KeyHelpWindow window);

// Shows the window of `kind`, with a last line for Esc, over the screen until Esc (or
// Ctrl-Esc); then the screen, the cursor and the last key are as they were. The columns are
// as wide as their longest text. On a terminal too small for the whole window, the arrows,
// PgUp, PgDn, Home and End move the part in view.
void show_key_help(KeyHelpScreen kind);

}  // namespace guild::screen
