// The items of a menu and their neighbours: which item the bar moves to from each item with
// the arrow keys. Pure geometry on the items' rows, columns and widths; the screen layer fills
// the links when a screen with a menu opens.
#pragma once

#include <span>

namespace guild::screen {

// One item of a menu: its element, its place and width, and the indices (into the menu's
// items, -1 none) of the items up, down, left and right of it.
struct ItemRecord {
  int element = -1;
  int up = -1, down = -1, left = -1, right = -1;
  int row = 0, col = 0, width = 0;
};

// Fills the up, down, left and right neighbours of every item from the items' rows, columns
// and widths. `wrap`: the menu's wrap flag, which lets up and down go round from the top to
// the bottom and back.
void compute_neighbours(std::span<ItemRecord> items, bool wrap);

}  // namespace guild::screen
