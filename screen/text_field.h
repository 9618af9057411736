// Text fields: a multi-line value of rows x columns (the memo), with word wrap.
#pragma once

#include "screen/entry.h"

namespace guild::screen {

EditResult edit_text_field(OpenScreen& open, int number);

}  // namespace guild::screen
