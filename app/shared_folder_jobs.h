// guild --shared-setup, --shared-off and --who: a data folder set up for several operators
// at once, taken back to one, and the list of who is working on it.
//
// --shared-setup needs nobody in (the folder's data files held by no roster or job while it
// works); it checks that the folder's file system carries locks to every operator, makes
// GUILD.OPS (never over one that is there; the mode of GUILD.DAT) and probes its locks.
// --shared-off needs nobody in too, and removes GUILD.OPS. --who prints one line per
// operator in: name, terminal or host, since when, what they do, how long idle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "files/operator_list.h"

namespace guild::app {

int run_shared_setup(const CommandLine& command);
int run_shared_off(const CommandLine& command);
int run_who(const CommandLine& command);

// The text --who prints for `ops` at the time `now` (seconds since 1970).
std::string who_text(const std::vector<files::Operator>& ops, std::int64_t now);

}  // namespace guild::app
