// Colours: the colour override and border that statements set, the default colour each open
// screen leaves for the next, the effective colours of a screen's elements when it opens, and
// the colour rules shared with the menu and table modules.
#include "screen/colours.h"

#include <vector>

#include "runtime/video.h"
#include "screen/screen_detail.h"

namespace guild::screen {
namespace {

std::uint8_t g_default = 0x07;
std::optional<std::uint8_t> g_override;
bool g_border_override = false;
std::uint8_t g_border = 0;

std::uint8_t apply_flags(std::uint8_t attribute, std::uint16_t flags) {
  if (flags & kBlink) attribute |= 0x80;
  if (flags & kIntensity) attribute |= 0x08;
  if (flags & kReverse) attribute = reverse_colour(attribute);
  return attribute;
}

// The attribute a screen or element colour becomes on the screen: the colour translation
// table, then the monochrome mapping.
std::uint8_t finish_colour(std::uint8_t attribute) {
  return video::map_attribute(video::translate(attribute));
}

// An element's colour byte as it shows: the override in its place, then the element's flags.
std::uint8_t effective_colour(std::uint8_t colour, std::uint16_t flags) {
  if (g_override) colour = *g_override;
  return finish_colour(apply_flags(colour, flags));
}

std::uint8_t border_attribute(int border) {
  return static_cast<std::uint8_t>(video::translation(border & 0x1F) & 0x0F);
}

bool has_selection(const Element& e) {
  const Kind k = kind_of(e);
  return is_field(e) || k == Kind::kMenuItem || k == Kind::kFormattedItem;
}

}  // namespace

std::uint8_t reverse_colour(std::uint8_t a) {
  return static_cast<std::uint8_t>(((a & 0x07) << 4) | ((a >> 4) & 0x07) | (a & 0x88));
}

void colour_cells(int row, int col, int width, std::uint8_t attribute) {
  if (width <= 0) return;
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(width), 0);
  // Zero source bytes keep the characters; every cell takes the attribute.
  video::write_cells(row, col, width, attribute, video::kUseAttribute, zeros.data());
}

void set_colour(int foreground, int background, int border) {
  g_override = static_cast<std::uint8_t>((foreground & 0x0F) | ((foreground & 0x10) * 8) |
                                         ((background & 7) * 16));
  if (border >= 0) {
    g_border = border_attribute(border);
    g_border_override = true;
  }
}

void reset_colour() {
  g_override.reset();
  g_border_override = false;
}

std::optional<std::uint8_t> colour_override() {
  return g_override;
}
std::uint8_t default_colour() {
  return g_default;
}

namespace detail {

void enter_colours(OpenScreen& open) {
  const Screen& screen = *open.screen;
  open.previous_default = g_default;
  open.border = g_border;
  std::uint8_t colour = (screen.flags & kFromBeneath) ? g_default : screen.colour;
  colour = apply_flags(colour, screen.flags);
  if (g_override) colour = *g_override;
  colour = finish_colour(colour);
  open.colour = colour;
  g_default = colour;
  if (screen.border != 0xFF && !g_border_override) g_border = border_attribute(screen.border);
}

void leave_colours(const OpenScreen& closed, const OpenScreen* beneath) {
  g_border = closed.border;
  g_default = beneath ? beneath->colour : closed.previous_default;
}

void reset_colours() {
  g_default = 0x07;
  g_override.reset();
  g_border_override = false;
  g_border = 0;
}

std::uint8_t paint_colour(const Paint& paint) {
  return effective_colour(paint.colour, paint.flags);
}

void element_colours(OpenScreen& open, const AttributeImage& image, int index) {
  const Element& e = open.element(index);
  ElementState& st = open.state[static_cast<std::size_t>(index)];
  const std::uint16_t flags = flags_of(e);
  std::uint8_t c;
  if (flags & kFromBeneath) {
    const Position at = position_of(open, index, 1);
    const int r = clamp(at.row, 1, kRows), col = clamp(at.col, 1, kCols);
    c = image[static_cast<std::size_t>((r - 1) * kCols + (col - 1))];
  } else {
    c = colour_byte(e);
  }
  c = effective_colour(c, flags);
  st.colour = c;
  if (!has_selection(e)) return;
  const std::uint8_t reversed = static_cast<std::uint8_t>(reverse_colour(c) & ~0x08);
  std::uint8_t s = (flags & kSelectReverse) ? reversed : select_colour_byte(e);
  if (g_override) s = reverse_colour(*g_override);
  s = finish_colour(s);
  if ((flags & kSelectReverse) && s == c) s = reversed;
  st.select_colour = s;
}

}  // namespace detail

}  // namespace guild::screen
