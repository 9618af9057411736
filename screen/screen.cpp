// Screen structures: opening (placement, colours, the three passes), the stack of open
// screens with the areas saved beneath windows, the field-range operations and the
// statement-level drawing.
#include "screen/screen.h"

#include <algorithm>
#include <array>
#include <memory>

#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/picture.h"
#include "runtime/procedures.h"
#include "runtime/video.h"
#include "screen/field_edit.h"

namespace guild::screen {
namespace {

using detail::string_length;

constexpr int kRows = host::kRows;
constexpr int kCols = host::kCols;

// The last entry is the screen in use. The records are held by pointer, so an OpenScreen keeps its
// address when the vector grows; open_screen still uses its reference after pushing the record.
std::vector<std::unique_ptr<OpenScreen>> g_stack;
// Row, column, height and width of the area last used, in absolute 1-based coordinates.
// open_screen places the next window beside it, and a row or column of 0 in a drawing statement
// refers to it.
Area g_area{1, 1, 1, 1};
// Colour of the top screen, which a screen opened with kFromBeneath takes as its own. close_screen
// sets it back.
std::uint8_t g_default = 0x07;
// While set, it replaces the colours of drawing statements and of the screens and elements opened
// meanwhile. Screens already open keep the colours computed for them.
std::optional<std::uint8_t> g_override;
// While set, open_screen leaves the border colour alone, so the one given to set_colour stays.
bool g_border_override = false;
std::uint8_t g_border = 0;

// Inherits the call operators of several lambdas so that std::visit can pick one by overload
// resolution. A lambda for a named type wins over a generic one, which then serves as the default.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// When hi is below lo the result is lo, a case std::clamp leaves undefined: clamp(5, 1, 0) gives
// 1.
int clamp(int v, int lo, int hi) {
  return std::max(lo, std::min(hi, v));
}

// Reversal comes last and keeps the blink and intensity bits where they are, so both still act
// after the swap. For example, 0x17 with intensity and reverse becomes 0x1F and then 0x79.
std::uint8_t apply_flags(std::uint8_t attribute, std::uint16_t flags) {
  if (flags & kBlink) attribute |= 0x80;
  if (flags & kIntensity) attribute |= 0x08;
  if (flags & kReverse) attribute = reverse_colour(attribute);
  return attribute;
}

// The attribute a screen or element colour becomes on the screen: the colour translation
// table, then the monochrome mapping.
std::uint8_t finish_colour(std::uint8_t attribute) {
  return video::map_attribute(video::translate(attribute));
}

// Element types without a selection colour give 0; the test on the member lets one visitor serve
// every type.
std::uint8_t select_colour_byte(const Element& e) {
  return std::visit(
      [](const auto& x) -> std::uint8_t {
        if constexpr (requires { x.select_colour; }) {
          return x.select_colour;
        } else {
          return 0;
        }
      },
      e);
}

std::uint8_t colour_byte(const Element& e) {
  return std::visit([](const auto& x) { return x.colour; }, e);
}

// Tells which elements get a second colour for the selected state. compute_colours stops after the
// normal colour for the others.
bool has_selection(const Element& e) {
  const Kind k = kind_of(e);
  return is_field(e) || k == Kind::kMenuItem || k == Kind::kFormattedItem;
}

// Run-length expansion: FF c n stands for n copies of c.
std::string expand_text(std::string_view text, bool compressed) {
  // Without compression an FF byte is an ordinary character, so the text must not go through the
  // loop.
  if (!compressed) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    // A run needs both bytes after FF. FF 2A 05 gives five asterisks, and a count of 0 gives
    // nothing.
    if (b == 0xFF && i + 2 < text.size()) {
      out.append(static_cast<std::uint8_t>(text[i + 2]), text[i + 1]);
      // Steps over c and n; the loop's own increment steps over the FF.
      i += 2;
    } else if (b == 0xFF) {
      break;  // a truncated run at the end: nothing more to draw
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// With keep set, the attribute is not applied and the cells stay in the colours they have, so
// callers pass 0 for it.
void write_chars(int row, int col, std::string_view text, std::uint8_t attribute, bool keep) {
  if (text.empty()) return;
  video::write_cells(row, col, static_cast<int>(text.size()), attribute,
                     keep ? 0u : video::kUseAttribute,
                     reinterpret_cast<const std::uint8_t*>(text.data()));
}

// Also cuts: text longer than width loses its tail. A negative width, the mark of a variable that
// is not a string, leaves the text as it is.
std::string pad(std::string text, int width) {
  if (width < 0) return text;
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// The field number n means, after relative numbers are resolved (-1 stays -1).
int resolve(const OpenScreen& open, int n) {
  // Has to be tested first, since the relative rule below would turn -1 into a number far beyond
  // the fields.
  if (n == -1) return -1;
  if (n == 0) return open.returned;
  // Relative numbers are offsets shifted down by 16384. With field 3 returned last, -16383 gives
  // 4, the next field, and -16385 gives 2, the one before. The result is not checked against the
  // number of fields; callers clamp it or look it up through field().
  if (n < 0) return n + 16384 + open.returned;
  return n;
}

// Finds the open screen whose element storage contains this address, so the pointer must be to the
// element itself and not to a copy. The search starts at the top, so a screen opened twice answers
// with its upper instance. The index is written only when the element is found.
OpenScreen* owner_of(const Element* element, int& index) {
  for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it) {
    const auto& els = (*it)->screen->elements;
    if (!els.empty() && element >= els.data() && element < els.data() + els.size()) {
      index = static_cast<int>(element - els.data());
      return it->get();
    }
  }
  return nullptr;
}

// Draws the text at each occurrence in the colour stored by compute_colours, which therefore has
// to run first.
void draw_constant(const OpenScreen& open, int index, std::string_view text, bool compressed) {
  const std::string expanded = expand_text(text, compressed);
  const std::uint8_t attr = open.state[index].colour;
  for (int occ = 1, n = occurrences(open, index); occ <= n; ++occ) {
    const Position at = position_of(open, index, occ);
    video::write_cells(at.row, at.col, static_cast<int>(expanded.size()), attr,
                       video::kUseAttribute | video::kZeroTransparent,
                       reinterpret_cast<const std::uint8_t*>(expanded.data()));
  }
}

// Changes attributes only; characters already in the cells stay. Width and height are those of one
// occurrence.
void colour_all_occurrences(const OpenScreen& open, int index, int width, int height) {
  const std::uint8_t attr = open.state[index].colour;
  for (int occ = 1, n = occurrences(open, index); occ <= n; ++occ) {
    const Position at = position_of(open, index, occ);
    for (int r = 0; r < height; ++r) colour_cells(at.row + r, at.col, width, attr);
  }
}

// For an item with text the width is counted after expansion, because a compressed text is stored
// in fewer bytes than it fills on the screen. The declared length counts only for an item without
// text.
int item_width(const Element& e) {
  if (const auto* item = std::get_if<MenuItem>(&e)) {
    if (!item->text.empty()) {
      return static_cast<int>(expand_text(item->text, (item->flags & kCompressed) != 0).size());
    }
    return item->length;
  }
  if (const auto* item = std::get_if<FormattedItem>(&e)) {
    return item->picture ? item->picture->length : 0;
  }
  return 0;
}

// Empty for formatted items and for menu items without text. show_field takes that as the sign to
// recolour the cells and leave their characters.
std::string item_text(const Element& e) {
  if (const auto* item = std::get_if<MenuItem>(&e)) {
    return expand_text(item->text, (item->flags & kCompressed) != 0);
  }
  return {};
}

// Null has two causes that callers treat alike: the element type has no variable, or its variable
// is not set.
const Var* variable_of(const Element& e) {
  return std::visit(
      [](const auto& x) -> const Var* {
        if constexpr (requires { x.variable; }) {
          return x.variable;
        } else {
          return nullptr;
        }
      },
      e);
}

const Picture* picture_of(const Element& e) {
  return std::visit(
      [](const auto& x) -> const Picture* {
        if constexpr (requires { x.picture; }) {
          return x.picture;
        } else {
          return nullptr;
        }
      },
      e);
}

// Takes absolute coordinates and writes both blanks and colour. A width of zero or less draws
// nothing.
void clear_area(int top, int left, int height, int width, std::uint8_t attr) {
  const std::string blanks(static_cast<std::size_t>(std::max(0, width)), ' ');
  for (int r = top; r < top + height; ++r) write_chars(r, left, blanks, attr, false);
}

// Absolute coordinates of a statement's window-relative row and column (0 = the current
// area's).
int abs_row(int row) {
  if (row == 0) return g_area.row;
  const OpenScreen* open = current_screen();
  // Row 1 is the window's own first row, hence the -1: in a window whose top is 5, row 3 is screen
  // row 7. With no screen open the number is already absolute.
  return open ? open->top + row - 1 : row;
}
int abs_col(int col) {
  if (col == 0) return g_area.col;
  const OpenScreen* open = current_screen();
  return open ? open->left + col - 1 : col;
}

}  // namespace

// --- Element access ------------------------------------------------------------------------

Kind kind_of(const Element& element) {
  // There is no generic lambda here on purpose of coverage: a type added to the element variant
  // does not compile until it is given a kind. ConstantText and ScreenString share kString, so
  // code that must tell them apart has to test the type itself.
  return std::visit(Overload{
                        [](const ConstantText&) { return Kind::kString; },
                        [](const ScreenString&) { return Kind::kString; },
                        [](const MenuItem&) { return Kind::kMenuItem; },
                        [](const FormattedValue&) { return Kind::kValue; },
                        [](const FormattedItem&) { return Kind::kFormattedItem; },
                        [](const Paint&) { return Kind::kPaint; },
                        [](const Repeat&) { return Kind::kRepeat; },
                        [](const EntryField&) { return Kind::kEntry; },
                        [](const Menu&) { return Kind::kMenu; },
                        [](const PausePrompt&) { return Kind::kPause; },
                        [](const PointBar&) { return Kind::kPointBar; },
                        [](const TextField&) { return Kind::kTextField; },
                    },
                    element);
}

// Decides which elements get a FieldRecord in first_pass, and with it which ones count in the
// field numbering.
bool is_field(const Element& element) {
  switch (kind_of(element)) {
    case Kind::kEntry:
    case Kind::kMenu:
    case Kind::kPause:
    case Kind::kPointBar:
    case Kind::kTextField:
      return true;
    default:
      return false;
  }
}

std::uint16_t flags_of(const Element& element) {
  return std::visit([](const auto& x) { return x.flags; }, element);
}

// Relative to the window and 1-based. A repeat has no place of its own and reports 1; position_of
// adds the steps of the occurrence.
int row_of(const Element& element) {
  return std::visit(Overload{[](const Repeat&) { return 1; },
                             [](const auto& x) { return static_cast<int>(x.row); }},
                    element);
}

int col_of(const Element& element) {
  return std::visit(Overload{[](const Repeat&) { return 1; },
                             [](const auto& x) { return static_cast<int>(x.col); }},
                    element);
}

// Field numbers start at 1 and follow the order of the elements. Numbers out of range give null,
// so callers can pass an unchecked result of resolve.
FieldRecord* OpenScreen::field(int number) {
  if (number < 1 || number > static_cast<int>(fields.size())) return nullptr;
  return &fields[static_cast<std::size_t>(number - 1)];
}

// --- Colours ---------------------------------------------------------------------------------

std::uint8_t reverse_colour(std::uint8_t a) {
  // Swaps the three foreground bits with the three background bits and leaves blink (0x80) and
  // intensity (0x08) in place: 0x1E becomes 0x69. Applying it twice gives back the first value.
  return static_cast<std::uint8_t>(((a & 0x07) << 4) | ((a >> 4) & 0x07) | (a & 0x88));
}

void colour_cells(int row, int col, int width, std::uint8_t attribute) {
  if (width <= 0) return;
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(width), 0);
  // Zero source bytes keep the characters; every cell takes the attribute.
  video::write_cells(row, col, width, attribute, video::kUseAttribute, zeros.data());
}

// Only the character counts, not the colour, and it has to be a space; a zero character makes the
// area not blank. An area without cells is blank.
bool area_blank(int row, int col, int width, int height) {
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) {
      if (video::cell(r, c).ch != ' ') return false;
    }
  }
  return true;
}

