// The picture editor: entry fields with a date, time, pattern or numeric picture. The value
// is formatted by the picture and edited in place: only digit positions take input, literals
// are skipped; an overwrite state and a right-to-left (calculator) entry state.
#pragma once

#include "screen/field_keys.h"

namespace guild::screen {

EditResult edit_picture(OpenScreen& open, int number);

}  // namespace guild::screen
