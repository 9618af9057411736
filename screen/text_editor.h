// The text editor: entry fields with a text picture. The value (the variable's text, or a
// number's text) is edited through a window as wide as the field, scrolling horizontally.
#pragma once

#include "screen/field_keys.h"

namespace guild::screen {

// Edits field `number` of the open screen; on a forward completion (not by an alert key)
// the value is stored into the variable. The field's saved copy takes the value accepted.
EditResult edit_text(OpenScreen& open, int number);

}  // namespace guild::screen
