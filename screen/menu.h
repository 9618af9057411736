// Menus: a field of the open screen made of selectable items, each a text at its own row and
// column. A highlight bar sits on one item and moves with the arrow keys, Tab, Shift-Tab,
// Home, End or the first letter of an item; Enter chooses the item, whose text goes into the
// menu's variable and whose number item_chosen() reports.
//
// The accept loop (screen/entry.h) runs a menu with run_menu. The screen layer builds each
// menu's item list (element, row, column, width) when the screen opens, with the neighbours
// of screen/menu_neighbours.h, so moving the bar is a lookup.
#pragma once

#include <cstdint>
#include <span>

#include "screen/screen.h"

namespace guild::screen {

// The number of the item chosen by the last menu or point bar (0: left without a choice).
int item_chosen();
void set_item_chosen(int number);

// Runs the menu that is field `number` of `open`: returns number + 1 when the menu completed
// forward (an item chosen, or left forward), number - 1 when it was left backward.
int run_menu(OpenScreen& open, FieldRecord& menu, int number);

// The national upper case of a character: a-z and the letters of the options block's
// lower-case alphabet become their upper-case partners; every other byte is unchanged.
std::uint8_t national_upper(std::uint8_t c);

}  // namespace guild::screen
