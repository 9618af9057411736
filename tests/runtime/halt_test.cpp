/*
 * Checks how a fatal halt reports itself: the text halt_text() builds, the window that shows it,
 * the entry added to the dump file and the list of open files in that entry. halt() ends by
 * throwing ProgramEnd, so tests call it through run_halt(), which hands back the exit code, and
 * then inspect the screen and the dump. Text of more than eight lines pauses for a key, so keys_
 * is filled before the call. A halt leaves state behind that makes a second one end at once;
 * reset_halt_state() clears it, and finish_halt() relies on it to show the window again.
 */
#include "runtime/halt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/keys.h"
#include "runtime_fixture.h"

namespace guild {
namespace {

using testing::frame_text;
using testing::KeyScript;

// Adds a settable clock and a halt call that survives the end of the program. The clock has to
// stand still, because the halt text carries the date and time and is compared byte for byte.
class HaltTest : public testing::RuntimeTest {
 protected:
  void set_clock(int year, int month, int day, int hour, int minute) {
    host::set_fixed_clock(host::LocalTime{year, month, day, hour, minute, 0, 0});
  }
  // Turns the ProgramEnd thrown by halt() into a plain number, so the test can go on and look at
  // what the halt left.
  int run_halt(std::string_view context, int code) {
    return exit_code_of([&] { halt(context, code); });
  }
};

// The month and hour are padded with a blank and the day and minute with a zero, hence the two
// blanks before 7/04 and before 2:05. The DOS line keeps the blank after its number even when no
// text follows.
TEST_F(HaltTest, HaltTextByteForByte) {
  set_clock(1991, 7, 4, 14, 5);
  set_dos_error(0, 0);
  EXPECT_EQ(halt_text("GUILD.DAT", kInvalidDataFile),
            "KORVENT Version 2.1 Release 2105  7/04/1991  2:05 PM\r\n"
            "GUILD.DAT\r\n"
            "ERROR CODE:36 INVALID DATA FILE\r\n"
            "DOS ERROR :0 \r\n");
}

// A local time and the stamp it must produce, leading blank included.
struct ClockCase {
  int year, month, day, hour, minute;
  std::string stamp;  // date and time as the first line shows them
};

// Midnight's hour shows as 0, not 12, while noon stays 12 and turns to PM; 13:00 becomes 1:00 PM.
TEST_F(HaltTest, DateAndTwelveHourClock) {
  const ClockCase cases[] = {
      // The year in full: a year after 1999 once showed as 100, 124, ...
      {1991, 1, 2, 0, 5, " 1/02/1991  0:05 AM"},    {1991, 12, 31, 11, 59, "12/31/1991 11:59 AM"},
      {1999, 6, 15, 12, 0, " 6/15/1999 12:00 PM"},  {1999, 6, 15, 13, 0, " 6/15/1999  1:00 PM"},
      {2000, 2, 29, 23, 30, " 2/29/2000 11:30 PM"}, {2024, 10, 9, 9, 7, "10/09/2024  9:07 AM"},
      {2027, 1, 2, 12, 30, " 1/02/2027 12:30 PM"},
  };
  for (const ClockCase& c : cases) {
    set_clock(c.year, c.month, c.day, c.hour, c.minute);
    // Only the first line matters here, so the text is cut at its first line break and the code
    // passed in is arbitrary.
    const std::string text = halt_text("", 8);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "KORVENT Version 2.1 Release 2105 " + c.stamp);
  }
}

// dos and extended are the two numbers given to set_dos_error(), code the one given to the halt.
struct DosCase {
  int code;
  int dos;
  int extended;
  std::string error_line;
  std::string dos_line;
};

// In each row the number on the DOS line is the extended one: dos 5 with extended 32 prints 32.
// The extended number can also change the first text, as code 5 with extended 39 reads "DISK FULL"
// although DOS error 5 is "ACCESS DENIED". A code without a text, such as 28, keeps its trailing
// blank.
TEST_F(HaltTest, ErrorAndDosLines) {
  const DosCase cases[] = {
      // The DOS part equals the code: suppressed.
      {8, 8, 0, "ERROR CODE:8 INSUFFICIENT MEMORY", "DOS ERROR :0 "},
      // Access denied because another program holds the file.
      {36, 5, 32, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :32 SHARING VIOLATION"},
      {36, 32, 32, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :32 SHARING VIOLATION"},
      {2, 5, 5, "ERROR CODE:2 FILE NOT FOUND", "DOS ERROR :5 ACCESS DENIED"},
      {35, 2, 2, "ERROR CODE:35 RECORD NOT FOUND", "DOS ERROR :2 FILE NOT FOUND"},
      {36, 18, 18, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :18 NO MORE FILES"},
      {36, 19, 19, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :19 UNKNOWN DOS ERROR"},
      {36, 83, 83, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :83 UNKNOWN DOS ERROR"},
      // A full disk: DOS said access denied, the text says what it was.
      {5, 5, 39, "ERROR CODE:5 DISK FULL", "DOS ERROR :39 DISK FULL"},
      {36, 39, 39, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :39 DISK FULL"},
      // EIO and the errors without a DOS number.
      {36, 14, 14, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :14 I/O ERROR"},
      {14, 14, 14, "ERROR CODE:14 I/O ERROR", "DOS ERROR :14 I/O ERROR"},
      {28, 0, 0, "ERROR CODE:28 ", "DOS ERROR :0 "},
      {72, 0, 0, "ERROR CODE:72 RUN TIME HALT", "DOS ERROR :0 "},
      {80, 0, 0, "ERROR CODE:80 ** INTERNAL ERROR **", "DOS ERROR :0 "},
      {1003, 0, 0, "ERROR CODE:1003 ** INTERNAL ERROR **", "DOS ERROR :0 "},
  };
  for (const DosCase& c : cases) {
    set_dos_error(c.dos, c.extended);
    const std::string text = halt_text("ERROR IN OPEN", c.code);
    // Skips the version and time line; the 2 steps over its carriage return and line feed.
    const std::size_t first = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(first), "ERROR IN OPEN\r\n" + c.error_line + "\r\n" + c.dos_line + "\r\n")
        << "code " << c.code << " dos " << c.dos;
  }
}

// A text and the window lines it must split into.
struct LinesCase {
  std::string text;
  std::vector<std::string> lines;
};

// Lines are at most 59 characters, the width of the window's text area, so 130 y's give 59, 59 and
// 12. A line break at the very end adds no empty line, also after a full 59, but a text that is
// nothing but a line break gives one empty line.
TEST(HaltLines, CarriageReturnsDroppedLineFeedsAndLongLinesBreak) {
  const LinesCase cases[] = {
      {"", {}},
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"abc\r\ndef", {"abc", "def"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {std::string(59, 'x') + "\r\n", {std::string(59, 'x')}},
      {std::string(60, 'x'), {std::string(59, 'x'), "x"}},
      {std::string(130, 'y') + "\r\nz",
       {std::string(59, 'y'), std::string(59, 'y'), std::string(12, 'y'), "z"}},
      {"a\rb", {"ab"}},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(halt_lines(c.text), c.lines) << c.text;
}

TEST_F(HaltTest, HaltShowsTheWindowWritesTheDumpAndEndsWith255) {
  set_dos_error(0, 0);
  // Built before the halt as the expected start of the dump entry. The two match only because the
  // clock and the DOS error are the same for both.
  const std::string text = halt_text("GUILD.DAT", kInvalidDataFile);
  EXPECT_EQ(run_halt("GUILD.DAT", kInvalidDataFile), 255);
  // The code passed in appears in the text, while error_code() afterwards holds the run-time halt
  // code instead.
  EXPECT_EQ(error_code(), kRunTimeHalt);
  EXPECT_TRUE(halting());

  const host::CellGrid& screen = video::cells();
  // The border is 63 wide and the title 12, so the title starts at offset (63 - 12) / 2 = 25, with
  // 26 characters after it. On the screen that is column 35.
  std::string top = "\xC9" + std::string(61, '\xCD') + "\xBB";
  top.replace((63 - 12) / 2, 12, "Program Halt");
  EXPECT_EQ(frame_text(screen, 8, 10, 63), top);
  EXPECT_EQ(frame_text(screen, 19, 10, 63), "\xC8" + std::string(61, '\xCD') + "\xBC");
  // Four lines, scrolled up from row 17: they end at the bottom of the text area.
  EXPECT_EQ(frame_text(screen, 13, 12, 59), std::string(59, ' '));
  EXPECT_EQ(frame_text(screen, 14, 12, 52), "KORVENT Version 2.1 Release 2105  7/04/1991  2:05 PM");
  EXPECT_EQ(frame_text(screen, 15, 12, 10), "GUILD.DAT ");
  EXPECT_EQ(frame_text(screen, 16, 12, 32), "ERROR CODE:36 INVALID DATA FILE ");
  EXPECT_EQ(frame_text(screen, 17, 12, 14), "DOS ERROR :0  ");
  EXPECT_EQ(frame_text(screen, 18, 11, 61), std::string(61, ' ')) << "no prompt for four lines";
  EXPECT_EQ(keys_.remaining(), 0u);

  // The entry is the halt text followed by the machine's figures, so the part after text.size() is
  // checked on its own.
  const std::string entry = dump();
  ASSERT_EQ(entry.substr(0, text.size()), text);
  const std::string machine = entry.substr(text.size());
  // Memory sizes and the system version differ between machines, so they are matched by pattern.
  // The computer type is group 1, which makes the CONV MEM and ALL figures groups 2 and 3. The
  // whole rest must match, so with no file open there is no file list before the dashes.
  const std::regex layout(
      "COMPUTER  :(PC-AT|IBM comp\\(\\?\\)) 80386 8087\r\n"
      "OPER\\. SYS\\.:[0-9]+\\.[0-9]+\r\n"
      "CONV MEM  :( *[0-9]+ +[0-9]+)\r\n"
      "RAM VM    :      0       0\r\n"
      "DISK VM   :      0       0\r\n"
      "ALL       :( *[0-9]+ +[0-9]+)\r\n"
      "-------------------\r\n");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(machine, parts, layout)) << machine;
  // With nothing free in the virtual-memory store, ALL repeats the conventional figures.
  EXPECT_EQ(parts[2].str(), parts[3].str());
}

// Clearing the halt state in between stands for a new run. Without it the second call would count
// as a halt while halting, which writes no entry.
TEST_F(HaltTest, TwoHaltsInTwoRunsLeaveTwoEntries) {
  EXPECT_EQ(run_halt("FIRST", 36), 255);
  reset_halt_state();
  set_dump_file((folder_ / "KORVENT.DMP").string());
  EXPECT_EQ(run_halt("SECOND", 38), 255);
  const std::string all = dump();
  // The first entry's heading is at position 0, so searching from 1 finds the second one. The
  // dashes must stand right before it, which shows that the entries follow each other with nothing
  // between.
  const std::size_t second = all.find("KORVENT Version", 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(all.find("\r\nFIRST\r\nERROR CODE:36 INVALID DATA FILE\r\n"), std::string::npos);
  EXPECT_NE(all.find("\r\nSECOND\r\nERROR CODE:38 INVALID KEY FILE\r\n"), std::string::npos);
  const std::string dashes = "-------------------\r\n";
  EXPECT_EQ(all.substr(second - dashes.size(), dashes.size()), dashes);
  EXPECT_EQ(all.substr(all.size() - dashes.size()), dashes);
}

// The second halt still ends with 255 but leaves the dump and the screen as they were, so the
// first cause stays on record.
TEST_F(HaltTest, AHaltWhileHaltingEndsAtOnce) {
  EXPECT_EQ(run_halt("FIRST", 36), 255);
  const std::string before = dump();
  // A copy, so that the comparison is with the screen as it was before the second halt.
  const host::CellGrid screen = video::cells();
  EXPECT_EQ(run_halt("AGAIN", 37), 255);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(video::cells(), screen);
}

// The folder "missing" does not exist, so the dump file cannot be created. The window, the error
// code and the exit code must come out as usual all the same.
TEST_F(HaltTest, WithoutADumpFileTheHaltGoesOn) {
  set_dump_file((folder_ / "missing" / "KORVENT.DMP").string());
  EXPECT_EQ(run_halt("GUILD.DAT", 36), 255);
  EXPECT_EQ(error_code(), kRunTimeHalt);
  EXPECT_EQ(frame_text(video::cells(), 15, 12, 9), "GUILD.DAT");
  // The entry the dump file could not take is kept for standard error.
  EXPECT_EQ(unwritten_dump_entry().rfind("KORVENT Version", 0), 0u);
  EXPECT_NE(unwritten_dump_entry().find("\r\nGUILD.DAT\r\nERROR CODE:36 "), std::string::npos);
}

// Having no dump differs from failing to write one: no entry is kept for standard error, and no
// KORVENT.DMP turns up in the working directory.
TEST_F(HaltTest, ARunThatWritesNothingHasNoDumpFile) {
  set_dump_file("");
  EXPECT_EQ(run_halt("GUILD.DAT", 36), 255);
  EXPECT_TRUE(unwritten_dump_entry().empty());
  EXPECT_FALSE(std::filesystem::exists("KORVENT.DMP"));
}

// A context of `count` lines makes a halt text of count + 3 lines.
std::string context_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    // Line breaks go between lines only. halt_text() ends the context with its own, so one more
    // here would add an empty line and upset the count.
    if (i > 1) text += "\r\n";
    text += "LINE " + std::to_string(i);
  }
  return text;
}

TEST_F(HaltTest, MoreThanEightLinesPauseAfterTheEighth) {
  keys_.add({'k'});
  EXPECT_EQ(run_halt(context_lines(7), 36), 255);  // 10 lines
  EXPECT_EQ(keys_.remaining(), 0u) << "one pause, after the eighth line";
  // The frame shown while it waited: lines 1-8 in rows 10-17 and the prompt on row 18.
  const host::CellGrid* prompted = nullptr;
  // The prompt is gone from the final screen, so it has to be searched for among the recorded
  // frames; the last one that has it is kept.
  for (const host::CellGrid& frame : console_.frames()) {
    if (frame_text(frame, 18, 29, 25) == "Press any key to continue") prompted = &frame;
  }
  ASSERT_NE(prompted, nullptr);
  const host::CellGrid& waiting = *prompted;
  EXPECT_EQ(frame_text(waiting, 10, 12, 8), "KORVENT ");
  EXPECT_EQ(frame_text(waiting, 17, 12, 6), "LINE 7");
  EXPECT_EQ(frame_text(waiting, 18, 29, 25), "Press any key to continue");
  // Afterwards the prompt is gone and the last two lines have scrolled in.
  EXPECT_EQ(frame_text(video::cells(), 18, 11, 61), std::string(61, ' '));
  EXPECT_EQ(frame_text(video::cells(), 16, 12, 14), "ERROR CODE:36 ");
  EXPECT_EQ(frame_text(video::cells(), 17, 12, 11), "DOS ERROR :");
  EXPECT_EQ(frame_text(video::cells(), 10, 12, 6), "LINE 2");
}

// 13 context lines and 3 others make 16, twice the eight rows of the text area, and both keys are
// used up.
TEST_F(HaltTest, SixteenLinesPauseTwice) {
  keys_.add({'a', 'b'});
  EXPECT_EQ(run_halt(context_lines(13), 36), 255);
  EXPECT_EQ(keys_.remaining(), 0u);
}

// The same ten lines as in the one-pause test, but with no key queued. The read count must stay 0,
// and the prompt is looked for in the frames because it may be gone by the end.
TEST_F(HaltTest, WithTheSOptionOffThePromptShowsWithoutWaiting) {
  StartupSettings settings;
  settings.halt_pause = false;
  set_startup_settings(settings);
  EXPECT_EQ(run_halt(context_lines(7), 36), 255);
  EXPECT_EQ(keys_.reads(), 0) << "no key was waited for";
  bool prompted = false;
  for (const host::CellGrid& frame : console_.frames()) {
    if (frame_text(frame, 18, 29, 25) == "Press any key to continue") prompted = true;
  }
  EXPECT_TRUE(prompted);
}

// Text written over the window stands for what shutdown may leave on the screen. finish_halt()
// must draw the window afresh, contents and border, before it waits.
TEST_F(HaltTest, FinishHaltShowsTheWindowAgainAndWaitsForAKey) {
  EXPECT_EQ(run_halt("GUILD.DAT", 36), 255);
  const host::CellGrid halted = video::cells();
  video::write_text(15, 12, "overwritten by shutdown", 0x07);
  keys_.add({key::kEnter});
  finish_halt();
  EXPECT_EQ(keys_.remaining(), 0u);
  const host::CellGrid& shown = console_.frames().back();
  EXPECT_EQ(frame_text(shown, 15, 12, 9), "GUILD.DAT");
  EXPECT_EQ(frame_text(shown, 18, 29, 25), "Press any key to continue");
  EXPECT_EQ(frame_text(shown, 8, 10, 63), frame_text(halted, 8, 10, 63));

  // The script is empty by now, so a second wait would show up as a higher read count.
  const int reads = keys_.reads();
  finish_halt();  // only once per halt: no key is waited for
  EXPECT_EQ(keys_.reads(), reads);
}

// Ten lines call for a pause, but no keyboard is attached to end it. The halt must get past the
// pause and write the entry, and the closing finish_halt() has only to return.
TEST_F(HaltTest, AKeyboardThatIsGoneDoesNotKeepTheDumpEntryFromBeingWritten) {
  keyboard::attach(nullptr);
  EXPECT_EQ(run_halt(context_lines(7), 36), 255);
  EXPECT_NE(dump().find("\r\nLINE 7\r\nERROR CODE:36 "), std::string::npos);
  finish_halt();
}

// With the threadsafe style the child starts the test program anew and runs just this test. There
// is no fixture, so the child attaches its own keys and names its own dump file, with its process
// number in the name to keep it apart from others.
TEST(HaltDeathTest, AnEndRequestDuringThePauseStillWritesTheDumpEntry) {
  // The terminate flag cannot be cleared, so this runs in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 255 from the halt counts only if the entry was
  // written and both keys are still unread. Any other outcome, including a halt that does not
  // throw, gives 1. _exit leaves at once, without running exit handlers.
  EXPECT_EXIT(
      {
        testing::KeyScript keys;
        keys.add({'k', 'k'});
        keyboard::attach(&keys);
        const std::string path = "KORVENT_" + std::to_string(::getpid()) + ".DMP";
        set_dump_file(path);
        host::request_terminate();
        int code = 1;
        try {
          // Six context lines and three others make nine, one more than fits, so this halt would
          // normally pause.
          halt("LINE 1\r\nLINE 2\r\nLINE 3\r\nLINE 4\r\nLINE 5\r\nLINE 6", 36);
        } catch (const ProgramEnd& end) {
          code = end.exit_code;
        }
        const std::string entry = testing::read_file(path);
        std::remove(path.c_str());
        const bool written = entry.find("ERROR CODE:36 INVALID DATA FILE") != std::string::npos;
        _exit(written && keys.remaining() == 2 ? code : 1);
      },
      ::testing::ExitedWithCode(255), "");
}

// Both the cells and the count of presents are checked: an unchanged picture shown again would
// pass the first test but not the second.
TEST_F(HaltTest, FinishHaltWithoutAHaltDoesNothing) {
  const host::CellGrid before = video::cells();
  finish_halt();
  EXPECT_EQ(video::cells(), before);
  EXPECT_EQ(console_.presents(), 0);
}

// The break comes during the pause and 'k' ends it. The halt keeps its own exit code and error
// code, and the break is still pending afterwards.
TEST_F(HaltTest, CtrlBreakDuringTheHaltIsNotActedOn) {
  keys_.add({KeyScript::kBreak, 'k'});
  EXPECT_EQ(run_halt(context_lines(7), 36), 255);
  EXPECT_TRUE(host::break_pending());
  EXPECT_EQ(error_code(), kRunTimeHalt);
}

// Handles print as two hexadecimal digits, so 10 is 0A, and the rows follow the order of
// registration. The number after the kind gives a letter for data files, 0 C, 1 O and 4 S, while 2
// gives none; key and memo files with 0 have none either. The two flags add L and R. An entry
// without a name ends after its kind, and a name of 90 characters is cut to 78.
TEST_F(HaltTest, OpenFilesListLayout) {
  register_open_file(3, OpenFileKind::kData, 1, true, false, "GUILD.DAT");
  register_open_file(4, OpenFileKind::kKey, 0, false, false, "GUILD.K01");
  register_open_file(5, OpenFileKind::kMemo, 0, false, true, "GUILD.MEM");
  register_open_file(6, OpenFileKind::kData, 0, false, true, "ORGANZTN.DAT");
  register_open_file(7, OpenFileKind::kData, 4, false, false, "SHARED.DAT");
  register_open_file(8, OpenFileKind::kData, 2, false, false, "OTHER.DAT");
  register_open_file(0x1F, OpenFileKind::kReport, 0, false, false, "PRN");
  register_open_file(10, OpenFileKind::kIndex, 0, false, false, "X.IDX");
  register_open_file(11, OpenFileKind::kDos, 0, false, false, "PLAIN.TXT");
  register_open_file(12, OpenFileKind::kOther, 0, false, false, "");
  register_open_file(13, OpenFileKind::kData, 1, false, false, std::string(90, 'N'));
  EXPECT_EQ(open_files_list(),
            "OPEN FILES:\r\n"
            "  1| 03 FILE OL  GUILD.DAT\r\n"
            "  2| 04  KEY     GUILD.K01\r\n"
            "  3| 05 MEMO   R GUILD.MEM\r\n"
            "  4| 06 FILE C R ORGANZTN.DAT\r\n"
            "  5| 07 FILE S   SHARED.DAT\r\n"
            "  6| 08 FILE     OTHER.DAT\r\n"
            "  7| 1F  RPT     PRN\r\n"
            "  8| 0A INDX     X.IDX\r\n"
            "  9| 0B  DOS     PLAIN.TXT\r\n"
            " 10| 0C OTHR\r\n"
            " 11| 0D FILE O   " +
                std::string(78, 'N') + "\r\n");
}

// Closing and locking go by handle, while the row numbers are counted anew, so handle 5 moves up
// to row 2 once 4 is closed. When the last file is closed the heading disappears as well.
TEST_F(HaltTest, OpenFilesFollowOpensClosesAndLocks) {
  EXPECT_EQ(open_files_list(), "");
  register_open_file(3, OpenFileKind::kData, 1, false, false, "GUILD.DAT");
  register_open_file(4, OpenFileKind::kKey, 0, false, false, "GUILD.K01");
  register_open_file(5, OpenFileKind::kData, 1, false, false, "ORGANZTN.DAT");
  unregister_open_file(4);
  set_open_file_locked(5, true);
  EXPECT_EQ(open_files_list(),
            "OPEN FILES:\r\n"
            "  1| 03 FILE O   GUILD.DAT\r\n"
            "  2| 05 FILE OL  ORGANZTN.DAT\r\n");
  unregister_open_file(99);  // not open: nothing changes
  unregister_open_file(3);
  unregister_open_file(5);
  EXPECT_EQ(open_files_list(), "");
}

TEST_F(HaltTest, TheDumpEntryListsTheOpenFilesBeforeTheDashes) {
  register_open_file(3, OpenFileKind::kData, 1, false, false, "GUILD.DAT");
  EXPECT_EQ(run_halt("GUILD.DAT", 33), 255);
  const std::string entry = dump();
  // Only the end of the entry is compared exactly, because the memory figures before it vary.
  // Finding the ALL line as well shows that the list follows the machine's figures and does not
  // replace them.
  const std::string tail = "OPEN FILES:\r\n  1| 03 FILE O   GUILD.DAT\r\n-------------------\r\n";
  ASSERT_GE(entry.size(), tail.size());
  EXPECT_EQ(entry.substr(entry.size() - tail.size()), tail);
  EXPECT_NE(entry.find("\r\nALL       :"), std::string::npos);
}

}  // namespace
}  // namespace guild
