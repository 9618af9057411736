/*
 * Draws a framed window centred over whatever is on the screen and holds the program until an
 * accepted key or poll code comes. The rectangle is worked out first and everything is drawn
 * relative to it; on an answer the saved screen and last key are put back.
 */
#include "app/info_window.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/video.h"
#include "runtime/window.h"

namespace guild::app {
namespace {

constexpr int kMaxWidth = 78;
constexpr int kMaxLines = 21;

}  // namespace

InfoRect info_window_rect(const InfoWindow& window) {
  std::size_t widest = window.title.size() + 2;
  for (const InfoLine& line : window.lines) widest = std::max(widest, line.text.size());
  // The 4 extra columns are the frame and one blank on each side: a widest text of 30 gives width
  // 34. Wider texts are cut to 74 when drawn.
  const int width = std::min<int>(kMaxWidth, static_cast<int>(widest) + 4);
  const int lines = std::min<int>(kMaxLines, static_cast<int>(window.lines.size()));
  const int height = lines + 4;
  return InfoRect{(host::kRows - height) / 2 + 1, (host::kCols - width) / 2 + 1, height, width};
}

int show_info_window(const InfoWindow& window) {
  const int saved_key = keyboard::last_key();
  const window::SavedScreen saved;
  const InfoRect r = info_window_rect(window);
  window::draw_frame(r.row, r.col, r.height, r.width, window.attribute, window.title);
  const std::size_t room = static_cast<std::size_t>(r.width - 4);
  int row = r.row + 2;
  for (const InfoLine& line : window.lines) {
    // With 5 lines the height is 9, so text fills row + 2 to row + 6; further lines are dropped.
    if (row > r.row + r.height - 3) break;
    const std::string text = line.text.substr(0, room);
    video::write_text(row++, r.col + 2, text,
                      line.attribute != 0 ? line.attribute : window.attribute);
  }
  video::set_cursor_shape(video::CursorShape::kHidden);
  for (;;) {
    const int code = keyboard::get_key(window.poll);
    if (window.answers.empty() ||
        std::find(window.answers.begin(), window.answers.end(), code) != window.answers.end()) {
      saved.restore();
      keyboard::set_last_key(saved_key);
      return code;
    }
    keyboard::bell();
  }
}

}  // namespace guild::app