// --- Saved areas -----------------------------------------------------------------------------

SavedArea save_area(int top, int left, int height, int width) {
  SavedArea s;
  // Records whether the attributes being saved are already monochrome ones, which restore_area
  // needs to know.
  s.mono = video::mono_attributes();
  s.top = clamp(top, 1, kRows);
  s.left = clamp(left, 1, kCols);
  // The size is limited from the clamped corner, so no cell outside the screen is read: on 25
  // rows, a height of 10 from row 20 becomes 6.
  s.height = std::max(0, std::min(height, kRows - s.top + 1));
  s.width = std::max(0, std::min(width, kCols - s.left + 1));
  s.cursor = {video::cursor_row(), video::cursor_col(), video::cursor_shape()};
  s.cells.reserve(static_cast<std::size_t>(s.width * s.height));
  for (int r = 0; r < s.height; ++r) {
    // Cells are stored row after row; restore_area finds them again as r * width + c.
    for (int c = 0; c < s.width; ++c) s.cells.push_back(video::cell(s.top + r, s.left + c));
  }
  return s;
}

void restore_area(const SavedArea& saved) {
  // Puts the saved rectangle into the full grid and hands the grid over in one call, so cells
  // outside the rectangle keep their present contents.
  host::CellGrid grid = video::cells();
  // Attributes need mapping only when they were saved in colour and the display has since become
  // monochrome. Those saved in monochrome went through the mapping before.
  const bool remap = !saved.mono && video::mono_attributes();
  for (int r = 0; r < saved.height; ++r) {
    for (int c = 0; c < saved.width; ++c) {
      host::Cell cell = saved.cells[static_cast<std::size_t>(r * saved.width + c)];
      if (remap) cell.attr = video::map_attribute(cell.attr);
      grid[static_cast<std::size_t>((saved.top + r - 1) * kCols + saved.left + c - 1)] = cell;
    }
  }
  video::restore_cells(grid);
  // The cursor returns with the cells, so the screen beneath finds it in the place and shape it
  // had when the window opened.
  video::set_cursor(saved.cursor.row, saved.cursor.col);
  video::set_cursor_shape(saved.cursor.shape);
}

