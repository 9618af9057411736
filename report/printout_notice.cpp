#include "report/printout_notice.h"

#include "runtime/video.h"

namespace guild::report {
namespace {

// A framed box of three text lines in the middle of the screen, black on white.
constexpr int kTop = 10;
constexpr int kLeft = 14;
constexpr int kHeight = 5;
constexpr int kWidth = 52;
constexpr std::uint8_t kAttribute = 0x70;
constexpr std::size_t kTextWidth = kWidth - 4;

// A long command keeps its start, where the program's name is.
std::string fitted(const std::string& text) {
  if (text.size() <= kTextWidth) return text;
  return text.substr(0, kTextWidth - 3) + "...";
}

}  // namespace

void PrintoutNotice::show(const std::string& target) {
  if (saved_) return;
  saved_.emplace();
  window::draw_frame(kTop, kLeft, kHeight, kWidth, kAttribute, " Printing ");
  video::write_text(kTop + 1, kLeft + 2, "The printer is still taking the printout:", kAttribute);
  video::write_text(kTop + 2, kLeft + 2, fitted(target), kAttribute);
  video::write_text(kTop + 3, kLeft + 2, "Esc or Ctrl-Esc stops it.", kAttribute);
  video::set_cursor_shape(video::CursorShape::kHidden);
  video::flush();
}

void PrintoutNotice::hide() {
  if (!saved_) return;
  saved_->restore();
  saved_.reset();
  video::flush();
}

}  // namespace guild::report
