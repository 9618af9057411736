// Turns the 80 x 25 video memory into terminal output: only the cells that changed since the
// last frame, SGR only where the attribute changes, the cursor last; all of one frame in one
// string, wrapped in synchronized output. Between two changed cells it sends whichever is
// shorter: the cheapest cursor move or the unchanged cells in between written again. A
// viewport (runtime/host/viewport.h) crops and offsets the picture for terminals of another
// size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/host/console.h"
#include "runtime/host/viewport.h"

namespace guild::host {

enum class ColourMode {
  kMono,        // NO_COLOR or no colours: bold, reverse, underline
  kBasic8,      // eight colours, bright foreground as bold (the Linux console)
  kColour16,    // SGR 30-37, 90-97, 40-47
  kTrueColour,  // the exact PC palette in 24-bit SGR
};

enum class CursorControl {
  kDecscusr,      // CSI n SP q shapes
  kLinuxConsole,  // CSI ? n c sizes
};

struct RendererOptions {
  ColourMode colours = ColourMode::kColour16;
  CursorControl cursor = CursorControl::kDecscusr;
  bool synchronized = true;
  // The terminal's character set when it is not UTF-8 (runtime/host/charset.h).
  std::string charset;
};

class Renderer {
 public:
  explicit Renderer(RendererOptions options = {});

  // The bytes that take the terminal from its last frame to this one; empty when nothing
  // changed. The first frame, and the first after invalidate(), clears and redraws all.
  std::string frame(const CellGrid& cells, const CursorState& cursor);
  // A black screen with the cursor hidden; the next frame redraws all.
  std::string blank();
  // Forgets what the terminal shows (after a resize, a resume, a message of our own).
  void invalidate();
  // The part of the picture to show and where (the whole, at the top left, by default); a
  // change redraws all.
  void set_viewport(const Viewport& view);
  const Viewport& viewport() const { return view_; }

  // The SGR sequence of an attribute, starting from a reset.
  const std::string& sgr(std::uint8_t attribute) const { return sgr_[attribute]; }
  // The bytes that show a cell's character under an attribute.
  const std::string& glyph(std::uint8_t ch, std::uint8_t attribute) const;
  std::string cursor_shape_sequence(CursorShape shape) const;
  const RendererOptions& options() const { return options_; }

  // Where the terminal's cursor stands, as a picture cell, 1-based; 0 where it is not known (after
  // a clear, or a glyph whose width the terminal may take for two, or the last column).
  struct Place {
    int row = 0;
    int col = 0;
    bool operator==(const Place&) const = default;
  };

 private:
  class Writer;
  bool looks_same(Cell a, Cell b) const {
    return a == b ||
           (sgr_class_[a.attr] == sgr_class_[b.attr] && glyph(a.ch, a.attr) == glyph(b.ch, b.attr));
  }

  RendererOptions options_;
  Viewport view_;
  std::array<std::string, 256> sgr_;
  // Attributes with the same SGR share a class, so a change between them sends no SGR.
  std::array<std::uint8_t, 256> sgr_class_{};
  std::array<std::string, 256> utf8_;
  bool valid_ = false;
  Place at_;
  CellGrid shadow_{};
  std::optional<CursorShape> shown_shape_;
  bool cursor_visible_known_ = false;
  bool cursor_visible_ = false;
};

// The ANSI colour index of a PC colour 0-7 (blue and red swap places).
constexpr int ansi_colour(int pc) {
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

}  // namespace guild::host
