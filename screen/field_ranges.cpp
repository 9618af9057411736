// Fields of the open screen: the field statements name, the field-range operations (display,
// update, update from the saved copies) and the moves of one field's text between its
// variable, its picture and the screen cells.
#include "screen/field_ranges.h"

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/keyboard.h"
#include "runtime/picture.h"
#include "runtime/video.h"
#include "screen/field_edit.h"
#include "screen/screen_detail.h"

namespace guild::screen {

using namespace detail;

namespace detail {

// The field number n means, after relative numbers are resolved (-1 stays -1).
int resolve(const OpenScreen& open, int n) {
  if (n == -1) return -1;
  if (n == 0) return open.returned;
  // Relative numbers are offset by 16384, so -16384 is the returned field itself: with returned at
  // 5, -16385 gives 4 and -16383 gives 6. The result is not checked against the number of fields.
  if (n < 0) return n + 16384 + open.returned;
  return n;
}

}  // namespace detail

void select_field(int n) {
  OpenScreen* open = current_screen();
  if (open == nullptr) return;
  if (n == -1) {
    open->complete_all = true;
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

// Reports the field last returned, not the one select_field has just stored in current; 0 without
// an open screen.
int current_field() {
  const OpenScreen* open = current_screen();
  return open ? open->returned : 0;
}

// The number is used as an index without a check and must lie in 1..fields.size(); show_field
// looks the field up first and for_range clamps its bounds. An element without a variable gives an
// empty text.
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
    // A negative string_length marks a number, whose text keeps its own length; a string is padded
    // to the variable's length.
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
  // The text may show less than the variable holds; store_field_text formats the value the same
  // way to see whether anything changed before it assigns.
  return format_value(*pic, load(*var));
}

void store_field_text(const OpenScreen& open, int number, std::string_view text) {
  const FieldRecord& f = open.fields[static_cast<std::size_t>(number - 1)];
  const Element& e = open.element(f.element);
  const Var* var = variable_of(e);
  if (var == nullptr) return;
  const Picture* pic = picture_of(e);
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

// Skips the picture and the unchanged-text test of store_field_text, so the value is assigned even
// when the field would read the same.
void store_field_value(const OpenScreen& open, int number, std::string_view value_text) {
  const FieldRecord& f = open.fields[static_cast<std::size_t>(number - 1)];
  const Var* var = variable_of(open.element(f.element));
  if (var != nullptr) assign(*var, Value::of_text(value_text));
}

void show_field(OpenScreen& open, int number) {
  FieldRecord* f = open.field(number);
  if (f == nullptr) return;
  const Element& e = open.element(f->element);
  const int occ = occurrence_of(open, f->element);
  const Position at = position_of(open, f->element, occ);
  const std::uint8_t attr = open.state[static_cast<std::size_t>(f->element)].colour;
  if (std::holds_alternative<Menu>(e)) {
    // The menu branch returns before saved is touched: a menu's saved copy is the text of the item
    // chosen, which MenuRun::choose writes.
    for (const ItemRecord& item : f->items) {
      const Element& ie = open.element(item.element);
      const std::string text = item_text(ie);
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
      // Row r starts at character r * cols: with 20 columns and a text of 30, row 1 starts at 20,
      // takes 10 characters and gets 10 blanks that clear older cells. Rows past the text are
      // blank, and the size test keeps substr from throwing on a start beyond the end.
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
  // The uncut text is saved, so update_from_saved can bring back the part beyond the field's
  // width. Occurrences count from 1, the slots from 0.
  f->saved[static_cast<std::size_t>(occ - 1)] = text;
}

namespace {

// Resolves omitted and relative bounds; calls fn for every field number in range.
template <class Fn>
void for_range(OpenScreen* open, std::optional<int> first, std::optional<int> last, Fn fn) {
  if (open == nullptr || open->fields.empty()) return;
  const int n = static_cast<int>(open->fields.size());
  int a = 1, b = n;
  // A last without a first has no effect. With 8 fields, bounds 3 and 20 run 3 to 8, while 6 and 4
  // run nothing. A first of -1 alone also runs nothing: a is raised to 1 but b stays -1.
  if (first) {
    a = resolve(*open, *first);
    b = last ? resolve(*open, *last) : a;
  }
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

// Rows are joined without separators, the layout show_field writes, so character r * cols + c of a
// text field is the cell in its row r and column c, both from 0.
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

// Moves the cells into the variables and then into the saved copies. A menu is left out because
// its cells hold its items, not one value.
void update_range(std::optional<int> first, std::optional<int> last) {
  for_range(current_screen(), first, last, [](OpenScreen& open, int i) {
    FieldRecord& f = open.fields[static_cast<std::size_t>(i - 1)];
    const Element& e = open.element(f.element);
    if (variable_of(e) == nullptr || std::holds_alternative<Menu>(e)) return;
    std::string text = read_field_cells(open, i);
    if (const auto* tf = std::get_if<TextField>(&e)) {
      // Cells beyond the variable's length are not part of the value.
      const int n = string_length(*tf->variable);
      // Three rows of 20 cells read as 60 characters; for a variable of 50 the last 10 are
      // dropped. A negative length, that of a number, leaves the text whole.
      if (n >= 0 && static_cast<int>(text.size()) > n) text.resize(static_cast<std::size_t>(n));
    }
    store_field_text(open, i, text);
    // The saved copy takes the characters as read, even when store_field_text found the value
    // unchanged and assigned nothing.
    f.saved[static_cast<std::size_t>(occurrence_of(open, f.element) - 1)] = text;
  });
}

void update_saved_range(std::optional<int> first, std::optional<int> last) {
  for_range(current_screen(), first, last, [](OpenScreen& open, int i) {
    FieldRecord& f = open.fields[static_cast<std::size_t>(i - 1)];
    const Element& e = open.element(f.element);
    const Var* var = variable_of(e);
    if (var == nullptr) return;
    const auto& saved = f.saved[static_cast<std::size_t>(occurrence_of(open, f.element) - 1)];
    // An empty slot means no text is saved for this occurrence, so the variable is left as it is,
    // not blanked.
    if (!saved) return;
    if (std::holds_alternative<Menu>(e)) {
      assign(*var, Value::of_text(*saved));
      return;
    }
    // This changes the variable but not the cells; display_fields is what paints them.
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
// Relative numbers work here as in select_field: with field 5 returned, -16385 restores field 4
// alone.
void update_from_saved(int first) {
  update_saved_range(first, std::nullopt);
}
void update_from_saved(int first, int last) {
  update_saved_range(first, last);
}

}  // namespace guild::screen
