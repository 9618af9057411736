/*
 * Draws blank, recoloured or framed rectangles row by row into video memory, and captures the
 * screen so that a window can be taken away again. Drawing keeps no copy of what it covers, so a
 * caller builds a SavedScreen first, then draws, and calls restore() at the end.
 */
#include "runtime/window.h"

#include <string>

namespace guild::window {
namespace {

// CP437 double-line box characters.
constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';

}  // namespace

void fill(int row, int col, int height, int width, std::uint8_t attribute) {
  // The check comes before the cast: a negative width turned into size_t would ask for an enormous
  // string.
  if (width <= 0) return;
  const std::string blanks(static_cast<std::size_t>(width), ' ');
  for (int r = row; r < row + height; ++r) video::write_text(r, col, blanks, attribute);
}

void paint(int row, int col, int height, int width, std::uint8_t attribute) {
  if (width <= 0) return;
  // Mode kUseAttribute with zero source bytes: each cell keeps its character.
  const std::string zeros(static_cast<std::size_t>(width), '\0');
  for (int r = row; r < row + height; ++r) {
    video::write_cells(r, col, width, attribute, video::kUseAttribute,
                       reinterpret_cast<const std::uint8_t*>(zeros.data()));
  }
}

void draw_frame(int row, int col, int height, int width, std::uint8_t attribute,
                std::string_view title) {
  if (height < 2 || width < 2) return;
  const std::size_t inner = static_cast<std::size_t>(width - 2);
  std::string top = std::string(1, kTopLeft) + std::string(inner, kHorizontal) + kTopRight;
  std::string middle = std::string(1, kVertical) + std::string(inner, ' ') + kVertical;
  std::string bottom = std::string(1, kBottomLeft) + std::string(inner, kHorizontal) + kBottomRight;
  if (!title.empty()) {
    // Cutting the title to the inner width keeps both corners, as a title that fills it starts at
    // offset 2 / 2 = 1. A 19-character title in a width of 69 starts at (69 - 19) / 2 = 25.
    const std::string_view shown = title.substr(0, inner);
    top.replace(static_cast<std::size_t>(width - static_cast<int>(shown.size())) / 2, shown.size(),
                shown);
  }
  video::write_text(row, col, top, attribute);
  for (int r = row + 1; r < row + height - 1; ++r) video::write_text(r, col, middle, attribute);
  video::write_text(row + height - 1, col, bottom, attribute);
  // The window takes the keys now: a small terminal shows it whole.
  const host::Rect frame{row, col, height, width};
  video::set_focus({frame, frame});
}

SavedScreen::SavedScreen()
    : cells_(video::cells()),
      row_(video::cursor_row()),
      col_(video::cursor_col()),
      shape_(video::cursor_shape()),
      focus_(video::focus()) {}

void SavedScreen::restore() const {
  video::restore_cells(cells_);
  video::set_cursor(row_, col_);
  video::set_cursor_shape(shape_);
  // draw_frame() moved the focus to its own frame, so the earlier one has to come back too.
  video::set_focus(focus_);
}

}  // namespace guild::window
