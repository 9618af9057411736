// The help window of the keys: F1 and Shift-F1 over a field, the fallbacks or the keys the
// terminal reports, Esc giving back the screen as it was, the lines of each kind of screen.
#include "screen/key_help.h"

#include <gtest/gtest.h>

#include "app/pictures.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::frame_text;
using testing::StringVar;

class KeyHelp : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fill_pattern();
    name.set("Smith");
    open_screen(screen);
    display_fields();
  }

  // The frame shown while the help window waited for its key, found by its title.
  const host::CellGrid* help_frame() const {
    for (const host::CellGrid& f : console_.frames()) {
      for (int r = 1; r <= host::kRows; ++r) {
        if (host::row_text(f, r).find("Keys of this form") != std::string::npos) return &f;
      }
    }
    return nullptr;
  }
  // A line of the window: the keys in a column as wide as the form's longest keys (22), a
  // blank, what they do.
  static std::string line(const std::string& keys, const std::string& does) {
    return keys + std::string(23 - keys.size(), ' ') + does;
  }
  static bool shows(const host::CellGrid& f, std::string_view text) {
    for (int r = 1; r <= host::kRows; ++r) {
      if (host::row_text(f, r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  StringVar<10> name;
  Element els[1] = {
      EntryField{0, 0x4F, 2, 2, 0x70, nullptr, &pictures::kText10, nullptr, &name.var},
  };
  Screen screen{.colour = 0x1F, .rows = 6, .cols = 30, .elements = els};
};

TEST_F(KeyHelp, F1ShowsTheFallbacksAndEscGivesTheScreenBack) {
  keys({'J', key::f(1), key::kEsc, 'o', key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(name.text(), "Joith     ");  // typed over, on both sides of the help
  EXPECT_EQ(keyboard::last_key(), key::kEnter);
  const host::CellGrid* help = help_frame();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(shows(*help, line("Ctrl-J or Ctrl-^ Enter", "save the form at once")));
  EXPECT_TRUE(shows(*help, line("Ctrl-^ then Esc", "leave without saving")));
  EXPECT_TRUE(shows(*help, line("Esc", "close this help")));
  // Frames: before J, before F1, the help, after Esc. The one after Esc is the one before
  // F1, cursor and all.
  const auto& frames = console_.frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_FALSE(shows(frames[1], "Keys of this form"));
  EXPECT_EQ(&frames[2], help);
  EXPECT_EQ(frames[1], frames[3]);
  EXPECT_EQ(console_.cursors()[1], console_.cursors()[3]);
  EXPECT_EQ(console_.cursors()[2].shape, host::CursorShape::kHidden);
}

TEST_F(KeyHelp, ShiftF1TooAndKeysTheTerminalReportsAreShownAsThemselves) {
  keys_.set_key_report({.ctrl_enter = true, .ctrl_esc = true, .shift_keypad = true});
  keys({key::shift_f(1), 'x', key::kEsc, key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(name.text(), "Smith     ");  // the x went to the help window, not the field
  const host::CellGrid* help = help_frame();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(shows(*help, line("Ctrl-Enter or Ctrl-J", "save the form at once")));
  EXPECT_TRUE(shows(*help, line("Ctrl-Esc", "leave without saving")));
  EXPECT_FALSE(shows(*help, "Ctrl-^ then Esc"));
}

// Every line of every kind of screen, with the fallbacks and with the keys a terminal
// reports, is shown whole inside the window's frame: the keys in one column, what they do in
// the next, both after a blank.
TEST_F(KeyHelp, EveryKeyTextFitsItsColumn) {
  const KeyHelpScreen screens[] = {KeyHelpScreen::kForm, KeyHelpScreen::kMemo, KeyHelpScreen::kMenu,
                                   KeyHelpScreen::kList, KeyHelpScreen::kPrompt};
  const host::KeyReport reports[] = {{},
                                     {.ctrl_enter = true, .ctrl_esc = true, .shift_keypad = true}};
  for (const host::KeyReport& report : reports) {
    keys_.set_key_report(report);
    for (const KeyHelpScreen kind : screens) {
      SCOPED_TRACE(key_help_title(kind) + (report.ctrl_esc ? "reported" : "fallbacks"));
      const std::size_t before = console_.frames().size();
      keys({key::kEsc});
      show_key_help(kind);
      ASSERT_GT(console_.frames().size(), before);
      const host::CellGrid& f = console_.frames()[before];
      const std::vector<KeyHelpLine> lines = key_help_lines(kind, report);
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

// Every kind of screen names its own keys; the fallbacks wherever they are needed.
TEST(KeyHelpLines, EachKindOfScreen) {
  struct Case {
    KeyHelpScreen screen;
    std::vector<std::string> must_have;
  };
  const std::vector<Case> table = {
      {KeyHelpScreen::kForm, {"Ctrl-J or Ctrl-^ Enter", "Ctrl-^ then Esc", "Ins"}},
      {KeyHelpScreen::kMemo, {"Ctrl-^ then +", "Ctrl-\\ (or Ctrl-^ then \\)", "Ctrl-^ then Esc"}},
      {KeyHelpScreen::kMenu, {"a letter", "Ctrl-J or Ctrl-^ Enter", "Ctrl-^ then Esc"}},
      {KeyHelpScreen::kList, {"Ins, Del", "Ctrl-^ then Esc"}},
      {KeyHelpScreen::kPrompt, {"any key"}},
  };
  for (const Case& c : table) {
    const std::vector<KeyHelpLine> lines = key_help_lines(c.screen, {});
    for (const std::string& keys : c.must_have) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const KeyHelpLine& l) { return l.keys == keys; }))
          << key_help_title(c.screen) << " lacks " << keys;
    }
    EXPECT_EQ(lines.back(), (KeyHelpLine{"Esc", "close this help"}));
    // The window fits in the smallest view a terminal serves.
    EXPECT_LE(lines.size() + 2, 17u);
    // Under tmux or GNU screen: Esc then a letter for Alt, and where to read about Alt; the
    // window still seen whole under tmux with its status line (80 x 23).
    const std::vector<KeyHelpLine> multiplexed =
        key_help_lines(c.screen, {.alt_may_be_accent = true});
    EXPECT_TRUE(std::any_of(multiplexed.begin(), multiplexed.end(), [](const KeyHelpLine& l) {
      return l.keys == "Esc then a letter" && l.does.find("README") != std::string::npos;
    })) << key_help_title(c.screen);
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const KeyHelpLine& l) { return l.keys == "Esc then a letter"; }));
    EXPECT_LE(multiplexed.size() + 2, 23u);
  }
}

}  // namespace
}  // namespace guild::screen
