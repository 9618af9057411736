// What a form shows when another operator changed or deleted its record before the save
// (PUT and DELETE refused with 73 or 74), and how the form's values and image come back.
//
// The form names its fields (label, variable, picture); the differences are found by loading
// each image into the record buffer in turn and reading the fields, so the buffer holds the
// operator's own values again whenever a function here returns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/declaration.h"
#include "files/shared_access.h"
#include "runtime/error.h"
#include "runtime/picture.h"
#include "runtime/values.h"

namespace guild::app {

struct FormField {
  std::string_view label;
  const Var* variable = nullptr;
  const Picture* picture = nullptr;  // null: the text without trailing blanks
};

// The record and memo buffers' bytes, to put back after another image was loaded.
struct BufferBytes {
  std::vector<std::uint8_t> record, memo;
  static BufferBytes of(const files::FileDecl& file);
  void put_back(files::FileDecl& file) const;
  bool operator==(const BufferBytes&) const = default;
};

// A field as the window shows it: theirs (the stored value now), yours (the form's), and the
// value both started from.
struct FieldVersions {
  std::string_view label;
  std::string before, theirs, yours;
};
// Every form field, read from the image the form started from, the other operator's version
// and the buffer.
std::vector<FieldVersions> field_versions(files::FileDecl& file, std::span<const FormField> fields,
                                          const files::RecordImage& before,
                                          const files::RecordImage& theirs);

// The save was refused, changed: the window lists each field whose stored value differs from
// the image, theirs beside yours. Enter: the fields the operator left alone take theirs;
// Esc: every field keeps yours. Either way the image becomes theirs (also given to the file
// layer), so the next save goes through, replacing theirs after Esc. True after Enter.
bool resolve_changed_save(files::FileDecl& file, std::span<const FormField> fields,
                          files::RecordImage& image);

// The save was refused, deleted: "MEMBER WAS DELETED BY MARY AT 10:47". True (Enter) when the
// form's values are to be added as a new record, false (Esc) to drop them.
bool offer_add_after_delete(files::FileDecl& file, std::string_view noun, std::uint32_t record,
                            const files::RecordImage& image);

// A delete refused, changed: the window shows their version beside what the operator saw.
// True (Enter) to delete it all the same (the image becomes theirs), false (Esc) to keep it.
bool confirm_delete_changed(files::FileDecl& file, std::span<const FormField> fields,
                            files::RecordImage& image);

// A delete refused, deleted: the record is gone already; the window says by whom.
void tell_already_deleted(files::FileDecl& file, std::string_view noun, std::uint32_t record,
                          const files::RecordImage& image);

}  // namespace guild::app
