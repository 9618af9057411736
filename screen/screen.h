// Screen structures: a procedure's screen as a constant table of typed elements, the stack of
// open screens, the saved areas beneath windows, the field-range operations and the
// statement-level drawing (show, blank, scroll, cursor, colour).
//
// A screen is data. Each procedure defines, in its own file, one `Screen` header and an array
// of `Element`s (one aggregate per element kind, in paint and field order); the run-time
// interprets them. References that the stored form gives as symbol numbers are pointers here:
// to the variable (`Var`), the picture or the constant they name; nullptr stands for "none".
// The work bytes (effective colour and selection colour) live in the open-screen record, so
// the tables stay constant.
//
// Coordinates: element rows and columns are relative to the window (1, 1 = its top-left
// cell). The statement-level operations below (show, blank, scroll, set_cursor, field_row,
// field_col) use the same window-relative coordinates of the current screen; without an open
// screen they are screen coordinates. The current area is kept in screen coordinates.
//
// Menus and point bars are run by their own modules (screen/menu.h, screen/point_bar.h),
// which the accept loop (screen/entry.h) calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/host/console.h"
#include "runtime/values.h"
#include "screen/menu_neighbours.h"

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

// --- Open screens ------------------------------------------------------------------------

// The cells, cursor and mapping state beneath a window (or a bar or prompt).
struct SavedArea {
  bool mono = false;  // the mapping was in force when saved
  int top = 1, left = 1, width = 0, height = 0;
  host::CursorState cursor;
  std::vector<host::Cell> cells;  // width x height, row by row
};
// Saves rows x cols cells from (top, left) in screen coordinates, limited to the screen.
SavedArea save_area(int top, int left, int height, int width);
void restore_area(const SavedArea& saved);

// Per element of the open screen: the work bytes and the repeat it lies in.
struct ElementState {
  std::uint8_t colour = 0;         // effective colour
  std::uint8_t select_colour = 0;  // effective selection colour (fields and menu items)
  int repeat = -1;                 // element index of the enclosing repeat, -1 none
};

// One item of a menu's item list (neighbours are item indices 0..n-1, -1 none). Rows and
// columns are screen coordinates of occurrence 1.
struct FieldRecord {
  int element = -1;  // index into the screen's elements
  bool enabled = true;
  bool visited = false;
  // The value last shown or accepted, as the text shown in the field; one per occurrence
  // when the field lies in a repeat; empty until the field is first shown or accepted. A
  // menu keeps the text of its highlighted item here when it completes.
  std::vector<std::optional<std::string>> saved;
  std::vector<ItemRecord> items;  // a menu's items
};

struct OpenScreen {
  const Screen* screen = nullptr;
  int current = 1;   // the field where the next accept starts
  int returned = 0;  // the number current_field() gives
  std::vector<FieldRecord> fields;
  std::vector<ElementState> state;  // one per element
  bool repeat_advance = false;
  bool complete_all = false;
  std::uint8_t colour = 0x07;            // effective screen colour
  std::uint8_t border = 0;               // border colour to restore when this screen closes
  std::uint8_t previous_default = 0x07;  // the default colour before it opened
  std::optional<SavedArea> saved;        // none for a full screen
  int top = 1, left = 1;                 // origin on the real screen
  int rows = 25, cols = 80;
  const Var* help = nullptr;        // the screen's help topic
  const Var* field_help = nullptr;  // the current field's help topic

  const Element& element(int index) const { return screen->elements[index]; }
  FieldRecord* field(int number);  // 1-based, nullptr outside 1..n
};

// Opens and paints a screen, pushing it on the stack.
void open_screen(const Screen& screen);
// Pops the current screen, restoring what lay beneath.
void close_screen();
// Number of open screens, and closing down to a depth (procedure returns use these).
int screen_depth();
void close_screens_to(int depth);
// The current (top) screen, nullptr when none is open.
OpenScreen* current_screen();

