// The 80 x 25 text screen of the program: video memory, attributes, cursor.
//
// All coordinates are 1-based (rows 1..25, columns 1..80). Writes go to the in-memory cell
// array; flush() hands it to the host Display, which sends only what changed. Attributes:
// foreground bits 0-3, background bits 4-6, blink bit 7, PC colour numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/host/console.h"

namespace guild::video {

using host::Cell;
using host::CursorShape;

// write_cells mode bits.
constexpr unsigned kUseAttribute = 0x01;     // every cell gets `attribute`
constexpr unsigned kZeroTransparent = 0x10;  // a zero source byte leaves the cell untouched
constexpr unsigned kPairs = 0x80;            // source holds character-attribute pairs
constexpr unsigned kZeroBlank = 0x100;       // a zero source byte is written as a blank
constexpr unsigned kZeroRepeat = 0x200;      // a zero source byte repeats the previous character
constexpr unsigned kNoBackground = 0x400;    // background bits of `attribute` cleared first

// Plugs in the host display (nullptr: none, writes still land in video memory).
void attach(host::Display* display);
host::Display* display();

// Resets video memory to blanks in attribute 07h, cursor at 1,1, underline, the colour
// translation table to the identity, monochrome mapping from the display.
void init_video();

// count 0 = up to the source's zero terminator (count is then strlen). With kPairs the
// source holds 2 x count bytes.
void write_cells(int row, int col, int count, std::uint8_t attribute, unsigned mode,
                 const std::uint8_t* source);
// Convenience: a text in one attribute (mode kUseAttribute).
void write_text(int row, int col, std::string_view text, std::uint8_t attribute);

// Copies `count` characters (or count character-attribute pairs) from the screen.
void read_chars(int row, int col, int count, std::uint8_t* out);
void read_cells(int row, int col, int count, std::uint8_t* out_pairs);
std::uint8_t read_attribute(int row, int col);
Cell cell(int row, int col);

// Whole-screen access for save and restore beneath windows.
const host::CellGrid& cells();
void restore_cells(const host::CellGrid& saved);

void set_cursor(int row, int col);
int cursor_row();
int cursor_col();
void set_cursor_shape(CursorShape shape);
CursorShape cursor_shape();

// The monochrome mapping, applied to every stored attribute while mono-attributes is set.
std::uint8_t map_attribute(std::uint8_t attribute);
void set_mono_attributes(bool on);
bool mono_attributes();

// The 32-byte colour translation table (identity at start) used by the field and screen
// layers: translate() applies it to an attribute.
void set_translation(int index, std::uint8_t value);
std::uint8_t translation(int index);
std::uint8_t translate(std::uint8_t attribute);

// The area in use and its window, which a terminal smaller than 80 x 25 keeps in view (the
// whole screen after init_video()). The screen layer and the run-time's windows set it.
void set_focus(const host::Focus& focus);
const host::Focus& focus();

// Hands the current picture to the display.
void flush();

}  // namespace guild::video
