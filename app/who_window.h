// Who is in a shared folder: the window F2 opens over any screen, a row per operator (name,
// terminal or host, since when, what they are doing, how long since their last key).
#pragma once

#include <ctime>
#include <span>
#include <vector>

#include "app/info_window.h"
#include "files/operator_list.h"

namespace guild::app {

// The F2 key, the window's key (no screen takes it as its own).
int who_key();

// The window's rows for `operators` at `now`: a heading, then one row each.
std::vector<InfoLine> who_lines(std::span<const files::Operator> operators, std::time_t now);

void show_who_window();

// Gives every screen the F2 window when the folder is shared; alone, F2 stays as it was.
void install_who_key();

}  // namespace guild::app
