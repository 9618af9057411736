/*
 * Turns one table of keys into the lines of the F1 windows. Small arrays of help lines hang off
 * the table's rows; a walk over the rows keeps the lines whose screen bit is set and picks one of
 * two spellings by what the terminal reports. install_key_help() asks for that report once and
 * uses it for each kind of screen, so a later change in the report shows only after another call.
 * The rows themselves are also handed out as they are, with a helper that strips their markdown.
 */
#include "app/roster_keys.h"

#include "runtime/keyboard.h"

namespace guild::app {
namespace {

using enum KeyCondition;

// The lines each row gives the F1 windows, in the order they are shown.
constexpr KeyHelpEntry kPlainKeys[] = {
    {kOnForm, kNone, "Enter, Down", "", "next field"},
    {kOnForm, kNone, "Up", "", "previous field"},
    {kOnForm, kNone, "Esc", "", "undo the field's changes, or back"},
    {kOnForm, kNone, "Left, Right, Home, End", "", "move in the field"},
    {kOnForm, kNone, "Ins", "", "insert or overwrite"},
    {kOnForm, kNone, "Backspace, Del", "", "delete a character"},
    {kOnForm, kNone, "Keypad *", "", "insert a blank"},
    {kOnMemo, kNone, "Enter", "", "next row; on the last row, next field"},
    {kOnMemo, kNone, "arrows, Home, End", "", "move in the memo"},
    {kOnMemo, kNone, "Tab, Shift-Tab", "", "next or previous tenth column"},
    {kOnMemo, kNone, "PgUp, PgDn", "", "page up or down"},
    {kOnMemo, kNone, "Ins, Del, Keypad *", "", "insert mode, delete, insert a blank"},
    {kOnMemo, kNone, "Esc", "", "undo the changes, or back"},
    {kOnMenu, kNone, "arrows, Tab, Shift-Tab", "", "move the bar"},
    {kOnMenu, kNone, "Home, End", "", "first or last item"},
    {kOnMenu, kNone, "a letter", "", "the item that starts with it"},
    {kOnMenu, kNone, "Enter", "", "choose the item"},
    {kOnMenu, kNone, "Esc", "", "back"},
    {kOnList, kNone, "Up, Down", "", "move the bar"},
    {kOnList, kNone, "PgUp, PgDn", "", "page up or down"},
    {kOnList, kNone, "letters", "", "find by the first letters"},
    {kOnList, kNone, "Enter", "", "change the entry under the bar"},
    {kOnList, kNone, "Ins, Del", "", "add an entry, delete this one"},
    {kOnList, kNone, "Esc", "", "back"},
    {kOnPrompt, kNone, "any key", "", "go on"},
};
// Where the terminal reports Ctrl-Enter the window shows the first spelling, elsewhere the second,
// which leaves Ctrl-Enter out. Form and memo share one line because their bits are joined.
constexpr KeyHelpEntry kCtrlEnterKey[] = {
    {kOnForm | kOnMemo, kCtrlEnter, "Ctrl-Enter or Ctrl-J", "Ctrl-J or Ctrl-^ Enter",
     "save the form at once"},
    {kOnMenu, kCtrlEnter, "Ctrl-Enter or Ctrl-J", "Ctrl-J or Ctrl-^ Enter", "choose the item"},
};
// Both spellings are filled in, so these lines appear on every terminal and only the way of typing
// differs.
constexpr KeyHelpEntry kCtrlEscKey[] = {
    {kOnForm | kOnMemo, kCtrlEsc, "Ctrl-Esc", "Ctrl-^ then Esc", "leave without saving"},
    {kOnMenu, kCtrlEsc, "Ctrl-Esc", "Ctrl-^ then Esc", "leave"},
    {kOnList, kCtrlEsc, "Ctrl-Esc", "Ctrl-^ then Esc", "leave the list"},
};
// With kNone the first spelling is the one taken, so the second can stay empty without the line
// being dropped.
constexpr KeyHelpEntry kCtrlMoves[] = {
    {kOnForm, kNone, "Ctrl-Home, Ctrl-End", "", "blank the field, or its rest"},
    {kOnMemo, kNone, "Ctrl-Left, Ctrl-Right", "", "word left or right"},
    {kOnMemo, kNone, "Ctrl-End", "", "blank the rest of the row"},
    {kOnList, kNone, "Ctrl-PgUp, Ctrl-PgDn", "", "first or last page"},
};
// Each doubled backslash is a single one in the window.
constexpr KeyHelpEntry kCtrlBackslash[] = {
    {kOnMemo, kNone, "Ctrl-\\ (or Ctrl-^ then \\)", "", "change the letter's case"},
};
// Given to the memo alone, the one kind of screen whose help offers copying the character above.
constexpr KeyHelpEntry kShiftKeypadKeys[] = {
    {kOnMemo, kShiftKeypad, "Shift-keypad +", "Ctrl-^ then +", "copy the character above"},
};
// kOnEvery puts this line on prompts too, which otherwise have few lines of their own.
constexpr KeyHelpEntry kCtrlPrefix[] = {
    {kOnEvery, kNone, "Ctrl-^ then a key", "", "that key with Ctrl"},
};
// tmux and GNU screen may pass Alt-a on as a-acute (A0h): the README says how to set them up.
constexpr KeyHelpEntry kAltKeys[] = {
    {kOnEvery, kAltMayAccent, "Esc then a letter", "",
     "Alt-letter (if Alt types \xA0 here: README)"},
};
constexpr KeyHelpEntry kCtrlBreak[] = {
    {kOnEvery, kNone, "Ctrl-C", "", "stop the program (or go on)"},
};

// The order of the rows is the order of the lines in the windows. A row holds only a span, so the
// arrays it points to must live as long as the table does. Rows with {} give the windows nothing
// and appear only where the table itself is listed.
constexpr RosterKey kKeys[] = {
    {"Enter, Esc, Tab, Backspace, arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F12", "as they are",
     kPlainKeys},
    {"Shift-Tab", "Shift-Tab (or Esc then Tab quickly, as the Linux console sends it)", {}},
    {"Ctrl-Enter (save a form at once)",
     "Ctrl-Enter where the terminal reports it, or **Ctrl-J**, or **Ctrl-^ then Enter**",
     kCtrlEnterKey},
    {"Ctrl-Esc (leave a form without saving)",
     "Ctrl-Esc where the terminal reports it, or **Ctrl-^ then Esc**", kCtrlEscKey},
    {"Ctrl-Home, Ctrl-End, Ctrl-Left, Ctrl-Right, Ctrl-PgUp, Ctrl-PgDn",
     "as they are, or Ctrl-^ then the key", kCtrlMoves},
    {"Ctrl-letter (Ctrl-A ... Ctrl-Y)",
     "as it is, or Ctrl-^ then the letter (the way to type Ctrl-C, Ctrl-H, Ctrl-I, Ctrl-J and "
     "Ctrl-M, which the terminal sends as Break, Backspace, Tab, Ctrl-Enter and Enter)",
     {}},
    {"Ctrl-F1 ... Ctrl-F12", "as they are, or Ctrl-^ then the function key", {}},
    {"Ctrl-Backspace, Ctrl-Space", "as they are, or Ctrl-^ then Backspace or Space", {}},
    {"Ctrl-\\ (change the case of a letter in a field)", "as it is, or Ctrl-^ then \\",
     kCtrlBackslash},
    {"Ctrl-PrtSc", "Ctrl-^ then *", {}},
    {"Shift with keypad + or - (in the memo, Shift-keypad + copies the character above)",
     "as they are where the terminal reports them (kitty, the Linux console), or **Ctrl-^ then "
     "+** and **Ctrl-^ then _** (xterm, VTE and GNU screen keep Shift with the keypad keys for "
     "themselves)",
     kShiftKeypadKeys},
    {"F1, Shift-F1 (the help window of the screen's keys)", "as they are", {}},
    {"F2 (in a shared folder: the window of who is in)", "as it is", {}},
    {"Ctrl-^ itself", "Ctrl-^ twice", kCtrlPrefix},
    {"Alt-letter, Alt-digit, Alt-minus, Alt-=", "Alt with the key, or Esc then the key quickly",
     kAltKeys},
    {"Ctrl-Break (the program-stop window)",
     "**Ctrl-C**, Ctrl+Pause where the terminal reports it, or `kill -INT`", kCtrlBreak},
    {"Ctrl-Z (suspend: the shell gets the terminal back; `fg` brings the roster back, drawn "
     "again; without job control only the bell)",
     "Ctrl-Z (or Ctrl-^ then Z); no screen of the roster takes it as a key",
     {}},
};

// Decides between a line's two spellings: true takes `keys`, false takes `otherwise`. The switch
// has no default, so a compiler can point out a new condition that has no case; a value outside
// the enum falls through to false.
bool holds(KeyCondition condition, const host::KeyReport& r) {
  switch (condition) {
    case kNone:
      return true;
    case kCtrlEnter:
      return r.ctrl_enter;
    case kCtrlEsc:
      return r.ctrl_esc;
    case kShiftKeypad:
      return r.shift_keypad;
    case kAltMayAccent:
      return r.alt_may_be_accent;
  }
  return false;
}

// The kinds that install_key_help() walks. A new kind must be added here to get its window, and
// needs its own bit in KeyScreens for lines to name it.
constexpr screen::KeyHelpScreen kKinds[] = {
    screen::KeyHelpScreen::kForm, screen::KeyHelpScreen::kMemo, screen::KeyHelpScreen::kMenu,
    screen::KeyHelpScreen::kList, screen::KeyHelpScreen::kPrompt};

}  // namespace

// The view stays valid for the whole run, as the table is static.
std::span<const RosterKey> roster_keys() {
  return kKeys;
}

// The blanks at both ends are part of the title. A value outside the enum gets the plain title
// that prompts have.
std::string key_help_title(screen::KeyHelpScreen kind) {
  switch (kind) {
    case screen::KeyHelpScreen::kForm:
      return " Keys of this form ";
    case screen::KeyHelpScreen::kMemo:
      return " Keys of the memo ";
    case screen::KeyHelpScreen::kMenu:
      return " Keys of this menu ";
    case screen::KeyHelpScreen::kList:
      return " Keys of this list ";
    case screen::KeyHelpScreen::kPrompt:
      return " Keys ";
  }
  return " Keys ";
}

// A prompt, for example, gets "any key", "Ctrl-^ then a key" and "Ctrl-C" in that order, with the
// Alt line before "Ctrl-C" if the report says Alt may type an accent.
std::vector<screen::KeyHelpLine> key_help_lines(screen::KeyHelpScreen kind,
                                                const host::KeyReport& report) {
  // Must be the same shift that builds KeyScreens: a kind numbered 2 tests the bit of value 4.
  const unsigned on = 1u << static_cast<int>(kind);
  std::vector<screen::KeyHelpLine> lines;
  for (const RosterKey& key : kKeys) {
    for (const KeyHelpEntry& e : key.help) {
      if (!(e.screens & on)) continue;
      const std::string_view typed = holds(e.condition, report) ? e.keys : e.otherwise;
      // An empty spelling drops the line. That is how the Alt line stays away from terminals where
      // its condition does not hold.
      if (!typed.empty()) lines.push_back({std::string(typed), std::string(e.does)});
    }
  }
  return lines;
}

void install_key_help() {
  const host::KeySource* source = keyboard::source();
  // Without a key source a default report stands in, so the windows are still set.
  const host::KeyReport report = source != nullptr ? source->key_report() : host::KeyReport{};
  for (const screen::KeyHelpScreen kind : kKinds) {
    screen::set_key_help(kind, {key_help_title(kind), key_help_lines(kind, report)});
  }
}

// Drops marks wherever they stand, without checking that they come in pairs: "**Ctrl-C** or `kill
// -INT`" becomes "Ctrl-C or kill -INT".
std::string plain_text(std::string_view markdown) {
  std::string out;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '`') continue;
    // Only a double star is a mark, so the star in "Ctrl-^ then *" stays. At the last character
    // substr gives just one, which cannot match. The extra step here and the loop's own pass both
    // stars.
    if (markdown.substr(i, 2) == "**") {
      ++i;
      continue;
    }
    out += markdown[i];
  }
  return out;
}

}  // namespace guild::app
