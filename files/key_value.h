// Key values: the byte strings a key file orders its entries by.
//
// A key value is the concatenation of its components' encodings, each exactly as long as
// its field, chosen so that comparing two values byte by byte as unsigned numbers gives the
// order of the values: strings (case-folded for a case-insensitive key, then weighted by
// the collating sequence when an options file was loaded), BYTE as is, SHORT and LONG
// big-endian with the sign bit inverted, REAL big-endian with negatives fully inverted,
// DECIMAL with negatives fully inverted and positives getting the top bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/declaration.h"

namespace guild::files {

struct KeyComponent {
  std::uint8_t type_code = kTypeString;
  std::uint16_t field_number = 0;  // counted from 1
  std::uint16_t offset = 0;        // in the record buffer
  std::uint16_t length = 0;
};

// What a key needs from its declaration to build values from a record buffer.
struct KeyLayout {
  std::vector<KeyComponent> components;
  std::uint16_t key_length = 0;  // sum of the component lengths
  std::uint8_t flags = 0;        // the declared flag byte

  static KeyLayout of(const FileDecl& file, const KeyDecl& key);

  std::uint16_t entry_size() const { return static_cast<std::uint16_t>(key_length + 4); }
  // Entries per 512-byte node: 499 div entry size.
  int max_entries() const { return 499 / entry_size(); }
  bool allows_duplicates() const { return (flags & kKeyDuplicates) != 0; }
  bool case_insensitive() const { return (flags & kKeyNoCase) != 0; }
  bool enters_blanks() const { return (flags & kKeyBlanks) != 0; }
  bool is_index() const { return (flags & 0x0F) == kKeyIndex; }
};

// Encodes one component from its field bytes into `out` (length bytes).
void encode_component(std::uint8_t type_code, const std::uint8_t* field, std::uint16_t length,
                      bool case_insensitive, std::uint8_t* out);
// Builds the key value of a record buffer into `out` (key_length bytes).
void encode_key(const KeyLayout& layout, const std::uint8_t* record, std::uint8_t* out);
std::vector<std::uint8_t> key_value(const KeyLayout& layout, const std::uint8_t* record);

// True when every component of an encoded value is blank: blanks only for a string, zero
// for a number (either sign), all zero digits for a DECIMAL (either sign nibble).
bool is_blank_key(const KeyLayout& layout, const std::uint8_t* value);

// True when the record gets an entry in the key (the key enters blanks, or its value is
// not blank).
inline bool belongs_to_key(const KeyLayout& layout, const std::uint8_t* value) {
  return layout.enters_blanks() || !is_blank_key(layout, value);
}

// The key file name: the data file name with its extension replaced by ".K" (".I" for an
// index) and the key number (counted from 1 among the file's keys and indexes) in two
// base-36 digits, 0-9 then A-Z.
std::string key_file_name(const std::string& data_file_name, int key_number, bool index);
// The name with its extension (the part after the last dot of the last path element)
// replaced by `extension` (given with its dot, ".KTP").
std::string with_extension(const std::string& name, const std::string& extension);

}  // namespace guild::files
