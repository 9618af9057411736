// Shared pieces of the data-file, memo-file and declaration tests: a temporary folder, a
// halt hook that throws what the halt carried, a fixed clock, and byte helpers.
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

#include "files/file_halt.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/clock.h"
#include "runtime/host/file.h"

namespace guild::files::datatest {

// What a halt carried, thrown by the test hook.
struct FileHalted {
  std::string context;
  int code = 0;
};

inline void throw_file_halt(const std::string& context, int code) {
  throw FileHalted{context, code};
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_all(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_all(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of an existing file in place (never truncating it on the way, so that a
// reader with the file open sees only the old or the new bytes).
inline void patch(const std::string& name, std::size_t offset, const Bytes& bytes) {
  std::fstream io(name, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void truncate_to(const std::string& name, std::size_t size) {
  std::filesystem::resize_file(name, size);
}

inline std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void put_le16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& b, std::uint32_t v) {
  put_le16(b, static_cast<std::uint16_t>(v));
  put_le16(b, static_cast<std::uint16_t>(v >> 16));
}
inline void put_text(Bytes& b, const std::string& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? s[i] : ' ');
}
inline Bytes le32_bytes(std::uint32_t v) {
  Bytes b;
  put_le32(b, v);
  return b;
}

// 14 March 1991, 10:20:30.45: the clock of every test unless it sets another.
inline host::LocalTime test_time() {
  return host::LocalTime{1991, 3, 14, 10, 20, 30, 45};
}
// Its standard time number.
inline constexpr std::uint32_t kTestTimeNumber = 10 * 360000 + 20 * 6000 + 30 * 100 + 45 + 1;

// A fresh folder per test, removed afterwards; halts throw FileHalted, the clock is fixed.
class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/guild_data_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    set_halt_hook(&throw_file_halt);
    host::set_fixed_clock(test_time());
    set_error_code(0);
    set_dos_error(0, 0);
  }
  void TearDown() override {
    set_halt_hook(nullptr);
    host::set_fixed_clock(std::nullopt);
    host::set_fault_hook(nullptr);
    clear_open_files();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace guild::files::datatest
