/*
 * Shows the critical-error window over the current screen and turns the operator's key into retry,
 * ignore, fail or the end of the program. critical_error saves the screen and the last key, has
 * draw build the window from the failure's device and type, then reads keys until one is an answer
 * allowed for that device. Screen and key are put back before the answer is acted on, so the
 * interrupted code finds both as they were. The wording and the answer letters come from the
 * options block, and answers are told apart by position in it.
 */
#include "runtime/critical_error.h"

#include <cctype>
#include <string_view>

#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/options.h"
#include "runtime/program_stop.h"
#include "runtime/window.h"

namespace guild {
namespace {

// The frame covers rows 7 to 15, columns 12 to 65; its shadow takes one more row and column.
constexpr int kTop = 7;
constexpr int kLeft = 12;
constexpr int kHeight = 9;
constexpr int kWidth = 54;
constexpr int kTextCol = 14;
constexpr int kAnswerCol = 30;
// The action text, the cursor and the Retry line share this row.
constexpr int kCursorRow = 11;
constexpr int kCursorCol = 21;
// The widest text inside the frame, from kTextCol.
constexpr std::size_t kTextWidth = kLeft + kWidth - 1 - kTextCol;

// Indices into the options block's texts.
enum Description : int {
  kGeneralFailure = 0,
  kPrinterOffLine = 1,
  kFatText = 2,
  kMemoryImage = 3,
  kWriteProtected = 4,
  kNotReady = 5,
  kCrcError = 6,
  kSectorNotFound = 7,
  kOutOfPaper = 8,
};
// The answer texts and the answer letters are stored in different orders: index 1 is Ignore among
// the lines but Retry among the letters, so the two enums must not be mixed.
enum AnswerLine : int { kAbortLine = 0, kIgnoreLine = 1, kRetryLine = 2, kFailLine = 3 };
// Positions of the letters in "ARIF".
enum Letter : int { kAbortLetter = 0, kRetryLetter = 1, kIgnoreLetter = 2, kFailLetter = 3 };

// True from just before the window is drawn until critical_error returns.
bool g_showing = false;

struct ShowingMark {
  ShowingMark() { g_showing = true; }
  ~ShowingMark() { g_showing = false; }
};

// Type 2 and the types not listed read as off-line for a printer; for other devices they are not
// ready and general failure.
int description_of(int type, bool printer) {
  switch (type) {
    case 0:
      return kWriteProtected;
    case 2:
      return printer ? kPrinterOffLine : kNotReady;
    case 4:
      return kCrcError;
    case 8:
      return kSectorNotFound;
    case 9:
      return kOutOfPaper;
    default:
      return printer ? kPrinterOffLine : kGeneralFailure;
  }
}

// An answer line with its second character, the answer letter, highlighted.
void write_answer(int row, std::string_view line) {
  video::write_text(row, kAnswerCol, line, window::kErrorAttribute);
  if (line.size() >= 2) {
    video::write_text(row, kAnswerCol + 1, line.substr(1, 1), window::kHighlightAttribute);
  }
}

// A text cut to `width`: a long path or command keeps its end, where its name is.
std::string fitted(const std::string& text, std::size_t width, bool keep_end) {
  if (text.size() <= width) return text;
  // Too narrow for dots and text, so the text is simply cut. Otherwise 3 columns go to the dots:
  // 60 characters in a width of 51 keep 48.
  if (width <= 3) return text.substr(0, width);
  return keep_end ? "..." + text.substr(text.size() - (width - 3))
                  : text.substr(0, width - 3) + "...";
}

void draw(const CriticalError& failure) {
  window::draw_frame(kTop, kLeft, kHeight, kWidth, window::kErrorAttribute);
  // The shadow lies one row down and one column right of the frame: row 16 from column 13, and
  // column 66 from row 8.
  window::paint(kTop + kHeight, kLeft + 1, 1, kWidth, window::kShadowAttribute);
  window::paint(kTop + 1, kLeft + kWidth, kHeight, 1, window::kShadowAttribute);

  const std::uint8_t attr = window::kErrorAttribute;
  bool printer = false;
  switch (failure.device) {
    case CriticalError::Device::kDisk: {
      std::string line(options::error_on_disk_text());
      line += failure.drive;
      line += ':';
      line += options::during_text();
      line += failure.writing ? options::write_text() : options::read_text();
      video::write_text(9, kTextCol, line, attr);
      break;
    }
    case CriticalError::Device::kCharacter: {
      const std::string name = failure.device_name.substr(0, 8);
      // Tests the start only, since the name may be padded with blanks. The result also selects
      // the description on row 10.
      printer = name.rfind("PRN", 0) == 0;
      std::string line = std::string(options::error_on_text()) + name;
      // The size test keeps the subtraction below from wrapping around. A line of 20 characters
      // leaves 51 - 20 - 1 = 30 columns for the reason.
      if (!failure.reason.empty() && line.size() + 1 < kTextWidth)
        line += " " + fitted(failure.reason, kTextWidth - line.size() - 1, false);
      video::write_text(9, kTextCol, line, attr);
      if (!failure.target.empty())
        video::write_text(8, kTextCol, fitted(failure.target, kTextWidth, true), attr);
      break;
    }
    case CriticalError::Device::kFat:
      video::write_text(8, kTextCol, options::critical_description(kFatText), attr);
      video::write_text(9, kTextCol, options::critical_description(kMemoryImage), attr);
      break;
  }
  // The allocation-table case has already used its two rows for its whole message and takes no
  // description by type.
  if (failure.device != CriticalError::Device::kFat) {
    video::write_text(10, kTextCol,
                      options::critical_description(description_of(failure.type, printer)), attr);
  }

  video::write_text(kCursorRow, kTextCol, options::action_text(), attr);
  write_answer(11, options::critical_answer(kRetryLine));
  write_answer(12, options::critical_answer(kAbortLine));
  if (failure.device == CriticalError::Device::kCharacter) {
    write_answer(13, options::critical_answer(kFailLine));
    write_answer(14, options::critical_answer(kIgnoreLine));
  }
  video::set_cursor(kCursorRow, kCursorCol);
  video::set_cursor_shape(video::CursorShape::kUnderline);
}

}  // namespace

bool critical_error_showing() {
  return g_showing;
}

int critical_error(const CriticalError& failure) {
  // Must come before draw, or the window itself would be saved.
  const window::SavedScreen saved;
  const BreakCheckOff no_break;
  const ShowingMark mark;
  // Reading the answer changes the last key, which the interrupted code may still need.
  const int saved_key = keyboard::last_key();
  draw(failure);

  const std::string_view letters = options::answer_letters();
  // Only a character device may ignore or fail; a disk (or its allocation table) is retried
  // or the program aborted.
  const bool device = failure.device == CriticalError::Device::kCharacter;
  int chosen = -1;
  while (chosen < 0) {
    const int code = keyboard::get_key();
    // Keys that are not characters become -1 and never reach the search. Capitals are compared, so
    // r and R give the same answer.
    const int upper = key::is_character(code) ? std::toupper(code) : -1;
    std::size_t letter = std::string_view::npos;
    if (upper > 0) letter = letters.substr(0, 4).find(static_cast<char>(upper));
    if (letter == std::string_view::npos) {
      keyboard::bell();
      continue;
    }
    // An answer letter that this device does not offer is passed over without the bell; other
    // wrong keys ring it.
    if (!device && (letter == kIgnoreLetter || letter == kFailLetter)) continue;
    chosen = static_cast<int>(letter);
  }

  video::write_text(kCursorRow, kCursorCol, letters.substr(static_cast<std::size_t>(chosen), 1),
                    window::kErrorAttribute);
  // Sends the echoed letter out before the saved screen replaces it.
  video::flush();
  saved.restore();
  keyboard::set_last_key(saved_key);

  switch (chosen) {
    case kAbortLetter:
      // Set before end_program, which does not come back, so no break follows.
      set_error_code(kCriticalErrorAbort);
      end_program(0);
    case kRetryLetter:
      return kCriticalRetry;
    case kIgnoreLetter:
      return kCriticalIgnore;
    default:
      return kCriticalFail;
  }
}

}  // namespace guild