// --- Geometry --------------------------------------------------------------------------------

namespace {

// A small terminal keeps the area in use and the top window in view.
void publish_focus() {
  // Has to run after a change of g_area or g_stack, since it sends a copy of both to the video
  // layer. With no screen open the window is the whole screen.
  host::Focus focus;
  focus.area = {g_area.row, g_area.col, g_area.height, g_area.width};
  if (const OpenScreen* top = current_screen()) {
    focus.window = {top->top, top->left, top->rows, top->cols};
  } else {
    focus.window = {1, 1, kRows, kCols};
  }
  // An area left over from the screen beneath, until the new one sets its own.
  const host::Rect& a = focus.area;
  const host::Rect& w = focus.window;
  // True when the two rectangles share no cell. An area at column 5 with width 5 ends before
  // column 10, so it lies outside a window that starts there.
  if (a.row + a.height <= w.row || a.row >= w.row + w.height || a.col + a.width <= w.col ||
      a.col >= w.col + w.width) {
    focus.area = {};
  }
  video::set_focus(focus);
}

}  // namespace

Area current_area() {
  return g_area;
}

// The corner is clamped before the size because the room left depends on it. A height or width of
// 0 is allowed, as after showing an empty text.
void set_current_area(int row, int col, int height, int width) {
  g_area.row = clamp(row, 1, kRows);
  g_area.col = clamp(col, 1, kCols);
  g_area.height = clamp(height, 0, kRows - g_area.row + 1);
  g_area.width = clamp(width, 0, kCols - g_area.col + 1);
  publish_focus();
}

// The element is a 0-based index into the screen's elements, not a field number. Outside a repeat
// the count is 1, and a repeat with no rows or columns also counts as 1, so loops over occurrences
// run at least once.
int occurrences(const OpenScreen& open, int element) {
  const int r = open.state[static_cast<std::size_t>(element)].repeat;
  if (r < 0) return 1;
  const auto& rep = std::get<Repeat>(open.element(r));
  return std::max(1, rep.rows * rep.cols);
}

// Reads the index variable afresh at each call, so a procedure moves a field to another occurrence
// just by assigning the variable. Without a variable, or with a value outside 1 to the count, the
// result is 1.
int occurrence_of(const OpenScreen& open, int element) {
  const int r = open.state[static_cast<std::size_t>(element)].repeat;
  if (r < 0) return 1;
  const auto& rep = std::get<Repeat>(open.element(r));
  if (rep.index == nullptr) return 1;
  const std::int32_t i = to_long(load(*rep.index));
  const int count = std::max(1, rep.rows * rep.cols);
  return i < 1 || i > count ? 1 : static_cast<int>(i);
}

// Gives the absolute position, which may lie off the screen; callers that index the screen image
// clamp it or test it first.
Position position_of(const OpenScreen& open, int element, int occurrence) {
  const Element& e = open.element(element);
  int row = open.top + row_of(e) - 1;
  int col = open.left + col_of(e) - 1;
  const int r = open.state[static_cast<std::size_t>(element)].repeat;
  if (r >= 0) {
    const auto& rep = std::get<Repeat>(open.element(r));
    const int down = std::max<int>(1, rep.rows);
    const int count = std::max(1, rep.rows * rep.cols);
    const int i = occurrence < 1 || occurrence > count ? 1 : occurrence;
    // Occurrences run down each column before going on to the next. With 3 rows and 2 columns,
    // occurrence 5 has (5 - 1) % 3 = 1 and (5 - 1) / 3 = 1: one row step down and one column step
    // right.
    row += rep.row_step * ((i - 1) % down);
    col += rep.col_step * ((i - 1) / down);
  }
  return {row, col};
}

// Width in cells of one occurrence; for a text field or a paint, that of one row. Elements that
// depend on a picture have width 0 when it is missing.
int width_of(const OpenScreen& open, int element) {
  const Element& e = open.element(element);
  return std::visit(Overload{
                        [](const ConstantText& x) { return static_cast<int>(x.text.size()); },
                        [](const ScreenString& x) { return static_cast<int>(x.length); },
                        [&](const MenuItem&) { return item_width(e); },
                        [](const FormattedValue& x) { return x.picture ? x.picture->length : 0; },
                        [&](const FormattedItem&) { return item_width(e); },
                        [](const Paint& x) { return static_cast<int>(x.cols); },
                        [](const Repeat&) { return 0; },
                        [](const EntryField& x) {
                          if (x.picture == nullptr) return 0;
                          int w = x.picture->length;
                          // An entry never shows more cells than its string variable can hold: a
                          // picture of 30 over a string of 20 gives 20. A negative length means a
                          // variable that is not a string, and the picture's width stands.
                          if (x.picture->kind() == PictureKind::kText && x.variable) {
                            const int n = string_length(*x.variable);
                            if (n >= 0) w = std::min(w, n);
                          }
                          return w;
                        },
                        [](const Menu& x) { return x.picture ? x.picture->length : 0; },
                        [](const PausePrompt& x) { return static_cast<int>(x.prompt.size()); },
                        [](const PointBar& x) { return static_cast<int>(x.width); },
                        [](const TextField& x) { return static_cast<int>(x.cols); },
                    },
                    e);
}

