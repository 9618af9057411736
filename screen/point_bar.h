// Point bars: the highlight bar of a scrolling table, a field of the open screen that moves
// over the occurrences of its repeat (one occurrence per table row).
//
// The accept loop (screen/entry.h) runs the bar with point_field. The bar moves only
// inside the page and never rests on an occurrence whose area is all blanks; every key that
// acts on a row (Enter, Ins, Del, Backspace, characters), every page key and every movement
// beyond the first or last row completes the bar forward, so the procedure gets the field
// back with the last key telling why and scrolls, pages, locates or calls its form. The
// occurrence the bar ends on goes into the repeat's index variable, which keeps it for the
// next accept.
#pragma once

#include "screen/screen.h"

namespace guild::screen {

// Runs the point bar that is field `number` of `open`: returns number + 1 (completed
// forward) or number - 1 (left backward, by Esc or by Shift-Tab on the first occurrence).
// Completing forward stores the occurrence into the index variable; a key that completes the
// bar on a row (not an edge movement, not an alert key) also makes it the item chosen
// (screen/menu.h), otherwise the item chosen is 0.
int point_field(OpenScreen& open, FieldRecord& field, int number);

}  // namespace guild::screen
