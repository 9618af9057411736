// guild --backup DIR: a consistent copy of the roster's files, whole at every instant. The
// files are opened under the roster's locks (so no change can run while they are copied) and
// copied into a new folder beside DIR (mode 700, files 600 as the data folder's), every file
// flushed; then the new folder takes DIR's place in one step (an exchange where the file
// system has it, else DIR moved aside first), the old backup is removed and the parent
// folder flushed. A cut at any point leaves DIR all old or all new (or, where the exchange
// is missing, absent with the old one beside it), never new data with old keys.
#pragma once

#include "app/command_line.h"

namespace guild::app {

int run_backup(const CommandLine& command);

}  // namespace guild::app