// --- Geometry ----------------------------------------------------------------------------

struct Area {
  int row = 1, col = 1, height = 1, width = 1;  // screen coordinates
};
Area current_area();
void set_current_area(int row, int col, int height, int width);

// Occurrence count and the occurrence named by the repeat's index variable (1 when outside a
// repeat, or the index is 0 or beyond the count).
int occurrences(const OpenScreen& open, int element);
int occurrence_of(const OpenScreen& open, int element);
// Screen coordinates of an element at an occurrence (1-based).
struct Position {
  int row = 1, col = 1;
};
Position position_of(const OpenScreen& open, int element, int occurrence);
// Display width of a field, screen string or value (for an entry field with a text picture
// at most the variable's length; a field without a picture has width 0).
int width_of(const OpenScreen& open, int element);

// --- Fields --------------------------------------------------------------------------------

// n > 0 absolute; n < -1 relative to the field the last accept returned (n + 16384 + that
// number); 0 that field; -1 no field (complete-all, last key 0).
void select_field(int n);
int current_field();
// Field-range operations. Omitted: first = 1, last = first; both omitted: every field.
void display_fields();
void display_fields(int first);
void display_fields(int first, int last);
void update_fields();
void update_fields(int first);
void update_fields(int first, int last);
void update_from_saved();
void update_from_saved(int first);
void update_from_saved(int first, int last);

// Window-relative position and size of a field; field 0 (or without an open screen): the
// screen's own.
int field_row(int field);
int field_col(int field);
int field_rows(int field = 0);
int field_cols(int field = 0);

// Screen strings, formatted screen values and menu items read and written through the
// screen (at the occurrence named by their repeat's index). `element` points into the
// elements of an open screen.
Value screen_value(const Element* element);
void set_screen_value(const Element* element, const Value& value);

// Shows a field's variable in its area and refreshes its saved copy (one field of the
// current screen, at the current occurrence).
void show_field(OpenScreen& open, int number);
// Stores a field's text (as shown) into its variable through the picture; a text that reads
// as the variable already shows leaves the variable as it is.
void store_field_text(const OpenScreen& open, int number, std::string_view text);
// Stores a value already read from what was typed (a date typed with more year digits than
// its picture shows).
void store_field_value(const OpenScreen& open, int number, std::string_view value_text);
// The text a field's variable shows through its picture (the width of the field).
std::string field_text(const OpenScreen& open, int number);

// --- Statement-level drawing -------------------------------------------------------------
// Row or column 0 = omitted (the current area's).

// Shows a value (formatted by `picture` when given; a text as it is) keeping the colours on
// the screen unless a colour override is in force.
void show(const Value& value, int row = 0, int col = 0, const Picture* picture = nullptr);
// Blanks rows x cols; omitted rows/cols: the rest of the screen; all omitted: the whole screen.
void blank(int row = 0, int col = 0, int rows = 0, int cols = 0);
// Scrolls the characters of the area by `count` lines (negative: down; 0 or outside
// -25..25: one line up).
void scroll(int row, int col, int rows, int cols, int count);
// Places the normal cursor; with both omitted (0, 0) hides it.
void set_cursor(int row = 0, int col = 0);
// The colour override: foreground (bit 4 = blink), background, border (-1: none).
void set_colour(int foreground, int background, int border = -1);
void reset_colour();  // both overrides end
std::optional<std::uint8_t> colour_override();
std::uint8_t default_colour();

// Resets the whole screen state (stack, current area, overrides): for tests and start-up.
void reset_screens();

// Colour rules shared with the menu and table modules.
std::uint8_t reverse_colour(std::uint8_t attribute);  // fg bits 0-2 <-> bg bits 4-6
// Paints `width` cells at (row, col) in `attribute`, characters kept.
void colour_cells(int row, int col, int width, std::uint8_t attribute);
// True when the cells are all blanks.
bool area_blank(int row, int col, int width, int height = 1);

}  // namespace guild::screen
