// The help window of the keys: F1 (or Shift-F1) on any screen lists the keys of that kind of
// screen and how to type each one on this terminal. Where the terminal reports Ctrl-Enter,
// Ctrl-Esc and Shift with the keypad plus and minus itself (found out at start-up, see
// host::KeyReport), those are shown; otherwise their fallback keys.
//
// The help subsystem of the old run-time read its texts from help files; this program has
// none, so the one window it needs is built here from tables: no topics, no files.
#pragma once

#include <string>
#include <vector>

#include "runtime/host/console.h"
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

// The kind of screen the field the last accept is running belongs to.
KeyHelpScreen key_help_screen_of(const OpenScreen* open);
// The window's title and lines for a kind of screen on a terminal that reports `report`.
std::string key_help_title(KeyHelpScreen screen);
std::vector<KeyHelpLine> key_help_lines(KeyHelpScreen screen, const host::KeyReport& report);

// Shows the window over the screen until Esc (or Ctrl-Esc); then the screen, the cursor and
// the last key are as they were.
void show_key_help(KeyHelpScreen screen);

}  // namespace guild::screen
