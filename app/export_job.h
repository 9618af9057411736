// guild --export csv|vcard [FILE]: the members (or with --organizations the organizations)
// written to FILE or standard output, read under the roster's locks and changing nothing.
//
// Members come in the order of --order (name by default) read through its key; members the
// key holds no entry for (a blank value) come first, in record order, so every member is
// written. --club keeps the members of one club (letter case ignored, as the key compares),
// a blank name those without a club.
#pragma once

#include "app/command_line.h"

namespace guild::app {

int run_export(const CommandLine& command);

}  // namespace guild::app
