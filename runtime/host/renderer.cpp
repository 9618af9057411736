#include "runtime/host/renderer.h"

#include <array>

#include "runtime/host/charset.h"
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

std::string make_sgr(ColourMode colours, std::uint8_t a) {
  const int fg = a & 0x0F;
  const int bg = (a >> 4) & 0x07;
  const bool blink = a & 0x80;
  std::string out = "\x1b[0";
  switch (colours) {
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

std::string cursor_position(int row, int col) {
  std::string out = "\x1b[";
  if (row > 1 || col > 1) append_number(out, row);
  if (col > 1) {
    out.push_back(';');
    append_number(out, col);
  }
  out.push_back('H');
  return out;
}

std::string csi_count(int n, char final) {
  std::string out = "\x1b[";
  if (n > 1) append_number(out, n);
  out.push_back(final);
  return out;
}

}  // namespace

Renderer::Renderer(RendererOptions options) : options_(options) {
  for (int a = 0; a < 256; ++a) {
    sgr_[a] = make_sgr(options_.colours, static_cast<std::uint8_t>(a));
    sgr_class_[a] = static_cast<std::uint8_t>(a);
    for (int b = 0; b < a; ++b) {
      if (sgr_[b] == sgr_[a]) {
        sgr_class_[a] = sgr_class_[b];
        break;
      }
    }
  }
  utf8_ = cp437_glyphs(options_.charset);
}

const std::string& Renderer::glyph(std::uint8_t ch, std::uint8_t attribute) const {
  static const std::string blank = " ";
  if (options_.colours == ColourMode::kMono && invisible_in_mono(attribute)) return blank;
  return utf8_[ch];
}

// Writes the cells of one frame, keeping track of where the terminal's cursor stands and
// which SGR is in force, and gets from one changed cell to the next by the shortest bytes.
// Places are picture cells; the viewport turns them into terminal cells where a move is
// absolute (relative moves are the same in both).
class Renderer::Writer {
 public:
  static constexpr int kNoSgr = -1;  // after a reset: any cell needs its SGR

  Writer(const Renderer& r, const CellGrid& cells, std::string& out, Place at)
      : r_(r),
        cells_(cells),
        out_(out),
        at_(at),
        row_shift_(r.view_.screen_row - r.view_.top),
        col_shift_(r.view_.screen_col - r.view_.left),
        last_col_(r.view_.left + r.view_.cols) {}

  Place at() const { return at_; }

  // Stands at `to`, ready to write a cell under `attr` (any attribute when attr is kNoSgr,
  // which also rules out writing cells on the way).
  void reach(Place to, int attr) {
    if (at_ == to) return;
    const bool may_rewrite = attr != kNoSgr;
    const int want = may_rewrite ? r_.sgr_class_[attr] : kNoSgr;
    // What a way costs: its bytes and, when it leaves another SGR in force than the cell
    // needs, that cell's SGR.
    auto cost = [&](const std::string& bytes, int sgr_after) {
      return bytes.size() + (may_rewrite && sgr_after != want ? r_.sgr_[attr].size() : 0);
    };
    std::string best = cursor_position(to.row + row_shift_, to.col + col_shift_);
    int best_sgr = sgr_;
    auto consider = [&](std::string bytes, int sgr_after) {
      if (cost(bytes, sgr_after) < cost(best, best_sgr)) {
        best = std::move(bytes);
        best_sgr = sgr_after;
      }
    };
    if (at_.row != 0) {
      // Up or down in the same column; the column may still be unknown.
      std::string vertical;
      const int down = to.row - at_.row;
      if (down > 0) {
        vertical = down <= 3 ? std::string(down, '\n') : csi_count(down, 'B');
      } else if (down < 0) {
        vertical = csi_count(-down, 'A');
      }
      const int screen_col = to.col + col_shift_;
      if (screen_col > 1) consider(vertical + "\x1b[" + std::to_string(screen_col) + "G", sgr_);
      // Column 1 of the terminal by a carriage return.
      consider("\r" + vertical + (screen_col > 1 ? csi_count(screen_col - 1, 'C') : ""), sgr_);
      if (at_.col != 0) {
        const int right = to.col - at_.col;
        if (right == 0) {
          consider(vertical, sgr_);
        } else if (right > 0) {
          consider(vertical + csi_count(right, 'C'), sgr_);
        } else {
          consider(vertical + (right >= -3 ? std::string(-right, '\b') : csi_count(-right, 'D')),
                   sgr_);
        }
      }
      if (may_rewrite) {
        if (at_.col != 0 && to.col > at_.col) {
          rewrite(vertical, at_.col, to, cost(best, best_sgr), consider);
        }
        // From the terminal's column 1 when that is a picture cell in view.
        const int cr_col = 1 - col_shift_;
        if (cr_col >= 1 && to.col > cr_col) {
          rewrite("\r" + vertical, cr_col, to, cost(best, best_sgr), consider);
        }
      }
    }
    out_ += best;
    sgr_ = best_sgr;
    at_ = to;
  }

  void put(Cell cell) {
    const int cls = r_.sgr_class_[cell.attr];
    if (cls != sgr_) {
      out_ += r_.sgr_[cell.attr];
      sgr_ = cls;
    }
    const std::string& g = r_.glyph(cell.ch, cell.attr);
    out_ += g;
    // A glyph the terminal may draw two cells wide leaves the column in doubt; and the last
    // column keeps the cursor where it is (no autowrap).
    at_.col = g.size() > 1 || at_.col == 0 || at_.col >= last_col_ ? 0 : at_.col + 1;
  }

  void reset_sgr() {
    if (sgr_ == kNoSgr) return;
    out_ += "\x1b[0m";
    sgr_ = kNoSgr;
  }

 private:
  // The way that writes the unchanged cells from column `from` up to `to` again, after
  // `prefix`; none when one of them has a glyph of doubtful width or it grows to `limit`.
  template <typename Consider>
  void rewrite(const std::string& prefix, int from, Place to, std::size_t limit,
               Consider& consider) const {
    std::string bytes = prefix;
    int sgr = sgr_;
    const int base = (to.row - 1) * kCols;
    for (int c = from; c < to.col; ++c) {
      const Cell cell = cells_[base + c - 1];
      const std::string& g = r_.glyph(cell.ch, cell.attr);
      if (g.size() > 1) return;
      const int cls = r_.sgr_class_[cell.attr];
      if (cls != sgr) {
        bytes += r_.sgr_[cell.attr];
        sgr = cls;
      }
      bytes += g;
      if (bytes.size() >= limit) return;
    }
    consider(std::move(bytes), sgr);
  }

  const Renderer& r_;
  const CellGrid& cells_;
  std::string& out_;
  Place at_;
  int sgr_ = kNoSgr;
  const int row_shift_, col_shift_;  // picture cell + shift = terminal cell
  const int last_col_;               // the last picture column in view
};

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
  at_ = Place{};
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
  if (full) {
    out += "\x1b[0m\x1b[2J";
    at_ = Place{};
  }
  Writer w(*this, cells, out, at_);
  // Only the part of the picture in view.
  for (int r = view_.top; r < view_.top + view_.rows; ++r) {
    for (int c = view_.left; c < view_.left + view_.cols; ++c) {
      const int i = r * kCols + c;
      if (!full && looks_same(cells[i], shadow_[i])) continue;
      w.reach(Place{r + 1, c + 1}, cells[i].attr);
      w.put(cells[i]);
    }
  }
  shadow_ = cells;
  valid_ = true;
  w.reset_sgr();

  int screen_row = 0, screen_col = 0;
  const bool show =
      visible(cursor) && to_screen(view_, cursor.row, cursor.col, &screen_row, &screen_col);
  if (!show) {
    if (!cursor_visible_known_ || cursor_visible_) out += "\x1b[?25l";
  } else {
    w.reach(Place{cursor.row, cursor.col}, Writer::kNoSgr);
    if (!shown_shape_ || *shown_shape_ != cursor.shape) {
      out += cursor_shape_sequence(cursor.shape);
      shown_shape_ = cursor.shape;
    }
    if (!cursor_visible_known_ || !cursor_visible_) out += "\x1b[?25h";
  }
  at_ = w.at();
  cursor_visible_known_ = true;
  cursor_visible_ = show;
  if (!out.empty() && options_.synchronized) out = "\x1b[?2026h" + out + "\x1b[?2026l";
  return out;
}

}  // namespace guild::host
