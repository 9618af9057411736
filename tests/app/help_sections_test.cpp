// The keys, environment and files of --help: every row shown, every line within 79
// columns, and the keys that many terminals cannot send named with their fallbacks.
#include "app/help_sections.h"

#include <gtest/gtest.h>

#include <sstream>

namespace guild::app {
namespace {

// Wrapped text may break a phrase over two lines: the text with every run of blanks and
// line breaks made one blank.
std::string flat(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (space && blank) continue;
    out += space ? ' ' : c;
    blank = space;
  }
  return out;
}

TEST(HelpSections, EveryRowFitsAnEightyColumnTerminal) {
  const std::string text = keys_environment_files_text();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << line;
  const std::string all = flat(text);
  for (auto rows : {key_rows(), environment_rows(), file_rows()}) {
    for (const HelpRow& row : rows) {
      EXPECT_NE(all.find(" " + std::string(row.term) + " " + flat(std::string(row.text))),
                std::string::npos)
          << row.term;
    }
  }
}

TEST(HelpSections, KeysNameTheirFallbacks) {
  const std::string all = flat(keys_environment_files_text());
  for (const char* needed : {"Ctrl-J, or Ctrl-^ then Enter", "Ctrl-^ then Esc", "F1, Shift-F1",
                             "Ctrl-^ then +", "GUILD_PRINTER", "GUILD.DAT", "KORVENT.DMP"}) {
    EXPECT_NE(all.find(needed), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace guild::app
