#include "runtime/program_stop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runtime/keys.h"
#include "runtime/long_work.h"
#include "runtime_fixture.h"

namespace guild {
namespace {

using testing::frame_text;
using testing::KeyScript;

class ProgramStopTest : public testing::RuntimeTest {
 protected:
  // The frame the window showed while it waited for the first key.
  const host::CellGrid& window_frame() {
    EXPECT_FALSE(console_.frames().empty());
    return console_.frames().back();
  }
};

struct MessageCase {
  std::string text;
  std::string line;
};

TEST(StopMessageLine, CutsMovesLeadingBlanksAndTrims) {
  const MessageCase cases[] = {
      {"Ctrl-Break", "Ctrl-Break"},
      {"   ABC", "ABC"},
      {"ABC  \t\r\n\b", "ABC"},
      {"  A\tB ", "A\tB"},
      {"\tA", "\tA"},
      {std::string(60, 'x'), std::string(46, 'x')},
      // The cut comes first: what lies beyond 46 characters is never seen.
      {std::string(45, 'y') + "  zz", std::string(45, 'y')},
      {"", ""},
      {"    ", ""},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(stop_message_line(c.text), c.line) << "text: [" << c.text << "]";
  }
}

TEST_F(ProgramStopTest, WindowShowsTitleMessageAndPromptAtTheirPlaces) {
  video::write_text(12, 1, std::string(80, '.'), 0x17);
  keys_.add({key::kEnter});
  stop("CREATES DUPLICATE KEY");

  const host::CellGrid& shown = window_frame();
  const std::string title = "Program Stop  Version 2.1 Release 2105";
  std::string top = "\xC9" + std::string(48, '\xCD') + "\xBB";
  top.replace(6, title.size(), title);
  EXPECT_EQ(frame_text(shown, 10, 16, 50), top);
  EXPECT_EQ(frame_text(shown, 11, 16, 50), "\xBA" + std::string(48, ' ') + "\xBA");
  // The message between apostrophes, 23 characters: column 18 + (47 - 23) / 2 = 30.
  EXPECT_EQ(frame_text(shown, 13, 30, 23), "'CREATES DUPLICATE KEY'");
  EXPECT_EQ(frame_text(shown, 13, 17, 13), std::string(13, ' '));
  EXPECT_EQ(frame_text(shown, 13, 53, 12), std::string(12, ' '));
  // 44 characters: column 18 + 3 / 2 = 19.
  EXPECT_EQ(frame_text(shown, 15, 19, 44), "Press Esc to quit program, Enter to continue");
  EXPECT_EQ(frame_text(shown, 16, 16, 50), "\xC8" + std::string(48, '\xCD') + "\xBC");
  // The window covers exactly rows 10-16, columns 16-65.
  EXPECT_EQ(frame_text(shown, 12, 1, 15), std::string(15, '.'));
  EXPECT_EQ(frame_text(shown, 12, 66, 15), std::string(15, '.'));
  EXPECT_EQ(testing::frame_attr(shown, 12, 15), 0x17);
  EXPECT_EQ(testing::frame_attr(shown, 12, 16), testing::frame_attr(shown, 13, 40));
  EXPECT_EQ(console_.cursors().back().shape, host::CursorShape::kHidden);
}

TEST_F(ProgramStopTest, WithoutAMessageItSaysNoReasonGiven) {
  keys_.add({key::kEnter});
  stop();
  // 15 characters without apostrophes: column 18 + 32 / 2 = 34.
  EXPECT_EQ(frame_text(window_frame(), 13, 34, 15), "NO REASON GIVEN");
  EXPECT_EQ(frame_text(window_frame(), 13, 33, 1), " ");
}

TEST_F(ProgramStopTest, LongMessagesGoWithoutApostrophes) {
  keys_.add({key::kEnter, key::kEnter});
  stop(std::string(251, 'm'));
  EXPECT_EQ(frame_text(window_frame(), 13, 18, 46), "'" + std::string(45, 'm'));
  stop(std::string(252, 'n'));
  EXPECT_EQ(frame_text(window_frame(), 13, 18, 46), std::string(46, 'n'));
}

TEST_F(ProgramStopTest, EnterAndCtrlEnterRestoreScreenCursorAndLastKey) {
  for (const int continue_key : {key::kEnter, key::kCtrlEnter}) {
    video::write_text(13, 20, "underneath", 0x1E);
    video::set_cursor(5, 7);
    video::set_cursor_shape(video::CursorShape::kBlock);
    keyboard::set_last_key('q');
    const host::CellGrid before = video::cells();
    keys_.add({continue_key});
    stop("X");
    EXPECT_EQ(video::cells(), before);
    EXPECT_EQ(video::cursor_row(), 5);
    EXPECT_EQ(video::cursor_col(), 7);
    EXPECT_EQ(video::cursor_shape(), video::CursorShape::kBlock);
    EXPECT_EQ(keyboard::last_key(), 'q');
    EXPECT_FALSE(program_stop_showing());
  }
}

TEST_F(ProgramStopTest, EscCtrlEscAndCtrlQEndTheProgramWithExitCodeZero) {
  for (const int quit_key : {key::kEsc, key::kCtrlEsc, key::ctrl('Q')}) {
    const host::CellGrid before = video::cells();
    keys_.add({quit_key});
    EXPECT_EQ(exit_code_of([] { stop("QUIT"); }), 0) << quit_key;
    EXPECT_EQ(video::cells(), before) << "the screen is restored before the end";
    EXPECT_FALSE(program_stop_showing());
  }
}

TEST_F(ProgramStopTest, OtherKeysSoundTheBellAndTheWaitGoesOn) {
  keys_.add({'x', key::f(1), key::kTab, ' ', key::kEnter});
  stop("WAIT");
  EXPECT_EQ(console_.bells(), 4);
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(ProgramStopTest, TheCOptionSuppressesTheWindow) {
  StartupSettings settings;
  settings.stop_suppressed = true;
  set_startup_settings(settings);
  const host::CellGrid before = video::cells();
  stop("NOT SHOWN");  // no key scripted: it must not wait
  EXPECT_EQ(video::cells(), before);

  host::request_break();
  check_break();
  EXPECT_FALSE(host::break_pending()) << "the break is taken and has no effect";
}

// Without a break the check changes nothing; it only hands the picture over, at most once in
// 100 ms, so a screen drawn before long work shows while the work runs.
TEST_F(ProgramStopTest, CheckBreakWithoutABreakOnlyKeepsThePictureShown) {
  long_work::set_clock([] { return 5000LL; });
  const host::CellGrid before = video::cells();
  check_break();
  check_break();
  EXPECT_EQ(video::cells(), before);
  EXPECT_EQ(console_.presents(), 1);
  EXPECT_EQ(console_.frame(), before);
  long_work::set_clock(nullptr);
}

TEST_F(ProgramStopTest, BreakWhileWaitingForAKeyOpensTheWindowAndEnterGoesOn) {
  video::write_text(1, 1, "procedure screen", 0x07);
  const host::CellGrid before = video::cells();
  keyboard::set_last_key('z');
  keys_.add({KeyScript::kBreak, key::kEnter, 'a'});
  // The procedure was waiting for a key; it gets the key typed after the window.
  EXPECT_EQ(keyboard::get_key(), 'a');
  bool showed = false;
  for (const host::CellGrid& frame : console_.frames()) {
    if (frame_text(frame, 13, 36, 10) == "Ctrl-Break") showed = true;
  }
  EXPECT_TRUE(showed) << "the window showed Ctrl-Break";
  EXPECT_EQ(video::cells(), before);
  EXPECT_FALSE(host::break_pending());
}

TEST_F(ProgramStopTest, SecondBreakWhileTheWindowIsUpEndsWithCode70) {
  set_error_code(kDuplicateKey);
  keys_.add({KeyScript::kBreak, KeyScript::kBreak});
  EXPECT_EQ(exit_code_of([] { keyboard::get_key(); }), 0);
  EXPECT_EQ(error_code(), kUserAbortedByBreak);
  EXPECT_EQ(error_text(), "USER ABORTED BY CONTROL BREAK");
  EXPECT_FALSE(program_stop_showing());
}

TEST_F(ProgramStopTest, BreakCheckOffLeavesTheBreakPending) {
  {
    const BreakCheckOff off;
    EXPECT_FALSE(break_check_on());
    host::request_break();
    check_break();  // no key scripted: a window would throw ScriptExhausted
    EXPECT_TRUE(host::break_pending());
  }
  EXPECT_TRUE(break_check_on());
  keys_.add({key::kEnter});
  check_break();
  EXPECT_FALSE(host::break_pending());
  EXPECT_EQ(keys_.remaining(), 0u) << "the window was shown once the check was on again";
}

// Long work keeping the terminal live in the middle of a write leaves the request to the
// next decision point, which ends the program.
TEST(ProgramStopDeathTest, TerminateRequestEndsWithExitCode255) {
  // The terminate flag cannot be cleared, so this runs in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::request_terminate();
        try {
          long_work::keep_live();
        } catch (...) {
          _exit(2);
        }
        try {
          check_break();
        } catch (const ProgramEnd& end) {
          _exit(end.exit_code);
        }
        _exit(1);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace guild
