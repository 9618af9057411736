/*
 * Runs critical_error() against scripted keys and checks what the in-memory console recorded: the
 * window's text, colours and cursor, the bells, and the answer returned. A test fills in a
 * CriticalError, queues keys in keys_ and only then makes the call, because the window waits until
 * it reads an answer. The first recorded frame is examined rather than the live screen, which has
 * its old contents back once the call returns. Abort ends the program instead of returning, so
 * those tests go through exit_code_of. Positions are screen rows and columns, with the window's
 * frame in columns 12 to 65 from row 7 down.
 */
#include "runtime/critical_error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/keys.h"
#include "runtime/options.h"
#include "runtime/window.h"
#include "runtime_fixture.h"

namespace guild {
namespace {

using testing::frame_text;
using testing::KeyScript;

// The device name is padded with blanks to eight characters and the window prints the padding too,
// so the expected lines read "Error on PRN" followed by five blanks.
CriticalError printer(int type) {
  CriticalError e;
  e.device = CriticalError::Device::kCharacter;
  e.device_name = "PRN     ";
  e.type = type;
  return e;
}

// A disk is named by its drive letter, so device_name is left alone; writing chooses between
// "during write" and "during read" on the window's first line.
CriticalError disk(char drive, bool writing, int type) {
  CriticalError e;
  e.device = CriticalError::Device::kDisk;
  e.drive = drive;
  e.writing = writing;
  e.type = type;
  return e;
}

// Adds ways to read the window by screen position. They all look at the first frame in console_,
// so a test that calls critical_error more than once has to replace the console between calls or
// index the frames itself.
class CriticalErrorTest : public testing::RuntimeTest {
 protected:
  // One test loads other texts and answer letters into the options; without this reset they would
  // carry over to tests run later in the same process.
  void TearDown() override {
    options::reset();
    RuntimeTest::TearDown();
  }
  // The picture shown while the window waited for its answer.
  const host::CellGrid& shown() {
    // front() needs a recorded frame, so this is only for use after a window has been shown.
    EXPECT_FALSE(console_.frames().empty());
    return console_.frames().front();
  }
  std::string text(int row, int col, int count) { return frame_text(shown(), row, col, count); }
  // The interior of a window row, columns 13 to 64.
  std::string interior(int row) { return text(row, 13, 52); }
  // col is a screen column: column 14 is index 1 of the 52-character line. From there 51
  // characters fit; a longer text would make the line grow past 52, and it could match no row.
  std::string padded(int col, const std::string& s) {
    std::string line(52, ' ');
    line.replace(static_cast<std::size_t>(col - 13), s.size(), s);
    return line;
  }
};

TEST_F(CriticalErrorTest, PrinterOffLineShowsEveryAnswerWithItsLetterHighlighted) {
  keys_.add({'r'});
  EXPECT_EQ(critical_error(printer(2)), kCriticalRetry);

  EXPECT_EQ(text(7, 12, 54), "\xC9" + std::string(52, '\xCD') + "\xBB");
  EXPECT_EQ(text(15, 12, 54), "\xC8" + std::string(52, '\xCD') + "\xBC");
  EXPECT_EQ(interior(8), std::string(52, ' '));
  EXPECT_EQ(interior(9), padded(14, "Error on PRN     "));
  EXPECT_EQ(interior(10), padded(14, "Printer off-line"));
  std::string action = padded(14, "Action:");
  action.replace(30 - 13, 33, "(R)etry  - After correcting error");
  EXPECT_EQ(interior(11), action);
  EXPECT_EQ(interior(12), padded(30, "(A)bort  - End this program!"));
  EXPECT_EQ(interior(13), padded(30, "(F)ail   - Return error to program"));
  EXPECT_EQ(interior(14), padded(30, "(I)gnore - Error is not important"));

  // The answers start at column 30 with a bracket, so the letter is in column 31. Checking both
  // neighbours proves that the highlight covers the letter alone.
  for (int row = 11; row <= 14; ++row) {
    EXPECT_EQ(testing::frame_attr(shown(), row, 31), window::kHighlightAttribute) << row;
    EXPECT_EQ(testing::frame_attr(shown(), row, 30), window::kErrorAttribute) << row;
    EXPECT_EQ(testing::frame_attr(shown(), row, 32), window::kErrorAttribute) << row;
  }
  // The shadow: one row below and one column to the right, characters kept.
  EXPECT_EQ(testing::frame_attr(shown(), 16, 13), window::kShadowAttribute);
  EXPECT_EQ(testing::frame_attr(shown(), 16, 66), window::kShadowAttribute);
  EXPECT_EQ(testing::frame_attr(shown(), 8, 66), window::kShadowAttribute);
  // These two cells lie just outside the shadow, left of its bottom row and above its right
  // column, and must keep the plain attribute.
  EXPECT_EQ(testing::frame_attr(shown(), 16, 12), 0x07);
  EXPECT_EQ(testing::frame_attr(shown(), 7, 66), 0x07);

  // "Action:" fills columns 14 to 20, so the visible cursor waits directly after the colon.
  const host::CursorState cursor = console_.cursors().front();
  EXPECT_EQ(cursor.row, 11);
  EXPECT_EQ(cursor.col, 21);
  EXPECT_NE(cursor.shape, host::CursorShape::kHidden);
}

struct AnswerCase {
  int key;
  int answer;
};

// One key is queued per call, so a letter that was not accepted would leave the window without its
// answer. The window must also report itself gone after each return.
TEST_F(CriticalErrorTest, ACharacterDeviceAcceptsRetryIgnoreAndFailInEitherCase) {
  const AnswerCase cases[] = {{'r', kCriticalRetry},  {'R', kCriticalRetry}, {'i', kCriticalIgnore},
                              {'I', kCriticalIgnore}, {'f', kCriticalFail},  {'F', kCriticalFail}};
  for (const AnswerCase& c : cases) {
    keys_.add({c.key});
    EXPECT_EQ(critical_error(printer(2)), c.answer) << static_cast<char>(c.key);
    EXPECT_FALSE(critical_error_showing());
  }
}

// The exit code is 0 even though error_code() holds the abort code. Clearing the error code before
// each pass makes the second one prove that 'A' sets it as well, instead of finding what 'a' left.
TEST_F(CriticalErrorTest, AbortEndsTheProgramWithCode71AndExitCodeZero) {
  for (const int letter : {'a', 'A'}) {
    set_error_code(0);
    keys_.add({letter});
    EXPECT_EQ(exit_code_of([] { critical_error(printer(9)); }), 0);
    EXPECT_EQ(error_code(), kCriticalErrorAbort);
    EXPECT_EQ(error_text(), "CRITICAL ERROR ABORT");
  }
}

// Five of the six keys are no answer and ring once apiece; 'f' then ends the wait.
TEST_F(CriticalErrorTest, OtherKeysSoundTheBell) {
  keys_.add({'x', key::kEnter, key::kEsc, key::f(1), '1', 'f'});
  EXPECT_EQ(critical_error(printer(2)), kCriticalFail);
  EXPECT_EQ(console_.bells(), 5);
}

TEST_F(CriticalErrorTest, ADiskErrorAcceptsOnlyAbortAndRetry) {
  keys_.add({'i', 'f', 'x', 'r'});
  EXPECT_EQ(critical_error(disk('C', true, 0)), kCriticalRetry);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(console_.bells(), 1) << "I and F are ignored without a sound, x rings";

  EXPECT_EQ(interior(9), padded(14, "Error on disk C: during write"));
  EXPECT_EQ(interior(10), padded(14, "Write to write protected disk"));
  EXPECT_EQ(interior(12), padded(30, "(A)bort  - End this program!"));
  // The rows that offer Fail and Ignore for a printer are blank, in step with the letters a disk
  // error accepts.
  EXPECT_EQ(interior(13), std::string(52, ' '));
  EXPECT_EQ(interior(14), std::string(52, ' '));
}

// A failure and the texts it must put on rows 9 and 10.
struct DescriptionCase {
  CriticalError failure;
  std::string line9;
  std::string line10;
};

// The same type reads differently by device: 2 is "Device not ready" on a disk or AUX but "Printer
// off-line" on PRN, and 12 is "General failure" except on PRN. AUX is made from printer() and
// differs in name only, so the name itself decides the wording.
TEST_F(CriticalErrorTest, DescriptionByDeviceAndErrorType) {
  CriticalError aux = printer(12);
  aux.device_name = "AUX     ";
  CriticalError aux_not_ready = aux;
  aux_not_ready.type = 2;
  const DescriptionCase cases[] = {
      {disk('A', false, 2), "Error on disk A: during read", "Device not ready"},
      {disk('B', false, 4), "Error on disk B: during read", "CRC data error"},
      {disk('C', true, 8), "Error on disk C: during write", "Sector not found"},
      {disk('C', true, 12), "Error on disk C: during write", "General failure"},
      {disk('D', true, 1), "Error on disk D: during write", "General failure"},
      {printer(0), "Error on PRN     ", "Write to write protected disk"},
      {printer(9), "Error on PRN     ", "Printer out of paper"},
      {printer(12), "Error on PRN     ", "Printer off-line"},
      {aux, "Error on AUX     ", "General failure"},
      {aux_not_ready, "Error on AUX     ", "Device not ready"},
  };
  for (const DescriptionCase& c : cases) {
    // interior() reads the first frame, so old frames must go or each case would be checked
    // against the first one's window. Assigning into the same object keeps its address.
    console_ = testing::RecordingConsole();
    keys_.add({'r'});
    critical_error(c.failure);
    EXPECT_EQ(interior(9), padded(14, c.line9));
    EXPECT_EQ(interior(10), padded(14, c.line10));
  }
}

// The text starts on row 8 and names no device. Rows 10 and 13, filled for a printer, are blank,
// yet the window still waits: f and i do not end it, and a aborts.
TEST_F(CriticalErrorTest, AllocationTableFailureShowsItsTwoLinesOnly) {
  CriticalError fat;
  fat.device = CriticalError::Device::kFat;
  fat.type = 4;
  keys_.add({'f', 'i', 'a'});
  EXPECT_EQ(exit_code_of([&] { critical_error(fat); }), 0);
  EXPECT_EQ(interior(8), padded(14, "File allocation table"));
  EXPECT_EQ(interior(9), padded(14, "Memory image corrupt"));
  EXPECT_EQ(interior(10), std::string(52, ' '));
  EXPECT_EQ(interior(13), std::string(52, ' '));
}

// A line holds 51 characters, columns 14 to 64. "Error on ", the eight-character name and a blank
// use 18, leaving 33 for the reason, so 40 w's split into 33 and 7. The long path is cut to 51 as
// well: 3 dots, 36 x's and the 12 characters of "/PRINTER.TXT".
TEST_F(CriticalErrorTest, ThePrintersTargetHasALineOfItsOwnAndTheReasonFollowsTheDevice) {
  const struct {
    std::string target;
    std::string reason;
    std::string row8;
    std::vector<std::string> reason_rows;  // row 9 on
  } cases[] = {
      {"|lp -d hall", "exit status 1", "|lp -d hall", {"Error on PRN      exit status 1"}},
      {"", "", "", {"Error on PRN     "}},
      // A long path keeps its end, where the file's name is; a long reason is shown whole,
      // wrapped at its blanks, and the window grows down by its lines.
      {"/home/club/" + std::string(60, 'x') + "/PRINTER.TXT",
       "lp: The printer or class does not exist.",
       "..." + std::string(36, 'x') + "/PRINTER.TXT",
       {"Error on PRN      lp: The printer or class does not", "exist."}},
      {"print queue hall",
       "queue hall refused the job: Destination \"hall\" is not accepting jobs.",
       "print queue hall",
       {"Error on PRN      queue hall refused the job:",
        "Destination \"hall\" is not accepting jobs."}},
      // A word wider than a line is cut where the line ends.
      {"",
       std::string(40, 'w'),
       "",
       {"Error on PRN      " + std::string(33, 'w'), std::string(7, 'w')}},
  };
  for (const auto& c : cases) {
    // Frames pile up over the cases here, so the count before the call is the index of this case's
    // first frame. The assertion after the call guards that index.
    const std::size_t before = console_.frames().size();
    CriticalError e = printer(2);
    e.target = c.target;
    e.reason = c.reason;
    keys_.add({'i'});
    EXPECT_EQ(critical_error(e), kCriticalIgnore);
    ASSERT_GT(console_.frames().size(), before);
    const auto row = [&](int r) { return frame_text(console_.frames()[before], r, 13, 52); };
    EXPECT_EQ(row(8), padded(14, c.row8)) << c.target;
    // Reason lines beyond the first push the rest of the window down by as many rows. An empty
    // reason still has its one device line, so extra is then 0 and the usual rows apply.
    const int extra = static_cast<int>(c.reason_rows.size()) - 1;
    for (int i = 0; i <= extra; ++i)
      EXPECT_EQ(row(9 + i), padded(14, c.reason_rows[static_cast<std::size_t>(i)])) << c.reason;
    EXPECT_EQ(row(10 + extra), padded(14, "Printer off-line"));
    // The answers below, the frame's bottom border after them.
    EXPECT_EQ(frame_text(console_.frames()[before], 14 + extra, 30, 8), "(I)gnore") << c.reason;
    EXPECT_EQ(frame_text(console_.frames()[before], 15 + extra, 12, 1), "\xC8") << c.reason;
  }
}

// A reason longer than the screen has room for ends in "..." on the window's last reason
// line, and the window still ends above the screen's last row.
TEST_F(CriticalErrorTest, AReasonTooLongForTheScreenEndsInDots) {
  CriticalError e = printer(2);
  std::string reason;
  // The 80 words come to 550 characters, while nine lines hold at most 33 + 8 * 51 = 441, so the
  // reason has to be cut.
  for (int i = 0; i < 80; ++i) reason += "word" + std::to_string(i) + " ";
  e.reason = reason;
  keys_.add({'i'});
  EXPECT_EQ(critical_error(e), kCriticalIgnore);
  const auto& frame = console_.frames().back();
  // Nine reason lines (rows 9 to 17), the answers on rows 19 to 22, the border on row 23.
  const std::string last = frame_text(frame, 17, 14, 51);
  // Wrapping at blanks can leave the last line short, so the dots are looked for at its last three
  // non-blank characters, not at a fixed column.
  EXPECT_EQ(last.substr(last.find_last_not_of(' ') - 2, 3), "...");
  EXPECT_EQ(frame_text(frame, 23, 12, 1), "\xC8");
}

TEST_F(CriticalErrorTest, ScreenCursorAndLastKeyAreRestored) {
  // Row 11 lies under the window, so filling it with coloured text gives the window something to
  // cover and put back. The cursor, its shape and the last key get unusual values for the same
  // reason.
  video::write_text(11, 1, std::string(80, '#'), 0x1E);
  video::set_cursor(3, 4);
  video::set_cursor_shape(video::CursorShape::kHidden);
  keyboard::set_last_key(key::kPgDn);
  // A copy taken before the call. The 'i' that answers the window must not replace PgDn as the
  // last key either.
  const host::CellGrid before = video::cells();
  keys_.add({'i'});
  critical_error(printer(2));
  EXPECT_EQ(video::cells(), before);
  EXPECT_EQ(video::cursor_row(), 3);
  EXPECT_EQ(video::cursor_col(), 4);
  EXPECT_EQ(video::cursor_shape(), video::CursorShape::kHidden);
  EXPECT_EQ(keyboard::last_key(), key::kPgDn);
}

// The break arrives before the answer, yet the window goes on to accept 'r'. The break stays
// pending and break checking is on afterwards, so it is delayed, not lost.
TEST_F(CriticalErrorTest, CtrlBreakIsNotActedOnWhileTheWindowIsUp) {
  keys_.add({KeyScript::kBreak, 'r'});
  EXPECT_EQ(critical_error(printer(2)), kCriticalRetry);
  EXPECT_TRUE(host::break_pending()) << "left for the next break check";
  EXPECT_TRUE(break_check_on());
}

TEST_F(CriticalErrorTest, TextsAndLettersComeFromTheOptionsBlock) {
  // Editing a copy of the current block keeps the texts that are not replaced below.
  options::Block block = options::block();
  // Zeroing the whole field first keeps the tail of a longer old text from showing behind a
  // shorter new one. s must fit in size, or it would run into the next field.
  const auto put = [&](std::size_t offset, std::size_t size, const std::string& s) {
    std::fill(block.begin() + offset, block.begin() + offset + size, 0);
    std::copy(s.begin(), s.end(), block.begin() + offset);
  };
  put(631, 41, "Fehler bei ");
  // The fields adjoin: 631 + 41 = 672, where the 50-byte descriptions begin, and this is the
  // second of them. The 36-byte answer lines start at 1122; four of them end at 1266, where the
  // answer letters stand.
  put(672 + 50, 50, "Drucker aus");
  put(1122 + 2 * 36, 36, "(W)ieder - Nach der Korrektur");
  put(1266, 4, "BWIF");  // abort, retry, ignore, fail
  const std::string path = (folder_ / "OPTIONS.CTL").string();
  {
    // The inner block closes the stream before load_from opens the file; otherwise buffered bytes
    // might not be on disk yet.
    std::ofstream out(path, std::ios::binary);
    const unsigned char header[4] = {0x86, 0xA7, 0x00, 0x00};
    out.write(reinterpret_cast<const char*>(header), 4);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
  }
  ASSERT_TRUE(options::load_from(path));

  // With W as the retry letter, r only rings the bell and lower-case w is accepted, so the new
  // letters also work in either case.
  keys_.add({'r', 'w'});
  EXPECT_EQ(critical_error(printer(2)), kCriticalRetry);
  EXPECT_EQ(console_.bells(), 1) << "R is no answer letter any more";
  EXPECT_EQ(interior(9), padded(14, "Fehler bei PRN     "));
  EXPECT_EQ(interior(10), padded(14, "Drucker aus"));
  EXPECT_EQ(text(11, 30, 29), "(W)ieder - Nach der Korrektur");
}

}  // namespace
}  // namespace guild