// --- Opening and closing ---------------------------------------------------------------------

namespace {

// Works out the normal and selected colours of one element and stores them in its state, from
// which the third pass and later drawing read them. It needs first_pass to have set the repeats
// and put the paints into the image.
void compute_colours(OpenScreen& open, const std::array<std::uint8_t, kRows * kCols>& image,
                     int index) {
  const Element& e = open.element(index);
  ElementState& st = open.state[static_cast<std::size_t>(index)];
  const std::uint16_t flags = flags_of(e);
  std::uint8_t c;
  if (flags & kFromBeneath) {
    // The colour is taken from the first cell of occurrence 1, and the other occurrences share it.
    // The position is clamped because an element may lie off the screen, where the image has no
    // entry.
    const Position at = position_of(open, index, 1);
    const int r = clamp(at.row, 1, kRows), col = clamp(at.col, 1, kCols);
    c = image[static_cast<std::size_t>((r - 1) * kCols + (col - 1))];
  } else {
    c = colour_byte(e);
  }
  // Comes after the choice above, so the override also beats a colour taken from beneath; the
  // element's flags are then applied to it.
  if (g_override) c = *g_override;
  c = finish_colour(apply_flags(c, flags));
  st.colour = c;
  if (!has_selection(e)) return;
  // Intensity is dropped from the reversed colour: 0x1F reverses to 0x79 and becomes 0x71.
  const std::uint8_t reversed = static_cast<std::uint8_t>(reverse_colour(c) & ~0x08);
  std::uint8_t s = (flags & kSelectReverse) ? reversed : select_colour_byte(e);
  // The override decides the selected colour too, whatever the flags say, so the selection still
  // stands out from the overridden normal colour.
  if (g_override) s = reverse_colour(*g_override);
  s = finish_colour(s);
  // Translation or the monochrome mapping can bring the reversed colour back to the normal one,
  // which would make the selection invisible. The plain reverse is then used without mapping it
  // again.
  if ((flags & kSelectReverse) && s == c) s = reversed;
  st.select_colour = s;
}

// Links a menu's items to their neighbours once the last of them is registered.
void link_menu_items(const OpenScreen& open, FieldRecord& menu) {
  const auto& m = std::get<Menu>(open.element(menu.element));
  compute_neighbours(menu.items, (m.flags & kWrap) != 0);
}

// Assigns elements to repeats, draws the paints, and registers fields and menu items in element
// order. The image is kept in step with the paints so that compute_colours sees them as the
// colours beneath.
void first_pass(OpenScreen& open, std::array<std::uint8_t, kRows * kCols>& image) {
  const auto& els = open.screen->elements;
  const int n = static_cast<int>(els.size());
  // Which repeat each element lies in.
  for (int i = 0; i < n; ++i) {
    if (const auto* rep = std::get_if<Repeat>(&els[i])) {
      // A repeat covers the elements that follow it: at index 4 with 3 elements it covers 5, 6 and
      // 7. This loop has to finish before the next one, because occurrences and position_of read
      // the result.
      for (int j = i + 1; j <= i + rep->elements && j < n; ++j) {
        open.state[static_cast<std::size_t>(j)].repeat = i;
      }
    }
  }
  FieldRecord* menu = nullptr;
  // Menu items still expected for the menu registered last. While it is above zero, items found go
  // to that menu.
  int items_left = 0;
  for (int i = 0; i < n; ++i) {
    const Element& e = els[i];
    if (const auto* paint = std::get_if<Paint>(&e)) {
      std::uint8_t c = g_override ? *g_override : paint->colour;
      c = finish_colour(apply_flags(c, paint->flags));
      for (int occ = 1, count = occurrences(open, i); occ <= count; ++occ) {
        const Position at = position_of(open, i, occ);
        for (int r = 0; r < paint->rows; ++r) {
          const int row = at.row + r;
          if (row < 1 || row > kRows) continue;
          // Blanking and colouring are separate steps, since either can be left out: kKeep leaves
          // the characters and kFromBeneath leaves the colours. The blanks are written without an
          // attribute for that reason.
          if (!(paint->flags & kKeep)) {
            const std::string blanks(paint->cols, ' ');
            write_chars(row, at.col, blanks, 0, true);
          }
          if (!(paint->flags & kFromBeneath)) {
            colour_cells(row, at.col, paint->cols, c);
            for (int k = 0; k < paint->cols; ++k) {
              const int col = at.col + k;
              // Without this test a column past the edge would fall on a cell of the neighbouring
              // row in the flat image.
              if (col >= 1 && col <= kCols) {
                image[static_cast<std::size_t>((row - 1) * kCols + col - 1)] =
                    video::read_attribute(row, col);
              }
            }
          }
        }
      }
      continue;
    }
    if (items_left > 0 &&
        (std::holds_alternative<MenuItem>(e) || std::holds_alternative<FormattedItem>(e))) {
      // An item belongs to its menu's record and gets no field number. Its absolute place is fixed
      // here, at occurrence 1, and show_field uses it as it stands.
      ItemRecord item;
      item.element = i;
      const Position at = position_of(open, i, 1);
      item.row = at.row;
      item.col = at.col;
      item.width = item_width(e);
      menu->items.push_back(item);
      // Neighbours depend on the positions of all the items, so they are worked out only when the
      // last one is in.
      if (--items_left == 0) link_menu_items(open, *menu);
      continue;
    }
    if (is_field(e)) {
      FieldRecord f;
      f.element = i;
      // One slot per occurrence, empty until the field is shown or updated, so each row of a
      // repeat keeps its own saved text.
      f.saved.assign(static_cast<std::size_t>(occurrences(open, i)), std::nullopt);
      open.fields.push_back(std::move(f));
      if (const auto* m = std::get_if<Menu>(&e)) {
        menu = &open.fields.back();
        items_left = m->items;
      }
    }
  }
  // A menu that announces more items than follow it still gets links among those it has.
  if (menu && items_left > 0 && !menu->items.empty()) link_menu_items(open, *menu);
}

// Draws the constant texts and colours the places of the other elements. Values are not written
// here: fields wait for display_fields and screen strings for set_screen_value.
void third_pass(OpenScreen& open) {
  const auto& els = open.screen->elements;
  for (int i = 0; i < static_cast<int>(els.size()); ++i) {
    const Element& e = els[i];
    std::visit(
        Overload{
            [&](const ConstantText& x) {
              draw_constant(open, i, x.text, (x.flags & kCompressed) != 0);
            },
            [&](const ScreenString& x) { colour_all_occurrences(open, i, x.length, 1); },
            [&](const MenuItem& x) {
              // An item without text only has its cells coloured, so characters already there,
              // from a kept background for instance, stay readable.
              if (!x.text.empty()) {
                draw_constant(open, i, x.text, (x.flags & kCompressed) != 0);
              } else {
                colour_all_occurrences(open, i, x.length, 1);
              }
            },
            [&](const FormattedValue&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const FormattedItem&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const EntryField&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const Menu&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const TextField& x) { colour_all_occurrences(open, i, x.cols, x.rows); },
            [](const auto&) {},
        },
        e);
  }
}

}  // namespace

