// The stack of open screens: opening a screen (placing, colouring and painting it), the
// record each open screen keeps, closing it again, and the areas saved beneath windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host/console.h"
#include "screen/elements.h"
#include "screen/menu_neighbours.h"

namespace guild::screen {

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

// One field of an open screen: its element, whether it may be entered, the texts it last
// showed and, for a menu, its items.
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

// Resets the whole screen state (stack, current area, overrides): for tests and start-up.
void reset_screens();

}  // namespace guild::screen
