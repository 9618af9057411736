// Colours: the colour override and border that statements set, the default colour the open
// screens leave, and the colour rules shared with the menu and table modules.
#pragma once

#include <cstdint>
#include <optional>

namespace guild::screen {

// The colour override: foreground (bit 4 = blink), background, border (-1: none).
void set_colour(int foreground, int background, int border = -1);
void reset_colour();  // both overrides end
std::optional<std::uint8_t> colour_override();
std::uint8_t default_colour();

// Colour rules shared with the menu and table modules.
std::uint8_t reverse_colour(std::uint8_t attribute);  // fg bits 0-2 <-> bg bits 4-6
// Paints `width` cells at (row, col) in `attribute`, characters kept.
void colour_cells(int row, int col, int width, std::uint8_t attribute);

}  // namespace guild::screen
