#include "runtime/critical_error.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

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
std::string fitted(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return text.substr(0, width);
  return "..." + text.substr(text.size() - (width - 3));
}

// The words of `text` in lines: the first at most `first` wide, the others `width`; a word
// longer than a line is cut where the line ends.
std::vector<std::string> wrapped(const std::string& text, std::size_t first, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t limit = first;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    at = end;
    for (;;) {
      const std::size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (need <= limit) {
        line += (line.empty() ? "" : " ") + word;
        break;
      }
      if (line.empty()) {
        // A word wider than the line: as much of it as fits.
        line = word.substr(0, limit);
        word.erase(0, limit);
      }
      lines.push_back(line);
      line.clear();
      limit = width;
      if (word.empty()) break;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The reason lines below the device line that a window of the screen's height can show.
constexpr std::size_t kMostReasonLines = 8;

std::string device_line(const CriticalError& failure) {
  return std::string(options::error_on_text()) + failure.device_name.substr(0, 8);
}

// A character device's reason: after the device's name, and where it does not fit there
// in lines of its own below, as many as the screen has room for.
std::vector<std::string> reason_lines(const CriticalError& failure) {
  std::vector<std::string> reason;
  if (failure.device != CriticalError::Device::kCharacter || failure.reason.empty()) return reason;
  const std::size_t used = device_line(failure).size();
  if (used + 1 >= kTextWidth) return reason;
  reason = wrapped(failure.reason, kTextWidth - used - 1, kTextWidth);
  if (reason.size() > kMostReasonLines + 1) {
    reason.resize(kMostReasonLines + 1);
    std::string& last = reason.back();
    last = last.substr(0, std::min(last.size(), kTextWidth - 3)) + "...";
  }
  return reason;
}

// The rows the window grows down by for the lines of its reason.
int extra_rows(const std::vector<std::string>& reason) {
  return reason.empty() ? 0 : static_cast<int>(reason.size()) - 1;
}

void draw(const CriticalError& failure, const std::vector<std::string>& reason) {
  const int extra = extra_rows(reason);
  window::draw_frame(kTop, kLeft, kHeight + extra, kWidth, window::kErrorAttribute);
  window::paint(kTop + kHeight + extra, kLeft + 1, 1, kWidth, window::kShadowAttribute);
  window::paint(kTop + 1, kLeft + kWidth, kHeight + extra, 1, window::kShadowAttribute);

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
      printer = failure.device_name.rfind("PRN", 0) == 0;
      std::string line = device_line(failure);
      if (!reason.empty()) line += " " + reason.front();
      video::write_text(9, kTextCol, line, attr);
      for (std::size_t i = 1; i < reason.size(); ++i)
        video::write_text(9 + static_cast<int>(i), kTextCol, reason[i], attr);
      if (!failure.target.empty())
        video::write_text(8, kTextCol, fitted(failure.target, kTextWidth), attr);
      break;
    }
    case CriticalError::Device::kFat:
      video::write_text(8, kTextCol, options::critical_description(kFatText), attr);
      video::write_text(9, kTextCol, options::critical_description(kMemoryImage), attr);
      break;
  }
  if (failure.device != CriticalError::Device::kFat) {
    video::write_text(10 + extra, kTextCol,
                      options::critical_description(description_of(failure.type, printer)), attr);
  }

  video::write_text(kCursorRow + extra, kTextCol, options::action_text(), attr);
  write_answer(11 + extra, options::critical_answer(kRetryLine));
  write_answer(12 + extra, options::critical_answer(kAbortLine));
  if (failure.device == CriticalError::Device::kCharacter) {
    write_answer(13 + extra, options::critical_answer(kFailLine));
    write_answer(14 + extra, options::critical_answer(kIgnoreLine));
  }
  video::set_cursor(kCursorRow + extra, kCursorCol);
  video::set_cursor_shape(video::CursorShape::kUnderline);
}

}  // namespace

bool critical_error_showing() {
  return g_showing;
}

int critical_error(const CriticalError& failure) {
  const window::SavedScreen saved;
  const BreakCheckOff no_break;
  const ShowingMark mark;
  const int saved_key = keyboard::last_key();
  const std::vector<std::string> reason = reason_lines(failure);
  draw(failure, reason);

  const std::string_view letters = options::answer_letters();
  // Only a character device may ignore or fail; a disk (or its allocation table) is retried
  // or the program aborted.
  const bool device = failure.device == CriticalError::Device::kCharacter;
  int chosen = -1;
  while (chosen < 0) {
    const int code = keyboard::get_key();
    const int upper = key::is_character(code) ? std::toupper(code) : -1;
    std::size_t letter = std::string_view::npos;
    if (upper > 0) letter = letters.substr(0, 4).find(static_cast<char>(upper));
    if (letter == std::string_view::npos) {
      keyboard::bell();
      continue;
    }
    if (!device && (letter == kIgnoreLetter || letter == kFailLetter)) continue;
    chosen = static_cast<int>(letter);
  }

  video::write_text(kCursorRow + extra_rows(reason), kCursorCol,
                    letters.substr(static_cast<std::size_t>(chosen), 1), window::kErrorAttribute);
  video::flush();
  saved.restore();
  keyboard::set_last_key(saved_key);

  switch (chosen) {
    case kAbortLetter:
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
