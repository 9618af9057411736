#include "runtime/host/renderer.h"

#include <array>

#include "runtime/host/cp437.h"

namespace guild::host {
namespace {

constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

void move_to(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  out.push_back(';');
  append_number(out, col);
  out.push_back('H');
}

void append_rgb(std::string& out, std::uint32_t rgb) {
  append_number(out, static_cast<int>(rgb >> 16));
  out.push_back(';');
  append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
  out.push_back(';');
  append_number(out, static_cast<int>(rgb & 0xFF));
}

bool visible(const CursorState& c) {
  return c.shape != CursorShape::kHidden && c.row >= 1 && c.row <= kRows && c.col >= 1 &&
         c.col <= kCols;
}

// Black on black, or any colour on itself: nothing to see.
bool invisible_in_mono(std::uint8_t a) {
  return (a & 0x07) == ((a >> 4) & 0x07) && !(a & 0x08);
}

}  // namespace

std::string Renderer::sgr(std::uint8_t a) const {
  const int fg = a & 0x0F;
  const int bg = (a >> 4) & 0x07;
  const bool blink = a & 0x80;
  std::string out = "\x1b[0";
  switch (options_.colours) {
    case ColourMode::kMono:
      if ((a & 0x77) == 0x01) {
        out += ";4";
      } else if (bg != 0 && !invisible_in_mono(a)) {
        out += ";7";
      }
      if (a & 0x08) out += ";1";
      break;
    case ColourMode::kBasic8:
      if (fg >= 8) out += ";1";
      out += ";";
      append_number(out, 30 + ansi_colour(fg & 7));
      out += ";";
      append_number(out, 40 + ansi_colour(bg));
      break;
    case ColourMode::kColour16:
      out += ";";
      append_number(out, fg >= 8 ? 90 + ansi_colour(fg & 7) : 30 + ansi_colour(fg));
      out += ";";
      append_number(out, 40 + ansi_colour(bg));
      break;
    case ColourMode::kTrueColour:
      out += ";38;2;";
      append_rgb(out, kPalette[fg]);
      out += ";48;2;";
      append_rgb(out, kPalette[bg]);
      break;
  }
  if (blink) out += ";5";
  out += "m";
  return out;
}

std::string Renderer::glyph(std::uint8_t ch, std::uint8_t attribute) const {
  if (options_.colours == ColourMode::kMono && invisible_in_mono(attribute)) return " ";
  return cp437_to_utf8(ch);
}

std::string Renderer::cursor_shape_sequence(CursorShape shape) const {
  if (options_.cursor == CursorControl::kLinuxConsole) {
    switch (shape) {
      case CursorShape::kHidden:
        return "\x1b[?1c";
      case CursorShape::kUnderline:
        return "\x1b[?2c";
      case CursorShape::kLowerHalf:
        return "\x1b[?4c";
      case CursorShape::kBlock:
        return "\x1b[?8c";
    }
  }
  switch (shape) {
    case CursorShape::kUnderline:
      return "\x1b[3 q";
    case CursorShape::kBlock:
      return "\x1b[1 q";
    case CursorShape::kLowerHalf:
      // No terminal draws a half block; the bar is what terminals use for inserting.
      return "\x1b[5 q";
    case CursorShape::kHidden:
      break;
  }
  return "";
}

void Renderer::invalidate() {
  valid_ = false;
  shown_cursor_.reset();
  shown_shape_.reset();
  cursor_visible_known_ = false;
}

std::string Renderer::blank() {
  invalidate();
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  cursor_visible_known_ = true;
  cursor_visible_ = false;
  return out;
}

void Renderer::set_viewport(const Viewport& view) {
  if (view == view_) return;
  view_ = view;
  invalidate();
}

std::string Renderer::frame(const CellGrid& cells, const CursorState& cursor) {
  std::string out;
  const bool full = !valid_;
  if (full) out += "\x1b[0m\x1b[2J";
  bool have_sgr = false;
  std::uint8_t current = 0;
  bool wrote_cells = false;
  // Only the part of the picture in view, placed where the view puts it.
  const int row_end = view_.top + view_.rows, col_end = view_.left + view_.cols;
  const int col_shift = view_.screen_col - view_.left;
  const auto changed = [&](int r, int c) {
    return full || cells[r * kCols + c] != shadow_[r * kCols + c];
  };
  for (int r = view_.top; r < row_end; ++r) {
    int c = view_.left;
    while (c < col_end) {
      if (!changed(r, c)) {
        ++c;
        continue;
      }
      // A run of changed cells, placed absolutely.
      move_to(out, view_.screen_row + r - view_.top + 1, c + col_shift + 1);
      wrote_cells = true;
      while (c < col_end && changed(r, c)) {
        const Cell cell = cells[r * kCols + c];
        if (!have_sgr || cell.attr != current) {
          out += sgr(cell.attr);
          current = cell.attr;
          have_sgr = true;
        }
        const std::string g = glyph(cell.ch, cell.attr);
        out += g;
        ++c;
        // A glyph of doubtful width must not push the rest of the run out of place.
        if (g.size() > 1 && c < col_end && changed(r, c)) {
          out += "\x1b[";
          append_number(out, c + col_shift + 1);
          out.push_back('G');
        }
      }
    }
  }
  shadow_ = cells;
  valid_ = true;
  if (have_sgr) out += "\x1b[0m";

  int cursor_row = 0, cursor_col = 0;
  const bool show =
      visible(cursor) && to_screen(view_, cursor.row, cursor.col, &cursor_row, &cursor_col);
  if (!show) {
    if (!cursor_visible_known_ || cursor_visible_) out += "\x1b[?25l";
  } else {
    if (wrote_cells || !shown_cursor_ || shown_cursor_->row != cursor.row ||
        shown_cursor_->col != cursor.col) {
      move_to(out, cursor_row, cursor_col);
    }
    if (!shown_shape_ || *shown_shape_ != cursor.shape) {
      out += cursor_shape_sequence(cursor.shape);
      shown_shape_ = cursor.shape;
    }
    if (!cursor_visible_known_ || !cursor_visible_) out += "\x1b[?25h";
  }
  cursor_visible_known_ = true;
  cursor_visible_ = show;
  shown_cursor_ = cursor;
  if (!out.empty() && options_.synchronized) out = "\x1b[?2026h" + out + "\x1b[?2026l";
  return out;
}

}  // namespace guild::host
