// guild --check and guild --rebuild: the operator's way to look at the roster's files and to
// rebuild their key files without starting the roster.
//
// --check opens every file under the roster's locks, changes nothing, and lists in plain
// words what the project's checker finds wrong (exit 0: all sound, 1: something is wrong or
// a file could not be read). --rebuild writes every key file of both files anew from their
// data files under the same locks, after replaying a log a cut run left (exit 0, or 1 when a
// file could not be rebuilt).
#pragma once

#include "app/command_line.h"

namespace guild::app {

int run_check(const CommandLine& command);
int run_rebuild(const CommandLine& command);

}  // namespace guild::app
