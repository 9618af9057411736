// The roster's key table: the README's key table row for row, and the F1 windows it gives
// each kind of screen on each kind of terminal, every text shown whole.
#include "app/roster_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "screen/screen_fixture.h"

namespace guild::app {
namespace {

using screen::KeyHelpLine;
using screen::KeyHelpScreen;

constexpr KeyHelpScreen kKinds[] = {KeyHelpScreen::kForm, KeyHelpScreen::kMemo,
                                    KeyHelpScreen::kMenu, KeyHelpScreen::kList,
                                    KeyHelpScreen::kPrompt};

// The rows of the first table under "## Keys" in the README, as "key | how to type it".
std::vector<std::string> readme_key_rows() {
  std::ifstream in(std::string(GUILD_SOURCE_DIR) + "/README.md");
  EXPECT_TRUE(in) << "README.md not found";
  std::vector<std::string> rows;
  std::string line;
  bool in_keys = false, in_table = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) in_keys = line == "## Keys";
    if (!in_keys) continue;
    if (line.starts_with("|")) {
      in_table = true;
      rows.push_back(line);
    } else if (in_table) {
      break;
    }
  }
  // Without the header and its rule.
  if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);
  return rows;
}

TEST(RosterKeys, TheReadmeKeyTableIsTheRosterKeyTable) {
  std::vector<std::string> table;
  for (const RosterKey& key : roster_keys()) {
    table.push_back("| " + std::string(key.key) + " | " + std::string(key.typing) + " |");
  }
  const std::vector<std::string> readme = readme_key_rows();
  EXPECT_EQ(readme, table) << "the README's key table must read, row for row:\n"
                           << [&] {
                                std::string all;
                                for (const std::string& row : table) all += row + "\n";
                                return all;
                              }();
}

// Every kind of screen names its own keys; the fallbacks wherever the terminal does not
// report the key, the key itself where it does.
TEST(RosterKeys, EachKindOfScreenOnEachTerminal) {
  struct Case {
    KeyHelpScreen screen;
    std::vector<std::string> fallbacks, reported;
  };
  const std::vector<Case> table = {
      {KeyHelpScreen::kForm,
       {"Ctrl-J or Ctrl-^ Enter", "Ctrl-^ then Esc", "Ins"},
       {"Ctrl-Enter or Ctrl-J", "Ctrl-Esc", "Ins"}},
      {KeyHelpScreen::kMemo,
       {"Ctrl-^ then +", "Ctrl-\\ (or Ctrl-^ then \\)", "Ctrl-^ then Esc"},
       {"Shift-keypad +", "Ctrl-\\ (or Ctrl-^ then \\)", "Ctrl-Esc"}},
      {KeyHelpScreen::kMenu,
       {"a letter", "Ctrl-J or Ctrl-^ Enter", "Ctrl-^ then Esc"},
       {"a letter", "Ctrl-Enter or Ctrl-J", "Ctrl-Esc"}},
      {KeyHelpScreen::kList, {"Ins, Del", "Ctrl-^ then Esc"}, {"Ins, Del", "Ctrl-Esc"}},
      {KeyHelpScreen::kPrompt, {"any key"}, {"any key"}},
  };
  const host::KeyReport reporting{.ctrl_enter = true, .ctrl_esc = true, .shift_keypad = true};
  const auto has = [](const std::vector<KeyHelpLine>& lines, std::string_view keys) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const KeyHelpLine& l) { return l.keys == keys; });
  };
  for (const Case& c : table) {
    SCOPED_TRACE(key_help_title(c.screen));
    const std::vector<KeyHelpLine> plain = key_help_lines(c.screen, {});
    const std::vector<KeyHelpLine> reported = key_help_lines(c.screen, reporting);
    for (const std::string& keys : c.fallbacks) EXPECT_TRUE(has(plain, keys)) << keys;
    for (const std::string& keys : c.reported) EXPECT_TRUE(has(reported, keys)) << keys;
    EXPECT_FALSE(has(reported, "Ctrl-^ then Esc"));
    for (const auto* lines : {&plain, &reported}) {
      EXPECT_TRUE(has(*lines, "Ctrl-C"));
      EXPECT_TRUE(has(*lines, "Ctrl-^ then a key"));
      EXPECT_FALSE(has(*lines, "Esc then a letter"));
      // The window (with its Esc line and frame) fits in the smallest view a terminal serves.
      EXPECT_LE(lines->size() + 3, 17u);
    }
    // Under tmux or GNU screen: Esc then a letter for Alt, and where to read about Alt; the
    // window still seen whole under tmux with its status line (80 x 23).
    const std::vector<KeyHelpLine> multiplexed =
        key_help_lines(c.screen, {.alt_may_be_accent = true});
    EXPECT_TRUE(std::any_of(multiplexed.begin(), multiplexed.end(), [](const KeyHelpLine& l) {
      return l.keys == "Esc then a letter" && l.does.find("README") != std::string::npos;
    }));
    EXPECT_LE(multiplexed.size() + 3, 23u);
  }
}

class RosterKeyHelp : public testing::ScreenTest {};

// Every line of every kind of screen, with the fallbacks and with the keys a terminal
// reports, is shown whole inside the window's frame: the keys in one column, what they do
// in the next, both after a blank.
TEST_F(RosterKeyHelp, EveryKeyTextFitsItsColumn) {
  const host::KeyReport reports[] = {
      {}, {.ctrl_enter = true, .ctrl_esc = true, .shift_keypad = true, .alt_may_be_accent = true}};
  for (const host::KeyReport& report : reports) {
    keys_.set_key_report(report);
    install_key_help();
    for (const KeyHelpScreen kind : kKinds) {
      SCOPED_TRACE(key_help_title(kind) + (report.ctrl_esc ? "reported" : "fallbacks"));
      const std::size_t before = console_.frames().size();
      keys({key::kEsc});
      screen::show_key_help(kind);
      ASSERT_GT(console_.frames().size(), before);
      const host::CellGrid& f = console_.frames()[before];
      std::vector<KeyHelpLine> lines = key_help_lines(kind, report);
      lines.push_back({"Esc", "close this help"});
      // The frame's top row: its corners give the window's columns.
      int top = 0;
      for (int r = 1; r <= host::kRows && top == 0; ++r) {
        if (host::row_text(f, r).find(key_help_title(kind)) != std::string::npos) top = r;
      }
      ASSERT_GT(top, 0);
      const std::string frame_top = host::row_text(f, top);
      const std::size_t left = frame_top.find('\xC9'), right = frame_top.find('\xBB');
      ASSERT_NE(left, std::string::npos);
      ASSERT_NE(right, std::string::npos);
      std::size_t does_at = std::string::npos;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string row = host::row_text(f, top + 1 + static_cast<int>(i));
        SCOPED_TRACE(lines[i].keys);
        ASSERT_EQ(row.substr(left, 2), "\xBA ");
        EXPECT_EQ(row.substr(left + 2, lines[i].keys.size()), lines[i].keys);
        const std::size_t at = row.find(lines[i].does, left + 2 + lines[i].keys.size() + 1);
        ASSERT_NE(at, std::string::npos) << row;
        if (does_at == std::string::npos) does_at = at;
        EXPECT_EQ(at, does_at) << "not in the column of the others";
        EXPECT_LT(at + lines[i].does.size(), right) << "past the frame";
        EXPECT_EQ(row[right], '\xBA');
      }
      EXPECT_EQ(host::row_text(f, top + 1 + static_cast<int>(lines.size()))[left], '\xC8');
    }
  }
}

}  // namespace
}  // namespace guild::app
