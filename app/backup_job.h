// guild --backup DIR: a consistent copy of the roster's files. The files are opened under the
// roster's locks (so no change can run while they are copied), every file is copied to a
// temporary name in DIR, flushed, and renamed into place; then DIR itself is flushed.
#pragma once

#include "app/command_line.h"

namespace guild::app {

int run_backup(const CommandLine& command);

}  // namespace guild::app
