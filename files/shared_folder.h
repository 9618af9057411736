// Whether the folder of a data file is set up for several operators at once: the operator
// list GUILD.OPS is there (made by `guild --shared-setup`). Every table of such a folder is
// opened shared (shared_op.h); without the list a folder works for one program at a time.
#pragma once

#include <string>

namespace guild::files {

inline constexpr const char* kOperatorListName = "GUILD.OPS";

// `data_name`: the full name of a data file.
bool shared_folder(const std::string& data_name);

}  // namespace guild::files
