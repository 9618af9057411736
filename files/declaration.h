// A data file as the program declares it: name, prefix, attributes, fields, keys, memo, and
// the record and memo buffers the operations read into and write from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace guild::files {

// Descriptor type codes stored in the data-file header.
enum TypeCode : std::uint8_t {
  kTypeLong = 1,
  kTypeReal = 2,
  kTypeString = 3,
  kTypeShort = 4,
  kTypeByte = 5,
  kTypePicture = 6,
  kTypeGroup = 7,
  kTypeDecimal = 8,
};

// Attribute word bits.
enum Attribute : std::uint16_t {
  kAttrLocked = 0x01,
  kAttrOwner = 0x02,
  kAttrScrambled = 0x04,
  kAttrMemo = 0x08,
  kAttrNoOpen = 0x10,
  kAttrReclaim = 0x20,
  kAttrCreate = 0x80,
};

// Key flag byte bits (low four bits: 0 key, 1 index).
enum KeyFlag : std::uint8_t {
  kKeyIndex = 0x01,
  kKeyDuplicates = 0x10,
  kKeyNoCase = 0x20,
  kKeyBlanks = 0x40,
};

struct FieldDecl {
  std::uint8_t type_code = kTypeString;
  std::string name;  // full name with prefix, "GLD:LAST"
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::uint8_t digits = 0;  // DECIMAL: total digits
  std::uint8_t places = 0;
};

struct KeyDecl {
  std::string name;  // "GLD:BY_NAME"
  std::uint8_t flags = 0;
  std::vector<int> fields;  // component field numbers, counted from 1
};

struct FileDecl {
  std::string label;   // "GUILD"
  std::string name;    // "GUILD.DAT"
  std::string prefix;  // "GLD"
  std::uint16_t attributes = 0;
  std::uint16_t record_size = 0;  // the buffer, without the 5-byte prefix
  std::vector<FieldDecl> fields;
  std::vector<KeyDecl> keys;
  std::uint16_t memo_size = 0;
  std::string record_name = "RECORD";
  std::string memo_name = "MEMO";
  std::uint8_t* record = nullptr;  // record_size bytes
  std::uint8_t* memo = nullptr;    // memo_size bytes

  bool has_memo() const { return (attributes & kAttrMemo) != 0; }
};

}  // namespace guild::files
