// Shared pieces of the record-operation tests: a private folder made the current one (the
// declared names are relative), halts that throw what they carried, a fixed clock, and
// helpers that fill the member and organization buffers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "common_fixture.h"
#include "files/checker.h"
#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/host/clock.h"
#include "runtime/host/file.h"

namespace guild::files::recordtest {

struct Halted {
  std::string context;
  int code = 0;
};

// Installed by SetUp as the halt hook. The throw unwinds out of the halting operation instead of
// returning to it, so a test can catch Halted and compare its code.
inline void throwing_halt(const std::string& context, int code) {
  throw Halted{context, code};
}

using Bytes = std::vector<std::uint8_t>;

// A missing file gives no bytes, just like an empty one.
inline Bytes read_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The position at + 3 must lie inside b. Each byte is widened before its shift, because a top byte
// of 80h or more shifted by 24 would not fit a signed int. Bytes 01 02 00 00 give 1 + 2 * 256 =
// 513.
inline std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Blanks go in first, so a short text is padded and a long one is cut at size, with no ending
// zero: AB in a field of 5 becomes AB and three blanks.
inline void fill(std::uint8_t* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Undoes fill for comparisons, except that blanks at the end of the text itself are lost too; an
// all-blank field gives an empty string.
inline std::string clipped(const std::uint8_t* field, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The organization buffer.
inline void org(const std::string& name) {
  fill(app::organztn_record().organization, sizeof app::organztn_record().organization, name);
}
inline std::string org_name() {
  return clipped(app::organztn_record().organization, sizeof app::organztn_record().organization);
}
inline Key org_key() {
  return key_of(app::ORGANZTN(), 1);
}

// The member buffer: last name, first name and club; everything else blank or zero.
inline void member(const std::string& last, const std::string& first = "",
                   const std::string& club = "") {
  // Cleared first so that fields left by an earlier record do not end up in the next one.
  app::clear_guild_record();
  app::GuildRecord& r = app::guild_record();
  fill(r.last, sizeof r.last, last);
  fill(r.first, sizeof r.first, first);
  fill(r.club, sizeof r.club, club);
}
inline std::string member_last() {
  return clipped(app::guild_record().last, sizeof app::guild_record().last);
}

// Runs `body` in a child process (optionally as nobody, see testing::in_child) and returns
// its exit status; a halt in the child exits with 200 + code mod 50.
inline int in_child(const std::function<int()>& body, bool unprivileged = false) {
  return guild::testing::in_child(
      [&body] {
        try {
          return body();
        } catch (const Halted& h) {
          return 200 + h.code % 50;
        }
      },
      unprivileged);
}

// A folder of its own, the current folder while the test runs.
class RecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = base_folder_ + "/guild_records_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    set_halt_hook(&throwing_halt);
    host::set_fixed_clock(host::LocalTime{1991, 5, 17, 10, 30, 0, 0});
    app::clear_guild_record();
    app::clear_organztn_record();
    set_error_code(0);
  }
  void TearDown() override {
    host::set_fault_hook(nullptr);
    close_all_files();
    set_halt_hook(nullptr);
    host::set_fixed_clock(std::nullopt);
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Where the test's folder is made (before SetUp).
  std::string base_folder_ = "/tmp";

  // Creates both files empty and open.
  void create_both() {
    ASSERT_EQ(create(app::GUILD()), 0);
    ASSERT_EQ(create(app::ORGANZTN()), 0);
  }

  void add_org(const std::string& name) {
    org(name);
    add(app::ORGANZTN());
    ASSERT_EQ(error_code(), 0) << name;
  }
  void add_orgs(const std::vector<std::string>& names) {
    // A failed ASSERT leaves only add_org, so the loop goes on with the next name.
    for (const auto& n : names) add_org(n);
  }

  void add_member(const std::string& last, const std::string& first = "",
                  const std::string& club = "") {
    member(last, first, club);
    add(app::GUILD());
    ASSERT_EQ(error_code(), 0) << last;
  }

  void expect_sound(FileDecl& decl) {
    const std::vector<std::string> problems = check_file(decl);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }

  std::string dir_;
  std::string old_cwd_;
};

}  // namespace guild::files::recordtest