// Places the window, saves what it covers, clears it, then runs the three passes over its
// elements: repeats, paints and fields first, colours next, drawing last. The Screen is kept by
// pointer and must outlive the open screen.
void open_screen(const Screen& screen) {
  // A procedure's return closes the screens it left open (runtime/procedures.h).
  set_screen_depth_hooks(&screen_depth, &close_screens_to);
  const int rows = screen.rows == 0 ? kRows : std::min<int>(screen.rows, kRows);
  const int cols = screen.cols == 0 ? kCols : std::min<int>(screen.cols, kCols);
  // Rows alone decide whether this is a full screen; columns of 0 only mean the full width.
  const bool full = screen.rows == 0;
  const bool keep = (screen.flags & kKeep) != 0;

  int top = 1, left = 1;
  // A full screen covers everything, so the open ones are closed first and no area is saved
  // beneath it.
  if (full) {
    while (!g_stack.empty()) close_screen();
  } else {
    int r = g_area.row, c = g_area.col, w = g_area.width;
    if (screen.top) {
      // One less than the wanted row, because the window goes on the row after r: a top of 10
      // gives r = 9 and, if the window fits, top = 10.
      r = static_cast<int>(to_long(load(*screen.top))) - 1;
      // An explicit coordinate replaces the area as the anchor, so there is no width left to step
      // over and the window starts at column c itself.
      w = 0;
    }
    if (screen.left) {
      c = static_cast<int>(to_long(load(*screen.left)));
      w = 0;
    }
    // Below the area is preferred, then above it, and the middle of the screen when neither has
    // room. On 25 rows with r = 20, ten rows do not fit below and go to rows 10 to 19, just above
    // the area. With r = 12, fourteen rows fit neither way and start at row 6.
    if (kRows - r >= rows) {
      top = r + 1;
    } else if (r - 1 < rows) {
      top = (kRows - rows) / 2 + 1;
    } else {
      top = r - rows;
    }
    c = clamp(c, 1, kCols);
    // To the right of the area if there is room: an area at column 10 with width 20 puts the
    // window at column 30. Otherwise it ends at column c, so 30 columns with c = 70 take 41 to 70,
    // or it is centred when c is too small for that.
    if (81 - c - w >= cols) {
      left = c + w;
    } else if (c < cols) {
      left = (kCols - cols) / 2 + 1;
    } else {
      left = c - cols + 1;
    }
    // The variables can hold any value, so the corner is forced to where the whole window fits on
    // the screen.
    top = clamp(top, 1, kRows - rows + 1);
    left = clamp(left, 1, kCols - cols + 1);
  }

  auto rec = std::make_unique<OpenScreen>();
  OpenScreen& open = *rec;
  open.screen = &screen;
  open.top = top;
  open.left = left;
  open.rows = rows;
  open.cols = cols;
  open.help = screen.help;
  // The default and border colours are noted before they are replaced below; close_screen puts
  // them back from here.
  open.previous_default = g_default;
  open.border = g_border;
  std::uint8_t colour = (screen.flags & kFromBeneath) ? g_default : screen.colour;
  colour = apply_flags(colour, screen.flags);
  // The override comes after the flags here, so the screen's own blink, intensity and reverse do
  // not alter it.
  if (g_override) colour = *g_override;
  colour = finish_colour(colour);
  open.colour = colour;
  g_default = colour;
  // A border of 0xFF leaves the present border as it is.
  if (screen.border != 0xFF && !g_border_override) {
    g_border = static_cast<std::uint8_t>(video::translation(screen.border & 0x1F) & 0x0F);
  }
  // The passes index the state by element, so it has to have its full size before the first of
  // them.
  open.state.assign(screen.elements.size(), ElementState{});

  // Must come before the clearing, or the window would save its own blanks instead of what lies
  // beneath.
  if (!full) open.saved = save_area(top, left, rows, cols);
  if (!keep) clear_area(top, left, rows, cols, colour);

  // Taken after the clearing and before any element is drawn: the colours beneath are the window's
  // own, or with kKeep those that were already on the screen.
  std::array<std::uint8_t, kRows * kCols> image{};
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      image[static_cast<std::size_t>((r - 1) * kCols + c - 1)] = video::read_attribute(r, c);
    }
  }
  g_stack.push_back(std::move(rec));

  first_pass(open, image);
  // Second pass. It needs the finished image, because an element may take its colour from a paint
  // that comes later in the list.
  for (int i = 0; i < static_cast<int>(screen.elements.size()); ++i) {
    if (!std::holds_alternative<Repeat>(screen.elements[i])) compute_colours(open, image, i);
  }
  third_pass(open);
  open.current = 1;
  open.returned = 0;
  publish_focus();
}

