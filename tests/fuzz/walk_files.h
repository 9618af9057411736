// The fuzzed walk: a data file, its key files and its memo file made from arbitrary bytes,
// opened through OPEN and read in every order, optionally changed. A damaged file must end
// in a returned code or a file halt (thrown here by the halt hook), never in a crash, a
// leak or an endless loop. The checker's verdict is held to it: files that OPEN accepted and
// the checker found sound must be read and changed without a halt, and must still check
// sound after the changes (the walk aborts otherwise, which the fuzzer reports).
//
// Input: byte 0 chooses the file (bit 0: the member file, else the organization file),
// whether records are also added, changed and deleted (bit 1), and whether the files are
// those of a run cut short (bit 2: the write-ahead log is there too, so OPEN replays it; on
// 46, a log that asks for the keys to be rebuilt, the walk follows the BUILD that the
// program's start then makes). Then, for the data file, the memo file (member file only),
// each key file in order and the log, a 16-bit little-endian length and that many bytes; a
// length of FFFFh leaves the file out, and a missing chunk too.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "files/checker.h"
#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/key_value.h"
#include "files/memo_file.h"
#include "files/record_ops.h"
#include "files/write_log.h"
#include "runtime/error.h"

namespace guild::fuzz {

struct FileHalted {
  int code = 0;
};

inline void throw_halt(const std::string&, int code) {
  throw FileHalted{code};
}

// The names of the files of a declaration, in input order; the log last, with `log`.
inline std::vector<std::string> fuzz_file_names(files::FileDecl& decl, bool log = true) {
  std::vector<std::string> names;
  names.push_back(decl.name);
  if (decl.has_memo()) names.push_back(files::memo_file_name(decl.name));
  for (std::size_t i = 0; i < decl.keys.size(); ++i) {
    names.push_back(files::key_file_name(decl.name, static_cast<int>(i + 1), false));
  }
  if (log) names.push_back(files::log_file_name(decl.name));
  return names;
}

// Packs file contents into one input (the seed generator's format).
inline std::vector<std::uint8_t> pack_input(std::uint8_t selector,
                                            const std::vector<std::vector<std::uint8_t>>& files) {
  std::vector<std::uint8_t> out{selector};
  for (const auto& f : files) {
    const std::size_t n = f.size() < 0xFFFF ? f.size() : 0xFFFE;
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.insert(out.end(), f.begin(), f.begin() + static_cast<long>(n));
  }
  return out;
}

// Writes the chunks of `data` as the files of `decl` in the current folder.
inline void write_fuzzed_files(files::FileDecl& decl, const std::uint8_t* data, std::size_t size) {
  std::size_t at = 1;
  for (const std::string& name : fuzz_file_names(decl, (data[0] & 4) != 0)) {
    ::unlink(name.c_str());
    if (at + 2 > size) continue;
    const std::size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    if (n == 0xFFFF) continue;
    const std::size_t take = n < size - at ? n : size - at;
    std::vector<std::uint8_t> bytes(data + at, data + at + take);
    // A header locked by another program is waited for without a time limit (the operator
    // ends the wait with Ctrl-Break): the walk takes every header as unlocked.
    if (name == decl.name && bytes.size() >= 75) {
      bytes[2] &= static_cast<std::uint8_t>(~0x01);
      std::memset(bytes.data() + 71, 0, 4);
    }
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    at += take;
  }
}

// The checker found the files sound once they were opened.
inline bool& sound_at_open() {
  static bool sound = false;
  return sound;
}

[[noreturn]] inline void checker_disagrees(const char* what,
                                           const std::vector<std::string>& problems) {
  std::fprintf(stderr, "files the checker found sound %s\n", what);
  for (const std::string& p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
  std::abort();
}

// Reads the file every way the operations allow; all walks are bounded.
inline void walk_open_file(files::FileDecl& decl, bool change) {
  files::FileState& s = files::state_of(decl);
  sound_at_open() = files::check_file(decl).empty();
  const std::uint32_t bound = s.data.header.record_count + 3;
  for (std::size_t k = 0; k < decl.keys.size(); ++k) {
    const files::Key key{&decl, static_cast<int>(k)};
    files::set(key);
    for (std::uint32_t i = 0; i < bound && error_code() == 0; ++i) files::next(decl);
    files::set(key);
    for (std::uint32_t i = 0; i < bound && error_code() == 0; ++i) files::previous(decl);
    files::set(key, key);
    files::next(decl);
    files::skip(decl, 3);
    files::previous(decl);
    files::skip(decl, -2);
    files::next(decl);
    files::get(decl, key);
    files::pointer(key);
    files::duplicate(key);
    files::get_nth(key, 2);
    files::set_nth(key, 2);
    files::next(decl);
  }
  files::set(decl);
  for (std::uint32_t i = 0; i < bound && error_code() == 0; ++i) files::next(decl);
  for (std::uint32_t n = 1; n <= bound && n <= 40; ++n)
    files::get(decl, static_cast<std::int32_t>(n));
  files::duplicate(decl);
  (void)files::check_file(decl);
  if (!change || s.data.read_only) return;
  files::get(decl, 1);
  if (error_code() == 0) {
    decl.record[0] ^= 0x01;
    files::put(decl);
    files::erase(decl);
  }
  std::memset(decl.record, 'Q', decl.record_size);
  files::add(decl);
  if (decl.has_memo()) std::memset(decl.memo, 'M', decl.memo_size);
  files::add(decl);
  files::set(files::Key{&decl, 0});
  files::next(decl);
  files::erase(decl);
  const std::vector<std::string> after = files::check_file(decl);
  if (sound_at_open() && !after.empty()) checker_disagrees("are not sound after changes", after);
}

// The two declarations with their files in `folder` (made once per folder).
inline files::FileDecl& fuzz_decl(bool member_file, const std::string& folder) {
  static files::FileDecl guild_decl = app::GUILD();
  static files::FileDecl organztn_decl = app::ORGANZTN();
  files::FileDecl& decl = member_file ? guild_decl : organztn_decl;
  const std::string name = folder + "/" + (member_file ? app::GUILD() : app::ORGANZTN()).name;
  if (decl.name != name) {
    files::close_all_files();
    decl.name = name;
  }
  return decl;
}

// One fuzz input, its files written in `folder`. Returns 0.
inline int walk_fuzzed_input(const std::uint8_t* data, std::size_t size,
                             const std::string& folder) {
  if (size < 1) return 0;
  files::FileDecl& decl = fuzz_decl((data[0] & 1) != 0, folder);
  const bool change = (data[0] & 2) != 0;
  const bool after_cut = (data[0] & 4) != 0;
  write_fuzzed_files(decl, data, size);
  files::set_halt_hook(&throw_halt);
  sound_at_open() = false;
  try {
    int code = files::open(decl);
    if (code == kKeyFileMustBeRebuilt && after_cut) code = files::build(decl);
    if (code == 0 || code == kFileOpenedReadOnly) walk_open_file(decl, change);
  } catch (const FileHalted& h) {
    // A damaged file halts: the expected end for most inputs, never for a sound one.
    if (sound_at_open()) {
      checker_disagrees(("halted with " + std::to_string(h.code)).c_str(), {});
    }
  } catch (const ProgramEnd&) {
  }
  files::close_all_files();
  files::set_halt_hook(nullptr);
  // A halt on a damaged key file leaves the log; the next input starts without it.
  for (const std::string& name : fuzz_file_names(decl)) ::unlink(name.c_str());
  return 0;
}

}  // namespace guild::fuzz
