// The keys, environment and files of --help: every row shown, every line within 79
// columns, and the keys that many terminals cannot send named with their fallbacks.
#include "app/help_sections.h"

#include <gtest/gtest.h>

#include <sstream>

namespace guild::app {
namespace {

TEST(HelpSections, EveryRowFitsAnEightyColumnTerminal) {
  const std::string text = keys_environment_files_text();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << line;
  for (auto rows : {key_rows(), environment_rows(), file_rows()}) {
    for (const HelpRow& row : rows) {
      EXPECT_NE(text.find("  " + std::string(row.term)), std::string::npos) << row.term;
    }
  }
}

TEST(HelpSections, KeysNameTheirFallbacks) {
  const std::string text = keys_environment_files_text();
  for (const char* needed : {"Ctrl-J, or Ctrl-^ then Enter", "Ctrl-^ then Esc", "F1, Shift-F1",
                             "Ctrl-^ then +", "GUILD_PRINTER", "GUILD.DAT", "KORVENT.DMP"}) {
    // Wrapped text may break a phrase over two lines: compare with the breaks taken out.
    std::string flat;
    bool blank = false;
    for (char c : text) {
      const bool space = c == ' ' || c == '\n';
      if (space && blank) continue;
      flat += space ? ' ' : c;
      blank = space;
    }
    EXPECT_NE(flat.find(needed), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace guild::app