// Does nothing when no screen is open. The record leaves the stack first, so the colours and the
// focus set below are those of the screen beneath.
void close_screen() {
  if (g_stack.empty()) return;
  std::unique_ptr<OpenScreen> rec = std::move(g_stack.back());
  g_stack.pop_back();
  if (rec->saved) restore_area(*rec->saved);
  g_border = rec->border;
  // Back to the colour of the screen beneath or, for the last one, to the default from before it
  // opened.
  g_default = g_stack.empty() ? rec->previous_default : g_stack.back()->colour;
  // A full screen has no saved area to put back, so the display is cleared instead.
  if (g_stack.empty() && !rec->saved) clear_area(1, 1, kRows, kCols, g_default);
  publish_focus();
}

int screen_depth() {
  return static_cast<int>(g_stack.size());
}

// Closes from the top down, so each window restores its area over the one it covered. A negative
// depth counts as 0, and a depth at or above the present one closes nothing.
void close_screens_to(int depth) {
  while (static_cast<int>(g_stack.size()) > std::max(0, depth)) close_screen();
}

// Null when no screen is open. The pointer is good only until that screen closes.
OpenScreen* current_screen() {
  return g_stack.empty() ? nullptr : g_stack.back().get();
}

// Returns the state to its starting values without restoring saved areas or clearing the display.
// The focus is published after the stack is emptied, so it names the whole screen.
void reset_screens() {
  g_stack.clear();
  g_area = Area{1, 1, 1, 1};
  publish_focus();
  g_default = 0x07;
  g_override.reset();
  g_border_override = false;
  g_border = 0;
}

// --- Fields ----------------------------------------------------------------------------------

void select_field(int n) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return;
  if (n == -1) {
    open->complete_all = true;
    // Forgets the last key, so that the completing pass does not start with the key that led to
    // it.
    keyboard::set_last_key(0);
    return;
  }
  const int target = resolve(*open, n);
  // Going back to the field just returned, or to one before it, hands the keyboard back to
  // the operator: a complete-all pass that the procedure sends back never runs again by
  // itself.
  if (target <= open->returned) open->complete_all = false;
  open->current = target;
}

// The field last returned, not the one chosen to come next; 0 without an open screen or before a
// field has been returned.
int current_field() {
  const OpenScreen* open = current_screen();
  return open ? open->returned : 0;
}

// Text of the variable as the field represents it; store_field_text goes the other way. The number
// has to be valid, since it indexes the fields directly. Without a variable or, outside text
// fields, a picture, the result is empty.
std::string field_text(const OpenScreen& open, int number) {
  const FieldRecord& f = open.fields[static_cast<std::size_t>(number - 1)];
  const Element& e = open.element(f.element);
  const Var* var = variable_of(e);
  if (var == nullptr) return {};
  const Picture* pic = picture_of(e);
  if (const auto* tf = std::get_if<TextField>(&e)) {
    (void)tf;
    Value v = load(*var);
    std::string text = v.kind == Value::Kind::kString ? v.text : to_text(v);
    const int n = string_length(*var);
    // Padded to the variable's length, not to the size of the field. For other variables the text
    // keeps its own length.
    return pad(text, n >= 0 ? n : static_cast<int>(text.size()));
  }
  const int width = width_of(open, f.element);
  if (pic == nullptr) return {};
  if (pic->kind() == PictureKind::kText) {
    // The whole value, so a saved copy of a value longer than the window keeps its tail.
    Value v = load(*var);
    std::string text = v.kind == Value::Kind::kString ? v.text : to_text(v);
    const int n = string_length(*var);
    return pad(text, n >= 0 ? n : width);
  }
  return format_value(*pic, load(*var));
}

void store_field_text(const OpenScreen& open, int number, std::string_view text) {
  const FieldRecord& f = open.fields[static_cast<std::size_t>(number - 1)];
  const Element& e = open.element(f.element);
  const Var* var = variable_of(e);
  if (var == nullptr) return;
  const Picture* pic = picture_of(e);
  // string_length is negative for a variable that is not a string. Text typed for such a variable
  // is deformatted before the assignment.
  const bool numeric = string_length(*var) < 0;
  if (pic == nullptr || pic->kind() == PictureKind::kText) {
    if (numeric) {
      assign(*var, Value::of_text(deformat_plain_text(text)));
    } else {
      assign(*var, Value::of_text(text));
    }
    return;
  }
  // A field left as it reads keeps the value behind it: a picture shows less than the value
  // holds (two year digits, the places it rounds to), so reading the text back would move a
  // stored date of 1965 to 2065.
  if (text == format_value(*pic, load(*var))) return;
  assign(*var, Value::of_text(deformat_text(*pic, text)));
}

// Assigns the text as it is, with no picture applied, unlike store_field_text.
void store_field_value(const OpenScreen& open, int number, std::string_view value_text) {
  const FieldRecord& f = open.fields[static_cast<std::size_t>(number - 1)];
  const Var* var = variable_of(open.element(f.element));
  if (var != nullptr) assign(*var, Value::of_text(value_text));
}

// Draws the field at its current occurrence from the variable and remembers the text for
// update_from_saved. Other occurrences stay as they are; the caller moves the index variable to
// draw them.
void show_field(OpenScreen& open, int number) {
  FieldRecord* f = open.field(number);
  if (f == nullptr) return;
  const Element& e = open.element(f->element);
  const int occ = occurrence_of(open, f->element);
  const Position at = position_of(open, f->element, occ);
  const std::uint8_t attr = open.state[static_cast<std::size_t>(f->element)].colour;
  if (std::holds_alternative<Menu>(e)) {
    for (const ItemRecord& item : f->items) {
      const Element& ie = open.element(item.element);
      const std::string text = item_text(ie);
      // Items are drawn in their normal colour, so showing the menu again also removes a selection
      // highlight.
      const std::uint8_t ia = open.state[static_cast<std::size_t>(item.element)].colour;
      if (!text.empty()) {
        video::write_cells(item.row, item.col, static_cast<int>(text.size()), ia,
                           video::kUseAttribute | video::kZeroTransparent,
                           reinterpret_cast<const std::uint8_t*>(text.data()));
      } else {
        colour_cells(item.row, item.col, item.width, ia);
      }
    }
    return;
  }
  if (variable_of(e) == nullptr) return;
  if (std::holds_alternative<PointBar>(e) || std::holds_alternative<PausePrompt>(e)) return;
  const std::string text = field_text(open, number);
  if (const auto* tf = std::get_if<TextField>(&e)) {
    for (int r = 0; r < tf->rows; ++r) {
      // The text is cut into rows by count, with no regard to words: with 20 columns the third row
      // starts at character 40. Rows past the end of the text are written as blanks so that old
      // contents disappear.
      const std::size_t from = static_cast<std::size_t>(r) * tf->cols;
      std::string line = from < text.size() ? text.substr(from, tf->cols) : std::string();
      line.resize(tf->cols, ' ');
      write_chars(at.row + r, at.col, line, attr, false);
    }
  } else {
    const int width = width_of(open, f->element);
    write_chars(at.row, at.col,
                pad(text.substr(0, std::min<std::size_t>(text.size(), width)), width), attr, false);
  }
  // Saves the whole text and not just the visible part, for the occurrence that was drawn.
  f->saved[static_cast<std::size_t>(occ - 1)] = text;
}

