// What the field editors share: a view of the field being edited, national upper and lower
// case, the editing-mode scope of a field, and the required-field check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/field_keys.h"
#include "screen/screen.h"

namespace guild::screen::detail {

struct FieldView {
  OpenScreen* open = nullptr;
  FieldRecord* field = nullptr;
  int number = 0;
  int element = -1;
  int occurrence = 1;
  Position at;  // screen coordinates of the field at its occurrence
  int width = 0;
  int height = 1;
  std::uint8_t colour = 0;  // effective colour
  std::uint8_t select = 0;  // effective selection colour
  std::uint16_t flags = 0;
  const Var* variable = nullptr;
  const Picture* picture = nullptr;

  std::optional<std::string>& saved() const {
    return field->saved[static_cast<std::size_t>(occurrence - 1)];
  }
  bool complete_all() const { return open->complete_all; }
};

FieldView view_of(OpenScreen& open, int number);

// Upper and lower case through the options block's alphabets (a-z and the national letters).
std::uint8_t upper_char(std::uint8_t c);
std::uint8_t lower_char(std::uint8_t c);
std::string upper_text(std::string_view text);
bool all_blank(std::string_view text);

// The length of a string variable, -1 for a numeric one.
int string_length(const Var& var);

// Flags 2000h / 4000h set the insert mode for the field and 0800h Num Lock; both are put back
// when the field is left.
class EditScope {
 public:
  explicit EditScope(std::uint16_t flags);
  ~EditScope();
  EditScope(const EditScope&) = delete;
  EditScope& operator=(const EditScope&) = delete;

 private:
  bool restore_mode_ = false;
  bool saved_mode_ = false;
  bool numlock_ = false;
};

// Writes `text` (cut or blank-padded to width) at the field's place in `attribute`.
void draw(const FieldView& view, int row, int col, std::string_view text, int width,
          std::uint8_t attribute);
// The field's cursor is hidden once the field is left.
void hide_cursor();

}  // namespace guild::screen::detail
