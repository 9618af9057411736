#include "screen/key_help.h"

#include <algorithm>
#include <utility>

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
// The lines PgUp and PgDn move by: a page of the smallest terminal served (10 rows).
constexpr int kPage = 8;

// The windows given, one for each kind of screen.
KeyHelpWindow g_windows[static_cast<int>(KeyHelpScreen::kPrompt) + 1];

}  // namespace

KeyHelpScreen key_help_screen_of(const OpenScreen* open) {
  if (open == nullptr) return KeyHelpScreen::kPrompt;
  // accept() stores the field number in `returned` before it runs the field, so during entry this
  // is the field being edited. A number outside the field list, such as 0, selects the plain
  // prompt help.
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

void set_key_help(KeyHelpScreen kind, KeyHelpWindow window) {
  g_windows[static_cast<int>(kind)] = std::move(window);
}

void show_key_help(KeyHelpScreen kind) {
  const KeyHelpWindow& given = g_windows[static_cast<int>(kind)];
  std::vector<KeyHelpLine> lines = given.lines;
  lines.push_back({"Esc", "close this help"});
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

  window::draw_frame(top, left, height, width, kFrameColour,
                     given.title.empty() ? std::string(" Keys ") : given.title);
  int row = top + 1;
  for (const KeyHelpLine& line : lines) {
    if (row >= top + height - 1) break;
    video::write_text(row, left + 2, line.keys, kKeyColour);
    video::write_text(row, left + 3 + static_cast<int>(keys_width), line.does, kTextColour);
    ++row;
  }
  video::set_cursor_shape(video::CursorShape::kHidden);
  // A terminal too small for the whole window shows the part round the line in use, which
  // the arrows, PgUp, PgDn, Home and End move; the first line brings the frame's top with
  // it, the last its bottom. Across, the keys' column with the frame's left side, or (after
  // Right, until Left) what they do with its right side.
  const int shown = height - 2;
  const int keys_cols = 2 + static_cast<int>(keys_width) + 1;
  int at = 0;
  bool across = false;
  for (;;) {
    const int first_row = at == 0 ? top : top + 1 + at;
    const int last_row = at == shown - 1 ? top + height - 1 : top + 1 + at;
    const int first_col = across ? left + keys_cols : left;
    const int cols = across ? width - keys_cols : keys_cols;
    const host::Rect frame{top, left, height, width};
    video::set_focus({{first_row, first_col, last_row - first_row + 1, cols}, frame});
    const int key = keyboard::get_key();
    if (key == key::kEsc || key == key::kCtrlEsc) break;
    if (key == key::kDown) at += 1;
    if (key == key::kUp) at -= 1;
    if (key == key::kPgDn) at += kPage;
    if (key == key::kPgUp) at -= kPage;
    if (key == key::kHome) at = 0;
    if (key == key::kEnd) at = shown - 1;
    if (key == key::kRight) across = true;
    if (key == key::kLeft) across = false;
    at = std::clamp(at, 0, std::max(0, shown - 1));
  }
  saved.restore();
  keyboard::set_last_key(last_key);
}

}  // namespace guild::screen
