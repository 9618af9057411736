// What the parts of the screen layer share and procedures do not see: the screen's size, the
// element accessors, and the hooks through which opening and closing a screen reach the state
// that the colours, the geometry and the stack each own.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/host/console.h"
#include "screen/screen.h"

namespace guild::screen::detail {

constexpr int kRows = host::kRows;
constexpr int kCols = host::kCols;

// The attribute of every cell on the screen, row by row: what "colour from beneath" reads.
using AttributeImage = std::array<std::uint8_t, kRows * kCols>;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

inline int clamp(int v, int lo, int hi) {
  return std::max(lo, std::min(hi, v));
}

// --- Element access (screen/elements.cpp) ---------------------------------------------------
std::uint8_t colour_byte(const Element& e);
std::uint8_t select_colour_byte(const Element& e);  // 0 for kinds without one
const Var* variable_of(const Element& e);           // nullptr for kinds without one
const Picture* picture_of(const Element& e);        // nullptr for kinds without one
const Var* back_of(const Element& e);               // the go-back symbol; nullptr: none
const Var* help_of(const Element& e);               // the help topic; nullptr: none
// Run-length expansion of a constant text: FF c n stands for n copies of c.
std::string expand_text(std::string_view text, bool compressed);
// A menu item's width and its constant text, expanded (empty for a formatted item).
int item_width(const Element& e);
std::string item_text(const Element& e);

// --- Colours (screen/colours.cpp) -----------------------------------------------------------
// An opening screen (`open.screen` set) takes the default colour and border in force, gets its
// effective colour, which becomes the default, and sets its border unless one is overridden.
void enter_colours(OpenScreen& open);
// After `closed` left the stack: its border comes back, and the default colour is that of
// the screen now on top (`beneath`) or, with none, the one before `closed` opened.
void leave_colours(const OpenScreen& closed, const OpenScreen* beneath);
void reset_colours();
// The colour a paint element lays down, and the effective colours of element `index`.
std::uint8_t paint_colour(const Paint& paint);
void element_colours(OpenScreen& open, const AttributeImage& image, int index);

// --- Geometry (screen/geometry.cpp) ---------------------------------------------------------
// Tells the console which area and window a small terminal keeps in view.
void publish_focus();
// The top-left cell of a window of rows x cols: at the screen's top and left when it names
// them, else next to the current area, moved to fit on the screen.
Position window_origin(const Screen& screen, int rows, int cols);

// --- The stack (screen/screen_stack.cpp) ----------------------------------------------------
// The open screen whose elements `element` points into (its index there in `index`).
OpenScreen* owner_of(const Element* element, int& index);

// --- Fields (screen/field_ranges.cpp) -------------------------------------------------------
// The field number n means, after relative numbers are resolved (-1 stays -1).
int resolve(const OpenScreen& open, int n);

// --- Drawing (screen/drawing.cpp) -----------------------------------------------------------
// Writes `text` at (row, col) in `attribute`, or keeping the colours on the screen (`keep`).
void write_chars(int row, int col, std::string_view text, std::uint8_t attribute, bool keep);
// `text` cut or blank-padded to `width` (a negative width leaves it as it is).
std::string pad(std::string text, int width);

}  // namespace guild::screen::detail
