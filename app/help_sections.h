// The reference parts of the program's help: the keys (the rows of the roster's key table,
// app/roster_keys.h), the environment variables and the files, as rows of a term and what it
// means. `guild --help` prints them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace guild::app {

struct HelpRow {
  std::string_view term;
  std::string_view text;
};

std::span<const HelpRow> key_rows();
std::span<const HelpRow> environment_rows();
std::span<const HelpRow> file_rows();

// The three sections as plain text for a terminal of 80 columns: a title line, then each
// row with its term in a column of its own and the text wrapped beside it.
std::string keys_environment_files_text();

}  // namespace guild::app
