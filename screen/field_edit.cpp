// Helpers the field editors share.
#include "screen/field_edit.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/options.h"
#include "runtime/picture.h"
#include "runtime/video.h"

namespace guild::screen::detail {

// Gathers what an editor needs about a field. The occurrence comes first, since the position and
// saved() depend on it. The view is a snapshot with pointers into `open`: after the repeat index
// changes, a new one is needed. Menus and point bars get no variable or picture.
FieldView view_of(OpenScreen& open, int number) {
  FieldView v;
  v.open = &open;
  v.field = open.field(number);
  v.number = number;
  v.element = v.field->element;
  v.occurrence = occurrence_of(open, v.element);
  v.at = position_of(open, v.element, v.occurrence);
  v.width = width_of(open, v.element);
  const ElementState& st = open.state[static_cast<std::size_t>(v.element)];
  v.colour = st.colour;
  v.select = st.select_colour;
  const Element& e = open.element(v.element);
  v.flags = flags_of(e);
  if (const auto* x = std::get_if<EntryField>(&e)) {
    v.variable = x->variable;
    v.picture = x->picture;
  } else if (const auto* t = std::get_if<TextField>(&e)) {
    v.variable = t->variable;
    v.picture = t->picture;
    v.height = t->rows;
  } else if (const auto* p = std::get_if<PausePrompt>(&e)) {
    v.picture = p->picture;
  }
  return v;
}

std::uint8_t upper_char(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  if (c < 0x80) return c;
  // The two alphabets are parallel: the letter at index i of one pairs with index i of the other.
  // The bounds test covers an upper alphabet shorter than the lower one, and a character without a
  // partner comes back unchanged.
  const std::string_view lower = options::lower_alphabet();
  const std::string_view upper = options::upper_alphabet();
  const std::size_t i = lower.find(static_cast<char>(c));
  if (i != std::string_view::npos && i < upper.size()) return static_cast<std::uint8_t>(upper[i]);
  return c;
}

std::uint8_t lower_char(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A' + 'a');
  if (c < 0x80) return c;
  const std::string_view lower = options::lower_alphabet();
  const std::string_view upper = options::upper_alphabet();
  const std::size_t i = upper.find(static_cast<char>(c));
  if (i != std::string_view::npos && i < lower.size()) return static_cast<std::uint8_t>(lower[i]);
  return c;
}

std::string upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper_char(static_cast<std::uint8_t>(c)));
  return out;
}

// Zero bytes count as blanks, and an empty text is blank too.
bool all_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == 0; });
}

int string_length(const Var& var) {
  return var.type == Type::kString || var.type == Type::kPicture || var.type == Type::kGroup
             ? var.size
             : -1;
}

EditScope::EditScope(std::uint16_t flags) {
  // With neither flag the mode is left alone, so a change made with Ins lasts beyond the field.
  // With either one the old mode returns on leaving, whatever Ins did meanwhile. If both are set,
  // overwrite wins.
  if (flags & (kOverwrite | kInsert)) {
    restore_mode_ = true;
    saved_mode_ = insert_mode();
    set_insert_mode((flags & kOverwrite) == 0);
  }
  if (flags & kNumLock) {
    numlock_ = true;
    keyboard::set_numlock(true);
  }
}

EditScope::~EditScope() {
  if (restore_mode_) set_insert_mode(saved_mode_);
  if (numlock_) keyboard::restore_numlock();
}

void draw(const FieldView& view, int row, int col, std::string_view text, int width,
          std::uint8_t attribute) {
  (void)view;
  if (width <= 0) return;
  std::string line(text.substr(0, std::min<std::size_t>(text.size(), width)));
  line.resize(static_cast<std::size_t>(width), ' ');
  // A zero byte written with kUseAttribute would leave the old character in its cell, so zeros
  // become blanks and earlier text cannot show through.
  for (char& c : line) {
    if (c == 0) c = ' ';
  }
  video::write_cells(row, col, width, attribute, video::kUseAttribute,
                     reinterpret_cast<const std::uint8_t*>(line.data()));
}

void hide_cursor() {
  video::set_cursor_shape(host::CursorShape::kHidden);
}

}  // namespace guild::screen::detail
