// Screen tables: the element kinds and flags, one aggregate per kind, the screen header, and
// the accessors every kind answers (kind, flags, row, column).
//
// A screen is data. Each procedure defines, in its own file, one `Screen` header and an array
// of `Element`s (one aggregate per element kind, in paint and field order); the run-time
// interprets them. References that the stored form gives as symbol numbers are pointers here:
// to the variable (`Var`), the picture or the constant they name; nullptr stands for "none".
// Element rows and columns are relative to the window (1, 1 = its top-left cell).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "runtime/values.h"

namespace guild {
struct Picture;
}

namespace guild::screen {

// Element kinds, as stored.
enum class Kind : std::uint8_t {
  kRepeat = 0x09,
  kMenuItem = 0x0A,
  kString = 0x0B,  // constant text (with text) or screen string
  kValue = 0x0C,
  kHeader = 0x31,
  kEntry = 0x32,
  kMenu = 0x33,
  kPause = 0x34,
  kPointBar = 0x35,
  kPaint = 0x36,
  kTextField = 0x37,
  kFormattedItem = 0x38,
};

// Element flags (and, where noted, screen-header flags).
enum Flag : std::uint16_t {
  kFromBeneath = 0x0001,    // colour from the screen beneath; header: the default colour
  kBlink = 0x0002,          // attribute bit 80h
  kReverse = 0x0004,        // foreground and background change places
  kIntensity = 0x0008,      // attribute bit 08h
  kKeep = 0x0010,           // paint: keep the characters; header: do not clear
  kHasText = 0x0020,        // a constant text is present
  kSelectReverse = 0x0040,  // selection colour = reverse of the effective colour
  kCompressed = 0x0080,     // the constant text is run-length compressed (FF c n)
  kWrap = 0x0100,           // menu and point bar: movement wraps round
  kRequired = 0x0100,       // entry and text field: a blank value is refused
  kUpper = 0x0200,          // entry and text field: upper case
  kTrimLeading = 0x0400,    // entry field: leading blanks removed on completion
  kWordWrap = 0x0400,       // text field: words wrap to the next row
  kNumLock = 0x0800,        // Num Lock on while the field is edited
  kAutoComplete = 0x1000,   // typing into the last position completes the field
  kChooseAtOnce = 0x1000,   // menu: a selection by letter chooses at once
  kOverwrite = 0x2000,      // edited in overwrite mode
  kInsert = 0x4000,         // edited in insert mode
  kHeaderCopy = 0x8000,     // header: copy the current screen first
};

// --- Element kinds -----------------------------------------------------------------------
// Every kind starts with the common fields: flags, colour (attribute), row, column. An element
// inside a repeat is one of the `elements` entries that follow the Repeat element.

// Kind 0Bh with text. `text` is raw bytes (use a string_view with an explicit length or the
// ""sv literal so zero bytes are kept); with kCompressed it is in the FF c n form. A zero
// byte is transparent.
struct ConstantText {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::string_view text;
};

// Kind 0Bh without text: a string whose storage is the screen cells.
struct ScreenString {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t length = 0;
};

// Kind 0Ah: a menu item with a constant text (kHasText implied when `text` is not empty); an
// item without text is a screen string of `length` that a menu can also select.
struct MenuItem {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Var* key = nullptr;  // value = the item's selection key code; nullptr: first letter
  std::uint8_t length = 0;   // 0 with a text: the text's length
  std::string_view text;
};

// A menu item as a menu's picture lists it: where its text stands, the text, its colours.
constexpr MenuItem menu_item(std::uint8_t row, std::uint8_t col, std::string_view text,
                             std::uint8_t colour, std::uint8_t select_colour,
                             std::uint16_t flags = kHasText) {
  return MenuItem{.flags = flags,
                  .colour = colour,
                  .row = row,
                  .col = col,
                  .select_colour = select_colour,
                  .text = text};
}

// Kind 0Ch: a value shown through a picture, stored in the screen cells.
struct FormattedValue {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  const Picture* picture = nullptr;
};

// Kind 38h: a menu item formatted from its screen value through a picture.
struct FormattedItem {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Picture* picture = nullptr;
  const Var* key = nullptr;
};

// Kind 36h: a coloured area of rows x cols.
struct Paint {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t rows = 1;
  std::uint8_t cols = 1;
};

// Kind 09h: the `elements` entries that follow are repeated `rows` times down and `cols`
// times across (occurrence i at row + row_step * ((i-1) mod rows), col + col_step * ((i-1)
// div rows)). `index` names the occurrence meant by reads and writes. first_field and
// last_field are the numbers of the first and last field inside (0: computed at open).
struct Repeat {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t rows = 1;  // occurrences down
  std::uint8_t cols = 1;  // occurrences across
  std::uint8_t row_step = 1;
  std::uint8_t col_step = 0;
  const Var* index = nullptr;
  std::uint16_t first_field = 0;
  std::uint16_t last_field = 0;
  std::uint16_t elements = 0;
};

// Kind 32h: a one-line field. No picture: a stop that completes at once. A text picture runs
// the text editor, any other picture the picture editor. `back` names the field to go back
// to (its value is a field number, relative numbers as for select_field).
struct EntryField {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Picture* picture = nullptr;
  const Var* back = nullptr;
  const Var* variable = nullptr;
};

// Kind 33h: a menu; the `items` elements that follow are its items (MenuItem or
// FormattedItem). The chosen item's text goes into `variable`.
struct Menu {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Picture* picture = nullptr;
  const Var* back = nullptr;
  const Var* variable = nullptr;
  std::uint16_t items = 0;
};

// Kind 34h: shows `prompt` and waits for one key.
struct PausePrompt {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Picture* picture = nullptr;
  const Var* back = nullptr;
  std::string_view prompt;
};

// Kind 35h: the highlight bar of a scrolling table; `index` is the enclosing repeat's index
// variable.
struct PointBar {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Var* back = nullptr;
  const Var* index = nullptr;
  std::uint8_t height = 1;
  std::uint8_t width = 1;
};

// Kind 37h: a multi-line text field of rows x cols over the variable's text.
struct TextField {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0;
  std::uint8_t row = 1;
  std::uint8_t col = 1;
  std::uint8_t select_colour = 0;
  const Var* help = nullptr;
  const Picture* picture = nullptr;
  const Var* back = nullptr;
  const Var* variable = nullptr;
  std::uint8_t rows = 1;
  std::uint8_t cols = 1;
};

using Element = std::variant<ConstantText, ScreenString, MenuItem, FormattedValue, FormattedItem,
                             Paint, Repeat, EntryField, Menu, PausePrompt, PointBar, TextField>;

// The index of the one element of kind T at (row, col) of a screen's elements: a screen
// names the elements it refers to by kind and place, so an element inserted before them moves
// nothing. In a constant expression an element that is missing, or there twice, does not
// compile; at run time it throws std::logic_error.
template <class T>
constexpr int element_at(std::span<const Element> elements, int row, int col) {
  int found = -1;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const T* e = std::get_if<T>(&elements[i]);
    if (e == nullptr || e->row != row || e->col != col) continue;
    if (found >= 0) throw std::logic_error("two elements of one kind at one place");
    found = static_cast<int>(i);
  }
  if (found < 0) throw std::logic_error("no element of the kind at the place");
  return found;
}

Kind kind_of(const Element& element);
bool is_field(const Element& element);  // kinds 32h, 33h, 34h, 35h, 37h
std::uint16_t flags_of(const Element& element);
int row_of(const Element& element);
int col_of(const Element& element);

// The screen header. rows 0 = a full screen; cols 0 = 80. `top` / `left` give the window's
// position (nullptr: placed next to the current area). border 0xFF: leave the border.
struct Screen {
  std::uint16_t flags = 0;
  std::uint8_t colour = 0x07;
  std::uint8_t rows = 0;
  std::uint8_t cols = 0;
  const Var* top = nullptr;
  const Var* left = nullptr;
  const Var* help = nullptr;
  std::uint8_t border = 0xFF;
  std::span<const Element> elements;
};

}  // namespace guild::screen
