// The roster's keys, in one table. Each row is a row of the README's key table (which the
// manual page is made from; a test holds the two equal): a key and how to type it in any
// terminal. `guild --help` prints the same rows. A row also carries the lines it gives the F1
// windows: for the kinds of screens it concerns, how to type the key on this terminal and
// what it does there; install_key_help() hands those lines to the screen layer.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host/console.h"
#include "screen/key_help.h"

namespace guild::app {

// The kinds of screens a line of the F1 windows is shown on.
enum KeyScreens : unsigned {
  kOnForm = 1u << static_cast<int>(screen::KeyHelpScreen::kForm),
  kOnMemo = 1u << static_cast<int>(screen::KeyHelpScreen::kMemo),
  kOnMenu = 1u << static_cast<int>(screen::KeyHelpScreen::kMenu),
  kOnList = 1u << static_cast<int>(screen::KeyHelpScreen::kList),
  kOnPrompt = 1u << static_cast<int>(screen::KeyHelpScreen::kPrompt),
  kOnEvery = kOnForm | kOnMemo | kOnMenu | kOnList | kOnPrompt,
};

// What the terminal must report for a line's first way of typing to be shown.
enum class KeyCondition {
  kNone,          // always the first
  kCtrlEnter,     // the terminal reports Ctrl-Enter
  kCtrlEsc,       // ... Ctrl-Esc
  kShiftKeypad,   // ... Shift with the keypad plus and minus
  kAltMayAccent,  // under tmux or GNU screen (the line is shown only there)
};

struct KeyHelpEntry {
  unsigned screens;
  KeyCondition condition;
  std::string_view keys;       // how to type it when the condition holds
  std::string_view otherwise;  // when it does not ("": the line is left out)
  std::string_view does;
};

struct RosterKey {
  std::string_view key;     // the README's first column (markdown)
  std::string_view typing;  // its second column (markdown)
  std::span<const KeyHelpEntry> help;
};

std::span<const RosterKey> roster_keys();

// The F1 window of a kind of screen on a terminal that reports `report`.
std::string key_help_title(screen::KeyHelpScreen kind);
std::vector<screen::KeyHelpLine> key_help_lines(screen::KeyHelpScreen kind,
                                                const host::KeyReport& report);

// Gives the screen layer the windows of every kind of screen for this terminal (call once
// the terminal has said what it reports).
void install_key_help();

// The README's markdown as plain text: **strong** and `code` marks taken out.
std::string plain_text(std::string_view markdown);

}  // namespace guild::app
