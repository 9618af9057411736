// Text fields: a multi-line value of rows x columns (the memo), with word wrap.
#pragma once

#include "screen/field_keys.h"

namespace guild::screen {

EditResult edit_text_field(OpenScreen& open, int number);

}  // namespace guild::screen
