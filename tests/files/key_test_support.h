// Shared pieces of the key tests: a temporary folder, a halt hook that throws, and
// declarations with the field layout of the member and organization files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/declaration.h"
#include "files/file_halt.h"

namespace guild::files::testing {

// What a halt carried, thrown by the test hook.
struct Halted {
  std::string context;
  int code = 0;
};

inline void throwing_halt(const std::string& context, int code) {
  throw Halted{context, code};
}

// A fresh folder per test, removed afterwards; halts throw Halted while it lives.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/guild_keys_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    set_halt_hook(&throwing_halt);
  }
  void TearDown() override {
    set_halt_hook(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  static std::vector<std::uint8_t> read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
  }
  static void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  std::string dir_;
};

inline FieldDecl field(std::uint8_t type, const char* name, std::uint16_t offset,
                       std::uint16_t length, std::uint8_t digits = 0) {
  FieldDecl f;
  f.type_code = type;
  f.name = name;
  f.offset = offset;
  f.length = length;
  f.digits = digits;
  return f;
}

// The member file's layout: 168-byte record, 15 fields, six keys.
inline FileDecl member_decl() {
  FileDecl d;
  d.label = "GUILD";
  d.name = "GUILD.DAT";
  d.prefix = "GLD";
  d.attributes = kAttrCreate | kAttrReclaim | kAttrMemo;
  d.record_size = 168;
  d.memo_size = 210;
  d.fields = {field(kTypeString, "GLD:LAST", 0, 20),
              field(kTypeString, "GLD:FIRST", 20, 20),
              field(kTypeString, "GLD:FIRST_INTL", 40, 1),
              field(kTypeString, "GLD:M", 41, 1),
              field(kTypeString, "GLD:CLUB", 42, 25),
              field(kTypeString, "GLD:POSITION", 67, 15),
              field(kTypeString, "GLD:ADDRESS1", 82, 20),
              field(kTypeString, "GLD:CITY", 102, 20),
              field(kTypeString, "GLD:ZIP", 122, 10),
              field(kTypeString, "GLD:STATE", 132, 2),
              field(kTypeDecimal, "GLD:HOMEPHON", 134, 6, 11),
              field(kTypeDecimal, "GLD:WORKPHON", 140, 6, 11),
              field(kTypeLong, "GLD:HIRED", 146, 4),
              field(kTypeDecimal, "GLD:BIRTH", 150, 3, 5),
              field(kTypeString, "GLD:SPOUSE", 153, 15)};
  d.keys = {{"GLD:BY_NAME", 0x30, {1, 2, 4}}, {"GLD:BY_CLUB", 0x30, {5}},
            {"GLD:BY_POSITION", 0x30, {6}},   {"GLD:ZIPKEY", 0x30, {9}},
            {"GLD:BY_HIRED", 0x30, {13}},     {"GLD:BY_BIRTH", 0x70, {14}}};
  return d;
}

// The organization file's layout: one STRING(25), one key without duplicates.
inline FileDecl organization_decl() {
  FileDecl d;
  d.label = "ORGANZTN";
  d.name = "ORGANZTN.DAT";
  d.prefix = "ORG";
  d.attributes = kAttrCreate | kAttrReclaim;
  d.record_size = 25;
  d.fields = {field(kTypeString, "ORG:ORGANIZATION", 0, 25)};
  d.keys = {{"ORG:BY_ORGANZTN", 0x20, {1}}};
  return d;
}

// A blank-padded copy of `text` into a field.
inline void put_text(std::uint8_t* field_bytes, std::size_t length, const std::string& text) {
  std::memset(field_bytes, ' ', length);
  std::memcpy(field_bytes, text.data(), std::min(length, text.size()));
}

inline void put_long(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}

// DECIMAL(n,0) packing of a non-negative number into `bytes` bytes (sign nibble 0).
inline void put_decimal(std::uint8_t* p, int bytes, std::uint64_t v) {
  const int digits = bytes * 2 - 1;
  std::memset(p, 0, static_cast<std::size_t>(bytes));
  for (int d = digits - 1; d >= 0; --d) {
    const int nibble = d + 1;  // nibble 0 is the sign
    const auto digit = static_cast<std::uint8_t>(v % 10);
    v /= 10;
    if (nibble % 2 == 0) {
      p[nibble / 2] |= static_cast<std::uint8_t>(digit << 4);
    } else {
      p[nibble / 2] |= digit;
    }
  }
}

}  // namespace guild::files::testing
