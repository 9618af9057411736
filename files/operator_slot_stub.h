// This process's operator slot as the file layer's shared opening will know it: set at
// join, -1 alone. Stands until the file layer's own shared access lands.
#pragma once

namespace guild::files {

void set_operator_slot(int slot);
int operator_slot();

}  // namespace guild::files
