// Fields of the open screen: the field statements name, the field-range operations (display,
// update, update from the saved copies) and the moves of one field's text between its
// variable and the screen.
#pragma once

#include <string>
#include <string_view>

#include "screen/screen_stack.h"

namespace guild::screen {

// n > 0 absolute; n < -1 relative to the field the last accept returned (n + 16384 + that
// number); 0 that field; -1 no field (complete-all, last key 0).
void select_field(int n);
int current_field();
// Field-range operations. Omitted: first = 1, last = first; both omitted: every field.
void display_fields();
void display_fields(int first);
void display_fields(int first, int last);
void update_fields();
void update_fields(int first);
void update_fields(int first, int last);
void update_from_saved();
void update_from_saved(int first);
void update_from_saved(int first, int last);

// Shows a field's variable in its area and refreshes its saved copy (one field of the
// current screen, at the current occurrence).
void show_field(OpenScreen& open, int number);
// Stores a field's text (as shown) into its variable through the picture; a text that reads
// as the variable already shows leaves the variable as it is.
void store_field_text(const OpenScreen& open, int number, std::string_view text);
// Stores a value already read from what was typed (a date typed with more year digits than
// its picture shows).
void store_field_value(const OpenScreen& open, int number, std::string_view value_text);
// The text a field's variable shows through its picture (the width of the field).
std::string field_text(const OpenScreen& open, int number);

}  // namespace guild::screen
