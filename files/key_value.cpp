/*
 * Turns the fields of a record buffer into byte strings that sort correctly when compared as
 * unsigned bytes, tests such strings for blankness, and builds key file names. KeyLayout::of
 * resolves the declared field numbers once; encode_key then walks that layout and lets
 * encode_component write one component after another. is_blank_key works on the encoded value, not
 * the record, so a change to an encoding must be matched there. Both sides consult the loaded
 * collating weights, so a value must be tested under the same options it was encoded with.
 */
#include "files/key_value.h"

#include <cstring>

#include "runtime/options.h"

namespace guild::files {

KeyLayout KeyLayout::of(const FileDecl& file, const KeyDecl& key) {
  KeyLayout layout;
  layout.flags = key.flags;
  for (int number : key.fields) {
    KeyComponent c;
    c.field_number = static_cast<std::uint16_t>(number);
    // A number outside the declared fields keeps the component's defaults, a string of length 0,
    // and so adds no bytes to the key.
    if (number >= 1 && static_cast<std::size_t>(number) <= file.fields.size()) {
      const FieldDecl& f = file.fields[static_cast<std::size_t>(number) - 1];
      c.type_code = f.type_code;
      c.offset = f.offset;
      c.length = f.length;
    }
    layout.components.push_back(c);
    layout.key_length = static_cast<std::uint16_t>(layout.key_length + c.length);
  }
  return layout;
}

namespace {

bool is_string_type(std::uint8_t type_code) {
  return type_code == kTypeString || type_code == kTypePicture || type_code == kTypeGroup;
}

// Big-endian copy of a little-endian number with the sign bit inverted.
void encode_signed(const std::uint8_t* field, std::uint16_t length, std::uint8_t* out) {
  // The lowest stored byte goes last. SHORT 1, stored 01 00, becomes 80 01; SHORT -2, stored FE
  // FF, becomes 7F FE and sorts before it.
  for (std::uint16_t i = 0; i < length; ++i) out[i] = field[length - 1 - i];
  if (length > 0) out[0] ^= 0x80;
}

}  // namespace

void encode_component(std::uint8_t type_code, const std::uint8_t* field, std::uint16_t length,
                      bool case_insensitive, std::uint8_t* out) {
  switch (type_code) {
    case kTypeByte:
      std::memcpy(out, field, length);
      return;
    case kTypeShort:
    case kTypeLong:
      encode_signed(field, length, out);
      return;
    case kTypeReal: {
      for (std::uint16_t i = 0; i < length; ++i) out[i] = field[length - 1 - i];
      if (length == 0) return;
      if (out[0] & 0x80) {
        // A larger magnitude means a smaller negative number, so inverting all bits reverses their
        // order and also clears the top bit, placing them below the positives.
        for (std::uint16_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
      } else {
        out[0] ^= 0x80;
      }
      return;
    }
    case kTypeDecimal: {
      if (length == 0) return;
      // The sign sits in the top bit of the first byte and the bytes are already in sorting order,
      // so nothing is reversed: 01 23 becomes 81 23, and 81 23 becomes 7E DC.
      if (field[0] & 0x80) {
        for (std::uint16_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(~field[i]);
      } else {
        std::memcpy(out, field, length);
        out[0] |= 0x80;
      }
      return;
    }
    default: {
      // Strings, groups and picture strings.
      const bool weighted = options::loaded();
      for (std::uint16_t i = 0; i < length; ++i) {
        std::uint8_t c = field[i];
        // Folding comes before weighting because the weights are looked up by character: 'a' (61h)
        // becomes 'A' (41h) and then takes the weight of 'A'.
        if (case_insensitive && c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
        out[i] = weighted ? options::weight(c) : c;
      }
      return;
    }
  }
}

void encode_key(const KeyLayout& layout, const std::uint8_t* record, std::uint8_t* out) {
  const bool nocase = layout.case_insensitive();
  for (const KeyComponent& c : layout.components) {
    encode_component(c.type_code, record + c.offset, c.length, nocase, out);
    // Components are packed without separators; their fixed lengths keep the boundaries in the
    // same place in two values of one key.
    out += c.length;
  }
}

std::vector<std::uint8_t> key_value(const KeyLayout& layout, const std::uint8_t* record) {
  std::vector<std::uint8_t> v(layout.key_length);
  encode_key(layout, record, v.data());
  return v;
}

bool is_blank_key(const KeyLayout& layout, const std::uint8_t* value) {
  for (const KeyComponent& c : layout.components) {
    const std::uint8_t* p = value;
    // Advanced before the tests, so each `continue` below leaves `value` at the next component.
    value += c.length;
    if (c.length == 0) continue;
    if (is_string_type(c.type_code)) {
      // String bytes in an encoded value are already weighted, so a blank must be recognized by
      // its weight.
      const std::uint8_t blank = options::loaded() ? options::weight(' ') : ' ';
      for (std::uint16_t i = 0; i < c.length; ++i) {
        if (p[i] != blank) return false;
      }
      continue;
    }
    if (c.type_code == kTypeByte) {
      for (std::uint16_t i = 0; i < c.length; ++i) {
        if (p[i] != 0) return false;
      }
      continue;
    }
    // SHORT, LONG, REAL and DECIMAL: a zero encodes as 80h 00h ...; a negative zero (REAL
    // -0.0, DECIMAL with sign nibble 8 and zero digits) as 7Fh FFh ...
    const bool signed_zero = c.type_code == kTypeReal || c.type_code == kTypeDecimal;
    const bool positive = p[0] == 0x80;
    const bool negative = signed_zero && p[0] == 0x7F;
    if (!positive && !negative) return false;
    const std::uint8_t rest = positive ? 0x00 : 0xFF;
    for (std::uint16_t i = 1; i < c.length; ++i) {
      if (p[i] != rest) return false;
    }
  }
  return true;
}

std::string with_extension(const std::string& name, const std::string& extension) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.find_last_of('.');
  std::string stem = name;
  // A dot before the last separator belongs to a directory: "a.b/data" has no extension and is
  // kept whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    stem = name.substr(0, dot);
  }
  return stem + extension;
}

std::string key_file_name(const std::string& data_file_name, int key_number, bool index) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string ext = index ? ".I" : ".K";
  // Key 1 gives "01", key 35 "0Z", and key 36 "10". The number must not be negative, and the
  // digits repeat after 1295.
  ext += kDigits[(key_number / 36) % 36];
  ext += kDigits[key_number % 36];
  return with_extension(data_file_name, ext);
}

}  // namespace guild::files
