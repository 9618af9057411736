// The 80 x 25 video memory, its attribute rules and the cursor. Writes land in the cell array
// only; flush() hands the whole picture to the attached host Display.
#include "runtime/video.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace guild::video {
namespace {

// Keeps one shared screen image, with its cursor, focus and colour tables, that callers change
// piece by piece and then show with flush. Character and attribute writes all go through
// write_cells, which clips at the right edge and maps attributes for monochrome; restore_cells
// bypasses this and replaces the image as it stands. Positions are 1-based. The state starts out
// blank and usable, and init_video returns it to that condition while keeping the attached
// display.
constexpr Cell kBlank{' ', 0x07};

host::Display* g_display = nullptr;
host::CellGrid g_cells = [] {
  host::CellGrid grid;
  grid.fill(kBlank);
  return grid;
}();
host::CursorState g_cursor;
constexpr host::Focus kWholeScreen{{1, 1, host::kRows, host::kCols},
                                   {1, 1, host::kRows, host::kCols}};
host::Focus g_focus = kWholeScreen;
bool g_mono = false;
std::array<std::uint8_t, 32> g_translation = [] {
  std::array<std::uint8_t, 32> table{};
  for (int i = 0; i < 32; ++i) table[i] = static_cast<std::uint8_t>(i);
  return table;
}();

bool in_screen(int row, int col) {
  return row >= 1 && row <= host::kRows && col >= 1 && col <= host::kCols;
}

// Does no range check itself, so callers test in_screen first or clip their columns.
Cell& at(int row, int col) {
  return g_cells[(row - 1) * host::kCols + (col - 1)];
}

// Number of source items when count is 0: up to the first zero character.
int source_length(const std::uint8_t* source, bool pairs) {
  if (source == nullptr) return 0;
  if (!pairs) return static_cast<int>(std::strlen(reinterpret_cast<const char*>(source)));
  // Only the character bytes are tested, so a zero attribute does not end the source.
  int n = 0;
  while (source[2 * n] != 0) ++n;
  return n;
}

}  // namespace

void attach(host::Display* display) {
  g_display = display;
  g_mono = display != nullptr && display->monochrome();
}

host::Display* display() {
  return g_display;
}

void init_video() {
  g_cells.fill(kBlank);
  g_cursor = host::CursorState{};
  g_focus = kWholeScreen;
  for (int i = 0; i < 32; ++i) g_translation[i] = static_cast<std::uint8_t>(i);
  // Asks the display again, which discards an earlier set_mono_attributes choice.
  g_mono = g_display != nullptr && g_display->monochrome();
}

// In monochrome, colours collapse to normal (07h), reverse (70h) or hidden (00h), while the bright
// and blink bits are put back at the end. For example, 1Fh becomes 0Fh, 30h becomes 70h and 11h
// becomes 00h. Colour 01h passes through unchanged.
std::uint8_t map_attribute(std::uint8_t attribute) {
  if (!g_mono) return attribute;
  std::uint8_t b = attribute & 0x77;
  if (b != 0x01) {
    const int fg = b & 0x07;
    const int bg = (b >> 4) & 0x07;
    if (attribute & 0x08) {
      b = bg == 7 ? 0x70 : 0x07;
    } else if (fg == bg) {
      b = 0x00;
    } else if (bg < 7 && fg != 0) {
      b = 0x07;
    } else {
      b = 0x70;
    }
  }
  return static_cast<std::uint8_t>(b | (attribute & 0x88));
}

void set_mono_attributes(bool on) {
  g_mono = on;
}
bool mono_attributes() {
  return g_mono;
}