namespace {

// Resolves omitted and relative bounds; calls fn for every field number in range.
template <class Fn>
void for_range(OpenScreen* open, std::optional<int> first, std::optional<int> last, Fn fn) {
  if (open == nullptr || open->fields.empty()) return;
  const int n = static_cast<int>(open->fields.size());
  int a = 1, b = n;
  // No bounds means all the fields, and a first without a last means that one field, not the rest
  // from there on.
  if (first) {
    a = resolve(*open, *first);
    b = last ? resolve(*open, *last) : a;
  }
  // Clamping makes any numbers usable: with 5 fields, 3 to 9 covers 3, 4 and 5, and a range that
  // ends before it starts covers nothing.
  a = std::max(1, a);
  b = std::min(n, b);
  for (int i = a; i <= b; ++i) {
    const Element& e = open->element(open->fields[static_cast<std::size_t>(i - 1)].element);
    if (std::holds_alternative<PausePrompt>(e)) continue;
    fn(*open, i);
  }
}

void display_range(std::optional<int> first, std::optional<int> last) {
  for_range(current_screen(), first, last, [](OpenScreen& open, int i) {
    const Element& e = open.element(open.fields[static_cast<std::size_t>(i - 1)].element);
    if (std::holds_alternative<PointBar>(e)) return;
    show_field(open, i);
  });
}

// Reads back what show_field laid out, at the current occurrence. The rows of a text field are
// joined at full width, so character positions match those of the variable.
std::string read_field_cells(const OpenScreen& open, int number) {
  const FieldRecord& f = open.fields[static_cast<std::size_t>(number - 1)];
  const Element& e = open.element(f.element);
  const Position at = position_of(open, f.element, occurrence_of(open, f.element));
  std::string text;
  auto read_row = [&](int row, int col, int width) {
    std::string s(static_cast<std::size_t>(std::max(0, width)), ' ');
    video::read_chars(row, col, width, reinterpret_cast<std::uint8_t*>(s.data()));
    text += s;
  };
  if (const auto* tf = std::get_if<TextField>(&e)) {
    for (int r = 0; r < tf->rows; ++r) read_row(at.row + r, at.col, tf->cols);
  } else {
    read_row(at.row, at.col, width_of(open, f.element));
  }
  return text;
}

// Copies the fields from the screen cells into their variables. Menus are left out, since their
// cells show items and not a value.
void update_range(std::optional<int> first, std::optional<int> last) {
  for_range(current_screen(), first, last, [](OpenScreen& open, int i) {
    FieldRecord& f = open.fields[static_cast<std::size_t>(i - 1)];
    const Element& e = open.element(f.element);
    if (variable_of(e) == nullptr || std::holds_alternative<Menu>(e)) return;
    std::string text = read_field_cells(open, i);
    if (const auto* tf = std::get_if<TextField>(&e)) {
      // Cells beyond the variable's length are not part of the value.
      const int n = string_length(*tf->variable);
      if (n >= 0 && static_cast<int>(text.size()) > n) text.resize(static_cast<std::size_t>(n));
    }
    store_field_text(open, i, text);
    // The saved copy follows the screen, so a later update_from_saved gives this text and not the
    // older one.
    f.saved[static_cast<std::size_t>(occurrence_of(open, f.element) - 1)] = text;
  });
}

// Puts back the text remembered for the current occurrence without looking at the screen. A field
// with nothing saved leaves its variable alone.
void update_saved_range(std::optional<int> first, std::optional<int> last) {
  for_range(current_screen(), first, last, [](OpenScreen& open, int i) {
    FieldRecord& f = open.fields[static_cast<std::size_t>(i - 1)];
    const Element& e = open.element(f.element);
    const Var* var = variable_of(e);
    if (var == nullptr) return;
    const auto& saved = f.saved[static_cast<std::size_t>(occurrence_of(open, f.element) - 1)];
    if (!saved) return;
    if (std::holds_alternative<Menu>(e)) {
      // For a menu the saved text is assigned directly, without going through the menu's picture.
      assign(*var, Value::of_text(*saved));
      return;
    }
    store_field_text(open, i, *saved);
  });
}

}  // namespace

void display_fields() {
  display_range(std::nullopt, std::nullopt);
}
void display_fields(int first) {
  display_range(first, std::nullopt);
}
void display_fields(int first, int last) {
  display_range(first, last);
}
void update_fields() {
  update_range(std::nullopt, std::nullopt);
}
void update_fields(int first) {
  update_range(first, std::nullopt);
}
void update_fields(int first, int last) {
  update_range(first, last);
}
void update_from_saved() {
  update_saved_range(std::nullopt, std::nullopt);
}
void update_from_saved(int first) {
  update_saved_range(first, std::nullopt);
}
void update_from_saved(int first, int last) {
  update_saved_range(first, last);
}

// Row within the window as laid out, without the offset of the repeat's occurrence. Field 0, an
// unknown number or no open screen gives 1.
int field_row(int field) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return 1;
  const FieldRecord* f = open->field(resolve(*open, field));
  if (field == 0 || f == nullptr) return 1;
  return row_of(open->element(f->element));
}

int field_col(int field) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return 1;
  const FieldRecord* f = open->field(resolve(*open, field));
  if (field == 0 || f == nullptr) return 1;
  return col_of(open->element(f->element));
}

// Field 0 or an unknown number stands for the window and gives its height; with no screen open it
// is that of the whole display.
int field_rows(int field) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return kRows;
  const FieldRecord* f = field == 0 ? nullptr : open->field(resolve(*open, field));
  if (f == nullptr) return open->rows;
  const Element& e = open->element(f->element);
  if (const auto* tf = std::get_if<TextField>(&e)) return tf->rows;
  if (const auto* pb = std::get_if<PointBar>(&e)) return pb->height;
  return 1;
}

