/*
 * Settles a save or delete that was refused because another operator changed or deleted the record
 * first. For a change, each field is read as display text in three versions, the texts are
 * compared, and a window lists the fields whose stored text moved. For a deletion, a message
 * naming who deleted it is built and shown. The functions here decide and prepare only: adding,
 * deleting or saving again is left to the caller, which acts on the returned bool.
 */
#include "app/refused_save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/info_window.h"
#include "app/other_operators.h"
#include "runtime/error.h"
#include "runtime/keys.h"

namespace guild::app {
namespace {

// A row is 16 + 28 + 1 + 28 = 73 columns wide, the 1 being the blank between the two values.
constexpr int kLabelWidth = 16;
constexpr int kValueWidth = 28;
constexpr std::uint8_t kHeadingAttribute = 0x4E;
// The windows that ask a question compare the answer with Enter, so anything else counts as Esc,
// the choice that takes or deletes nothing.
constexpr int kEnterOrEsc[] = {key::kEnter, key::kEsc};

// This text is also what the versions are compared by, so two values that format alike count as
// unchanged.
std::string shown(const FormField& field) {
  const Value value = load(*field.variable);
  if (field.picture != nullptr) return clip(format_value(*field.picture, value));
  std::string text = clip(value.text);
  // A memo keeps its line breaks and runs of blanks out of a one-line cell.
  std::replace(text.begin(), text.end(), '\r', ' ');
  // Characters are swapped one for one: "A\r\nB" becomes "A", two blanks, "B".
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The variables read from whatever image is in the buffer at the time. The result keeps the order
// of `fields`, so index i means the same field in every list made this way.
std::vector<std::string> read_fields(std::span<const FormField> fields) {
  std::vector<std::string> values;
  values.reserve(fields.size());
  for (const FormField& f : fields) values.push_back(shown(f));
  return values;
}

// Cuts or pads to exactly `width`: "MARY" at 16 gets 12 blanks. Without the fixed width the
// columns would not line up.
std::string cell(std::string_view text, int width) {
  std::string out(text.substr(0, static_cast<std::size_t>(width)));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

InfoLine row_of(std::string_view label, std::string_view left, std::string_view right,
                std::uint8_t attribute = 0) {
  return {cell(label, kLabelWidth) + cell(left, kValueWidth) + " " + cell(right, kValueWidth),
          attribute};
}

std::string deleted_text(files::FileDecl& file, std::string_view noun, std::uint32_t record,
                         const files::RecordImage& image) {
  std::string text = std::string(noun) + " WAS DELETED BY " + deleted_by(file, record, image);
  TimeParts at;
  // Only a zero result adds the time; otherwise the sentence ends after the name.
  if (time_parts(static_cast<std::int32_t>(files::deleted_at(file, record, image)), at) == 0) {
    // The remainders keep each part below 100, so even "-99:-99" and its terminator fit the 8
    // bytes.
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", at.hours % 100, at.minutes % 100);
    text += " AT " + std::string(hhmm);
  }
  return text;
}

}  // namespace

// Copies the bytes, so they outlast a later load into the same buffers. A file without a memo
// leaves that part empty.
BufferBytes BufferBytes::of(const files::FileDecl& file) {
  BufferBytes b;
  if (file.record != nullptr) b.record.assign(file.record, file.record + file.record_size);
  if (file.memo != nullptr) b.memo.assign(file.memo, file.memo + file.memo_size);
  return b;
}

// Each part is copied only when its size still matches the declaration, which keeps the copy from
// running past the buffer.
void BufferBytes::put_back(files::FileDecl& file) const {
  if (file.record != nullptr && record.size() == file.record_size) {
    std::memcpy(file.record, record.data(), record.size());
  }
  if (file.memo != nullptr && memo.size() == file.memo_size) {
    std::memcpy(file.memo, memo.data(), memo.size());
  }
}

std::vector<FieldVersions> field_versions(files::FileDecl& file, std::span<const FormField> fields,
                                          const files::RecordImage& before,
                                          const files::RecordImage& theirs) {
  // Must come first, as the loads below overwrite what the operator typed.
  const BufferBytes yours = BufferBytes::of(file);
  files::load_image_into_buffer(file, before);
  const std::vector<std::string> was = read_fields(fields);
  files::load_image_into_buffer(file, theirs);
  const std::vector<std::string> now = read_fields(fields);
  // Must come before the last read: otherwise `mine` would repeat the stored version and the typed
  // values would be lost.
  yours.put_back(file);
  const std::vector<std::string> mine = read_fields(fields);
  std::vector<FieldVersions> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out.push_back({fields[i].label, was[i], now[i], mine[i]});
  }
  return out;
}

namespace {

// The window's rows of every field the other operator changed: their value beside
// `right_field` of the versions, under a heading, then a blank line.
std::vector<InfoLine> changed_field_rows(const std::vector<FieldVersions>& versions,
                                         const char* theirs_heading, const char* right_heading,
                                         std::string FieldVersions::*right_field) {
  std::vector<InfoLine> lines;
  lines.push_back(row_of("FIELD", theirs_heading, right_heading, kHeadingAttribute));
  for (const FieldVersions& v : versions) {
    // Compares with the starting value, not with yours: a field that only this operator changed is
    // not listed, while one that both changed is.
    if (v.theirs != v.before) lines.push_back(row_of(v.label, v.theirs, v.*right_field));
  }
  lines.push_back({});
  return lines;
}

}  // namespace

// Merges field by field. Started from A with B stored now, a field still at A becomes B after
// Enter, but one typed to C stays C.
bool resolve_changed_save(files::FileDecl& file, std::span<const FormField> fields,
                          files::RecordImage& image) {
  const files::RecordImage their = files::theirs(file);
  const std::vector<FieldVersions> versions = field_versions(file, fields, image, their);
  std::vector<InfoLine> lines =
      changed_field_rows(versions, "THEIRS", "YOURS", &FieldVersions::yours);
  lines.push_back({"Enter: take theirs where you changed nothing   Esc: keep yours"});
  const int answer = show_info_window({.title = " " + error_text_of(kChangedByOther) + " ",
                                       .lines = lines,
                                       .answers = kEnterOrEsc});
  const bool take_theirs = answer == key::kEnter;
  if (take_theirs) {
    // Theirs under every field, then the fields the operator changed back on top.
    std::vector<Value> typed;
    // Takes the full values, since the versions hold only clipped display text, and takes them
    // before the load replaces them.
    for (const FormField& f : fields) typed.push_back(load(*f.variable));
    files::load_image_into_buffer(file, their);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (versions[i].yours != versions[i].before) assign(*fields[i].variable, typed[i]);
    }
  }
  // Waits until here because the old image is the base for the comparison above.
  image = their;
  files::set_image(file, image);
  return take_theirs;
}

bool offer_add_after_delete(files::FileDecl& file, std::string_view noun, std::uint32_t record,
                            const files::RecordImage& image) {
  const InfoLine lines[] = {
      {deleted_text(file, noun, record, image)},
      {},
      {"Enter: add yours as a new " + std::string(noun) + "   Esc: drop yours"},
  };
  return show_info_window({.title = " " + error_text_of(kDeletedByOther) + " ",
                           .lines = lines,
                           .answers = kEnterOrEsc}) == key::kEnter;
}

// The right column shows the starting value, not the form's, since a delete does not store what
// was typed.
bool confirm_delete_changed(files::FileDecl& file, std::span<const FormField> fields,
                            files::RecordImage& image) {
  const files::RecordImage their = files::theirs(file);
  const std::vector<FieldVersions> versions = field_versions(file, fields, image, their);
  std::vector<InfoLine> lines =
      changed_field_rows(versions, "NOW", "WHEN YOU OPENED IT", &FieldVersions::before);
  lines.push_back({"Enter: delete it as it is now   Esc: keep it"});
  const bool erase = show_info_window({.title = " " + error_text_of(kChangedByOther) + " ",
                                       .lines = lines,
                                       .answers = kEnterOrEsc}) == key::kEnter;
  // Only Enter moves the image on; after Esc both it and the file layer's copy stay as they were.
  if (erase) {
    image = their;
    files::set_image(file, image);
  }
  return erase;
}

// Passes no answers and drops the result, as nothing is left to decide.
void tell_already_deleted(files::FileDecl& file, std::string_view noun, std::uint32_t record,
                          const files::RecordImage& image) {
  const InfoLine lines[] = {{deleted_text(file, noun, record, image)}, {}, {"Press any key"}};
  show_info_window({.title = " " + error_text_of(kDeletedByOther) + " ", .lines = lines});
}

}  // namespace guild::app