void write_cells(int row, int col, int count, std::uint8_t attribute, unsigned mode,
                 const std::uint8_t* source) {
  if (source == nullptr || !in_screen(row, col) || count < 0) return;
  const bool pairs = (mode & kPairs) != 0;
  if (count == 0) count = source_length(source, pairs);
  // Clears the background bits but keeps blink and foreground. Attributes that come in pairs from
  // the source are not affected.
  if (mode & kNoBackground) attribute &= 0x8F;
  const int last = std::min(host::kCols, col + count - 1);
  // The character a zero byte repeats under kZeroRepeat; none before the first character.
  int previous = -1;
  for (int c = col, i = 0; c <= last; ++c, ++i) {
    Cell& cell = at(row, c);
    std::uint8_t ch = pairs ? source[2 * i] : source[i];
    std::uint8_t attr = pairs ? source[2 * i + 1] : (mode & kUseAttribute) ? attribute : cell.attr;
    if (ch == 0) {
      // Leaves the cell's attribute alone as well as its character; the other zero rules still
      // write the attribute.
      if (mode & kZeroTransparent) continue;
      if (mode & kZeroBlank) {
        ch = ' ';
      } else if ((mode & kZeroRepeat) && previous >= 0) {
        ch = static_cast<std::uint8_t>(previous);
      } else {
        ch = cell.ch;
      }
    } else {
      // Only non-zero characters are remembered, so "A" followed by two zero bytes writes "AAA"
      // under kZeroRepeat.
      previous = ch;
    }
    cell.ch = ch;
    cell.attr = map_attribute(attr);
  }
}

void write_text(int row, int col, std::string_view text, std::uint8_t attribute) {
  // A count of 0 would make write_cells search for a terminating zero, which a string_view need
  // not have.
  if (text.empty()) return;
  write_cells(row, col, static_cast<int>(text.size()), attribute, kUseAttribute,
              reinterpret_cast<const std::uint8_t*>(text.data()));
}

void read_chars(int row, int col, int count, std::uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = in_screen(row, col + i) ? at(row, col + i).ch : ' ';
}

void read_cells(int row, int col, int count, std::uint8_t* out_pairs) {
  for (int i = 0; i < count; ++i) {
    // Positions off the screen read as blanks, so the caller always gets count pairs.
    const Cell c = in_screen(row, col + i) ? at(row, col + i) : kBlank;
    out_pairs[2 * i] = c.ch;
    out_pairs[2 * i + 1] = c.attr;
  }
}

std::uint8_t read_attribute(int row, int col) {
  return in_screen(row, col) ? at(row, col).attr : kBlank.attr;
}

Cell cell(int row, int col) {
  return in_screen(row, col) ? at(row, col) : kBlank;
}

// This is the live array, not a snapshot: a caller that wants to restore it later must copy it
// before writing again.
const host::CellGrid& cells() {
  return g_cells;
}
void restore_cells(const host::CellGrid& saved) {
  g_cells = saved;
}

void set_cursor(int row, int col) {
  g_cursor.row = row;
  g_cursor.col = col;
}
int cursor_row() {
  return g_cursor.row;
}
int cursor_col() {
  return g_cursor.col;
}
void set_cursor_shape(CursorShape shape) {
  g_cursor.shape = shape;
}
CursorShape cursor_shape() {
  return g_cursor.shape;
}

void set_translation(int index, std::uint8_t value) {
  if (index >= 0 && index < 32) g_translation[index] = value;
}
std::uint8_t translation(int index) {
  return index >= 0 && index < 32 ? g_translation[index] : 0;
}

std::uint8_t translate(std::uint8_t attribute) {
  const int fg = attribute & 0x0F;
  const int blink = (attribute >> 7) & 1;
  const int bg = (attribute >> 4) & 0x07;
  // The blink bit selects the upper 16 entries, and bit 10h of the entry found becomes the blink
  // bit of the result. With the initial table, 9Eh looks up entry 30 (1Eh) and entry 1, which
  // rebuild 9Eh.
  const std::uint8_t front = g_translation[fg + 16 * blink];
  const std::uint8_t back = g_translation[bg] & 0x07;
  return static_cast<std::uint8_t>((front & 0x0F) | ((front & 0x10) << 3) | (back << 4));
}

void set_focus(const host::Focus& focus) {
  g_focus = focus;
}
const host::Focus& focus() {
  return g_focus;
}

void flush() {
  if (g_display == nullptr) return;
  g_display->set_focus(g_focus);
  g_display->present(g_cells, g_cursor);
}

}  // namespace guild::video
