#include "screen/key_help.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/video.h"
#include "runtime/window.h"

namespace guild::screen {
namespace {

constexpr std::uint8_t kFrameColour = 0x3F;  // bright white on cyan
constexpr std::uint8_t kTextColour = 0x30;   // black on cyan
constexpr std::uint8_t kKeyColour = 0x3E;    // yellow on cyan
// A blank and the frame on each side, a blank between the columns.
constexpr int kBorders = 2 + 1 + 2;

// The way to type the keys a terminal may not tell apart.
struct Typing {
  std::string ctrl_enter, ctrl_esc, shift_pad_plus, shift_pad_minus;
};
Typing typing(const host::KeyReport& r) {
  return {r.ctrl_enter ? "Ctrl-Enter or Ctrl-J" : "Ctrl-J or Ctrl-^ Enter",
          r.ctrl_esc ? "Ctrl-Esc" : "Ctrl-^ then Esc",
          r.shift_keypad ? "Shift-keypad +" : "Ctrl-^ then +",
          r.shift_keypad ? "Shift-keypad -" : "Ctrl-^ then _"};
}

}  // namespace

KeyHelpScreen key_help_screen_of(const OpenScreen* open) {
  if (open == nullptr) return KeyHelpScreen::kPrompt;
  if (open->returned < 1 || open->returned > static_cast<int>(open->fields.size())) {
    return KeyHelpScreen::kPrompt;
  }
  const FieldRecord& f = open->fields[static_cast<std::size_t>(open->returned - 1)];
  switch (kind_of(open->element(f.element))) {
    case Kind::kMenu:
      return KeyHelpScreen::kMenu;
    case Kind::kPointBar:
      return KeyHelpScreen::kList;
    case Kind::kTextField:
      return KeyHelpScreen::kMemo;
    case Kind::kPause:
      return KeyHelpScreen::kPrompt;
    default:
      return KeyHelpScreen::kForm;
  }
}

std::string key_help_title(KeyHelpScreen screen) {
  switch (screen) {
    case KeyHelpScreen::kForm:
      return " Keys of this form ";
    case KeyHelpScreen::kMemo:
      return " Keys of the memo ";
    case KeyHelpScreen::kMenu:
      return " Keys of this menu ";
    case KeyHelpScreen::kList:
      return " Keys of this list ";
    case KeyHelpScreen::kPrompt:
      return " Keys ";
  }
  return " Keys ";
}

std::vector<KeyHelpLine> key_help_lines(KeyHelpScreen screen, const host::KeyReport& report) {
  const Typing t = typing(report);
  std::vector<KeyHelpLine> lines;
  switch (screen) {
    case KeyHelpScreen::kForm:
      lines = {
          {"Enter, Down", "next field"},
          {"Up", "previous field"},
          {"Esc", "undo the field's changes, or back"},
          {t.ctrl_enter, "save the form at once"},
          {t.ctrl_esc, "leave without saving"},
          {"Left, Right, Home, End", "move in the field"},
          {"Ins", "insert or overwrite"},
          {"Backspace, Del", "delete a character"},
          {"Keypad *", "insert a blank"},
          {"Ctrl-Home, Ctrl-End", "blank the field, or its rest"},
      };
      break;
    case KeyHelpScreen::kMemo:
      lines = {
          {"Enter", "next row; on the last row, next field"},
          {"arrows, Home, End", "move in the memo"},
          {"Tab, Shift-Tab", "next or previous tenth column"},
          {"Ctrl-Left, Ctrl-Right", "word left or right"},
          {"PgUp, PgDn", "page up or down"},
          {"Ins, Del, Keypad *", "insert mode, delete, insert a blank"},
          {"Ctrl-End", "blank the rest of the row"},
          {t.shift_pad_plus, "copy the character above"},
          {"Ctrl-\\ (or Ctrl-^ then \\)", "change the letter's case"},
          {"Esc", "undo the changes, or back"},
          {t.ctrl_enter, "save the form at once"},
          {t.ctrl_esc, "leave without saving"},
      };
      break;
    case KeyHelpScreen::kMenu:
      lines = {
          {"arrows, Tab, Shift-Tab", "move the bar"},
          {"Home, End", "first or last item"},
          {"a letter", "the item that starts with it"},
          {"Enter", "choose the item"},
          {t.ctrl_enter, "choose the item"},
          {"Esc", "back"},
          {t.ctrl_esc, "leave"},
      };
      break;
    case KeyHelpScreen::kList:
      lines = {
          {"Up, Down", "move the bar"},
          {"PgUp, PgDn", "page up or down"},
          {"Ctrl-PgUp, Ctrl-PgDn", "first or last page"},
          {"letters", "find by the first letters"},
          {"Enter", "change the entry under the bar"},
          {"Ins, Del", "add an entry, delete this one"},
          {"Esc", "back"},
          {t.ctrl_esc, "leave the list"},
      };
      break;
    case KeyHelpScreen::kPrompt:
      lines = {{"any key", "go on"}};
      break;
  }
  lines.push_back({"Ctrl-C", "stop the program (or go on)"});
  lines.push_back({"Ctrl-^ then a key", "that key with Ctrl"});
  // tmux and GNU screen may pass Alt-a on as a-acute: the README says how to set them up.
  if (report.alt_may_be_accent) {
    lines.push_back({"Esc then a letter", "Alt-letter (if Alt types \xA0 here: README)"});
  }
  lines.push_back({"Esc", "close this help"});
  return lines;
}

void show_key_help(KeyHelpScreen screen) {
  const host::KeySource* source = keyboard::source();
  const host::KeyReport report = source != nullptr ? source->key_report() : host::KeyReport{};
  const std::vector<KeyHelpLine> lines = key_help_lines(screen, report);
  // The columns as wide as their longest text, so no key is cut; the screen's width bounds
  // them (the lines are written to fit).
  std::size_t keys_width = 0, does_width = 0;
  for (const KeyHelpLine& line : lines) {
    keys_width = std::max(keys_width, line.keys.size());
    does_width = std::max(does_width, line.does.size());
  }
  const int width =
      std::min<int>(host::kCols, static_cast<int>(keys_width + does_width) + kBorders);
  const int height = std::min<int>(host::kRows, static_cast<int>(lines.size()) + 2);
  const int top = (host::kRows - height) / 2 + 1;
  const int left = (host::kCols - width) / 2 + 1;
  const int last_key = keyboard::last_key();
  const window::SavedScreen saved;

  window::draw_frame(top, left, height, width, kFrameColour, key_help_title(screen));
  int row = top + 1;
  for (const KeyHelpLine& line : lines) {
    if (row >= top + height - 1) break;
    video::write_text(row, left + 2, line.keys, kKeyColour);
    video::write_text(row, left + 3 + static_cast<int>(keys_width), line.does, kTextColour);
    ++row;
  }
  video::set_cursor_shape(video::CursorShape::kHidden);
  for (;;) {
    const int key = keyboard::get_key();
    if (key == key::kEsc || key == key::kCtrlEsc) break;
  }
  saved.restore();
  keyboard::set_last_key(last_key);
}

}  // namespace guild::screen