int field_cols(int field) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return kCols;
  const FieldRecord* f = field == 0 ? nullptr : open->field(resolve(*open, field));
  if (f == nullptr) return open->cols;
  return width_of(*open, f->element);
}

// --- Screen strings and values ---------------------------------------------------------------

Value screen_value(const Element* element) {
  int index = -1;
  OpenScreen* open = owner_of(element, index);
  if (open == nullptr) return Value::of_text("");
  const int width = width_of(*open, index);
  const Position at = position_of(*open, index, occurrence_of(*open, index));
  std::string text(static_cast<std::size_t>(std::max(0, width)), ' ');
  video::read_chars(at.row, at.col, width, reinterpret_cast<std::uint8_t*>(text.data()));
  Value v = Value::of_text(text);
  v.picture = picture_of(*element);
  // A text picture is not passed on; only the other kinds travel with the value.
  if (v.picture && v.picture->kind() == PictureKind::kText) v.picture = nullptr;
  return v;
}

// Writes the value straight to the screen, cut or padded to the element's width so that a shorter
// text leaves nothing of the old one. An element of a screen that is not open is ignored.
void set_screen_value(const Element* element, const Value& value) {
  int index = -1;
  OpenScreen* open = owner_of(element, index);
  if (open == nullptr) return;
  const int width = width_of(*open, index);
  const Position at = position_of(*open, index, occurrence_of(*open, index));
  const Picture* pic = picture_of(*element);
  std::string text;
  if (pic) {
    text = format_value(*pic, value);
  } else {
    text = value.kind == Value::Kind::kString ? value.text : to_text(value);
  }
  text = pad(text, width);
  write_chars(at.row, at.col, text, open->state[static_cast<std::size_t>(index)].colour, false);
}

// --- Statement-level drawing -----------------------------------------------------------------

void show(const Value& value, int row, int col, const Picture* picture) {
  const int r = abs_row(row), c = abs_col(col);
  std::string text;
  if (picture) {
    text = format_value(*picture, value);
  } else {
    text = value.kind == Value::Kind::kString ? value.text : to_text(value);
  }
  if (g_override) {
    write_chars(r, c, text, *g_override, false);
  } else {
    write_chars(r, c, text, 0, true);
  }
  set_current_area(r, c, 1, static_cast<int>(text.size()));
}

void blank(int row, int col, int rows, int cols) {
  const OpenScreen* open = current_screen();
  const int top = open ? open->top : 1, left = open ? open->left : 1;
  const int height = open ? open->rows : kRows, width = open ? open->cols : kCols;
  int r, c;
  // Four zeros mean the whole window; otherwise a row or column of 0 means the current area's.
  if (row == 0 && col == 0 && rows == 0 && cols == 0) {
    r = top;
    c = left;
  } else {
    r = abs_row(row);
    c = abs_col(col);
  }
  // A size of 0 reaches to the window's edge: in a window with top 5 and 10 rows, starting at
  // screen row 8 leaves 5 + 10 - 8 = 7 rows.
  const int h = rows > 0 ? rows : top + height - r;
  const int w = cols > 0 ? cols : left + width - c;
  const std::string blanks(static_cast<std::size_t>(std::max(0, w)), ' ');
  for (int i = 0; i < h; ++i) {
    if (g_override) {
      write_chars(r + i, c, blanks, *g_override, false);
    } else {
      write_chars(r + i, c, blanks, 0, true);
    }
  }
}

// Moves the characters of an area up by count rows, or down when it is negative, and blanks the
// rows left free. Colours stay where they are, except that freed rows take the override if one is
// set.
void scroll(int row, int col, int rows, int cols, int count) {
  // A count of 0 or one outside -25 to 25 scrolls by a single row.
  if (count == 0 || count < -25 || count > 25) count = 1;
  const int r = abs_row(row), c = abs_col(col);
  const int h = std::max(0, std::min(rows, kRows - r + 1));
  const int w = std::max(0, std::min(cols, kCols - c + 1));
  if (h == 0 || w == 0) return;
  // The whole area is read before anything is written, since a row written early may still be
  // needed as the source of another.
  std::vector<std::string> lines(static_cast<std::size_t>(h), std::string(w, ' '));
  for (int i = 0; i < h; ++i) {
    video::read_chars(r + i, c, w, reinterpret_cast<std::uint8_t*>(lines[i].data()));
  }
  const std::string blanks(static_cast<std::size_t>(w), ' ');
  for (int i = 0; i < h; ++i) {
    // With 5 rows and a count of 2, rows 0 to 2 take rows 2 to 4 and rows 3 and 4 are blanked.
    // With -2, rows 0 and 1 are the blanked ones.
    const int from = i + count;  // up: row i takes row i + count
    const bool vacated = from < 0 || from >= h;
    const std::string& text = vacated ? blanks : lines[static_cast<std::size_t>(from)];
    if (vacated && g_override) {
      write_chars(r + i, c, text, *g_override, false);
    } else {
      write_chars(r + i, c, text, 0, true);
    }
  }
}

void set_cursor(int row, int col) {
  // Both zero hides the cursor; a single zero still means the current area's row or column.
  if (row == 0 && col == 0) {
    video::set_cursor_shape(host::CursorShape::kHidden);
    return;
  }
  video::set_cursor(abs_row(row), abs_col(col));
  video::set_cursor_shape(host::CursorShape::kUnderline);
}

// Packs the colours into one attribute. Bit 0x10 of the foreground moves up to the blink bit:
// foreground 0x1E on background 1 gives 0x0E + 0x80 + 0x10 = 0x9E. A negative border leaves the
// border as it is.
void set_colour(int foreground, int background, int border) {
  g_override = static_cast<std::uint8_t>((foreground & 0x0F) | ((foreground & 0x10) * 8) |
                                         ((background & 7) * 16));
  if (border >= 0) {
    g_border = static_cast<std::uint8_t>(video::translation(border & 0x1F) & 0x0F);
    g_border_override = true;
  }
}

// Ends the override for later drawing. The border keeps its colour for now, but the next screen to
// open may set its own again.
void reset_colour() {
  g_override.reset();
  g_border_override = false;
}

std::optional<std::uint8_t> colour_override() {
  return g_override;
}
std::uint8_t default_colour() {
  return g_default;
}

}  // namespace guild::screen
