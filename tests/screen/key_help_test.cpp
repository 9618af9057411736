// The help window of the keys: F1 and Shift-F1 over a field show the window given for that
// kind of screen, with a last line for Esc; keys typed meanwhile go to the window; Esc gives
// back the screen as it was; every text is shown whole, in columns as wide as the longest.
#include "screen/key_help.h"

#include <gtest/gtest.h>

#include "app/pictures.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::StringVar;

const std::vector<KeyHelpLine> kFormLines = {
    {"Enter", "next field"},
    {"Ctrl-\\ (or Ctrl-^ then \\)", "a key text of 25 characters"},
    {"Esc", "undo the field's changes, or back"},
};

class KeyHelp : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    for (int k = 0; k <= static_cast<int>(KeyHelpScreen::kPrompt); ++k) {
      set_key_help(static_cast<KeyHelpScreen>(k), {});
    }
    set_key_help(KeyHelpScreen::kForm, {" Keys of this form ", kFormLines});
    fill_pattern();
    name.set("Smith");
    open_screen(screen);
    display_fields();
  }

  // The frame shown while the help window waited for its key, found by its title.
  const host::CellGrid* help_frame(std::string_view title) const {
    for (const host::CellGrid& f : console_.frames()) {
      for (int r = 1; r <= host::kRows; ++r) {
        if (host::row_text(f, r).find(title) != std::string::npos) return &f;
      }
    }
    return nullptr;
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

TEST_F(KeyHelp, F1ShowsTheGivenWindowAndEscGivesTheScreenBack) {
  keys({'J', key::f(1), key::kEsc, 'o', key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(name.text(), "Joith     ");  // typed over, on both sides of the help
  EXPECT_EQ(keyboard::last_key(), key::kEnter);
  const host::CellGrid* help = help_frame("Keys of this form");
  ASSERT_NE(help, nullptr);
  // The keys in a column as wide as the longest (25), a blank, what they do.
  EXPECT_TRUE(shows(*help, "Enter                     next field"));
  EXPECT_TRUE(shows(*help, "Ctrl-\\ (or Ctrl-^ then \\) a key text of 25 characters"));
  EXPECT_TRUE(shows(*help, "Esc                       close this help"));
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

TEST_F(KeyHelp, ShiftF1TooAndKeysTypedMeanwhileGoToTheWindow) {
  keys({key::shift_f(1), 'x', key::kCtrlEsc, key::kEnter});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(name.text(), "Smith     ");  // the x went to the help window, not the field
  EXPECT_NE(help_frame("Keys of this form"), nullptr);
}

// A kind of screen no window was given for: a window with its own key only.
TEST_F(KeyHelp, WithoutAGivenWindowOnlyEsc) {
  keys({key::kEsc});
  show_key_help(KeyHelpScreen::kMenu);
  const host::CellGrid* help = help_frame(" Keys ");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(shows(*help, "Esc close this help"));
}

}  // namespace
}  // namespace guild::screen
