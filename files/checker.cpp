/*
 * Compares the parts of a declared file with each other and returns the disagreements as lines of
 * text, empty when there are none. check_file takes the data checker's problems first, then reads
 * the live records once and lets check_key rebuild each key's entries from those bytes and hold
 * them against the entries in the key file. check_closed_file wraps this for a file that is not
 * open: it opens the file, reports what a cut run left behind, runs check_file inside a shared
 * operation and closes again. check_file needs an open state, check_closed_file a closed one.
 */
#include "files/checker.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "files/data_file.h"
#include "files/file_state.h"
#include "files/key_build.h"
#include "files/key_check.h"
#include "files/key_file.h"
#include "files/key_value.h"
#include "files/lock_wait.h"
#include "files/open_file.h"
#include "files/record_ops.h"
#include "files/shared_op.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/host/file.h"

namespace guild::files {
namespace {

// What an interrupted change may leave: a deleted record off the free chain, memo blocks in
// no chain, and live-record numbers that still name a record deleted just before.
bool is_leak(const std::string& problem) {
  // The test goes by wording, so these fragments and the texts pushed by check_data_file must
  // change together. "live record 5 on the free chain" matches none of them and stays reported.
  return problem.find("not on the free chain") != std::string::npos ||
         problem.find("is in no chain") != std::string::npos ||
         problem.find("last live record") != std::string::npos ||
         problem.find("first live record") != std::string::npos;
}

// Orders by value bytes, then by record number, so equal values have one fixed order. check_key
// compares position by position and depends on it.
bool entry_less(const KeyEntry& a, const KeyEntry& b) {
  return std::tie(a.value, a.record) < std::tie(b.value, b.record);
}

std::string describe(const KeyEntry& e) {
  std::string text = "record " + std::to_string(e.record) + " \"";
  // Bytes outside 32 to 126 show as dots, which keeps a binary key value on one readable line.
  for (std::uint8_t c : e.value) text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
  return text + "\"";
}

// The live records' bytes (without prefixes), read in large pieces; stops at the first
// unreadable piece. `numbers` gets each live record's number.
void read_live_records(DataFile& f, std::vector<std::uint32_t>& numbers,
                       std::vector<std::uint8_t>& bodies, std::vector<std::string>& problems) {
  const Header& h = f.header;
  // A length without a body yields no records; it also keeps the division and the subtraction
  // below from running on zero or wrapping.
  if (h.record_length <= kPrefixSize) return;
  std::uint64_t size = 0;
  if (f.file.size(size) != 0) {
    problems.push_back(f.name + ": size unreadable");
    return;
  }
  std::uint64_t count = h.record_count;
  if (size < h.data_offset) return;
  // Whole records the file can hold: 1000 bytes with data from 200 and records of 100 give 8. The
  // test above keeps the unsigned subtraction from wrapping.
  const std::uint64_t fit = (size - h.data_offset) / h.record_length;
  if (fit < count) count = fit;  // the data checker reports the shortfall
  const std::size_t body = h.record_length - kPrefixSize;
  const std::uint64_t per_piece = std::max<std::uint64_t>(1, (1u << 20) / h.record_length);
  std::vector<std::uint8_t> piece;
  for (std::uint64_t first = 1; first <= count; first += per_piece) {
    // The last piece is shorter: 2500 records of 1000 bytes go in pieces of 1048, and the third
    // starts at 2097 with 404 records.
    const std::uint64_t n = std::min(per_piece, count - first + 1);
    piece.resize(static_cast<std::size_t>(n * h.record_length));
    std::size_t got = 0;
    const std::uint64_t offset = h.data_offset + (first - 1) * h.record_length;
    if (f.file.read_at(offset, piece.data(), piece.size(), got) != 0 || got < piece.size()) {
      problems.push_back(f.name + ": records from " + std::to_string(first) + " unreadable");
      return;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* record = piece.data() + i * h.record_length;
      if ((record[0] & kStatusDeleted) != 0) continue;
      // Both lists grow together: the record numbers[i] has its body at i times the body length,
      // which is how check_key finds it.
      numbers.push_back(static_cast<std::uint32_t>(first + i));
      bodies.insert(bodies.end(), record + kPrefixSize, record + kPrefixSize + body);
    }
  }
}

void check_key(const std::string& data_name, KeyFile& key, std::size_t record_size,
               const std::vector<std::uint32_t>& numbers, const std::vector<std::uint8_t>& bodies,
               std::vector<std::string>& problems) {
  // Problems of the tree itself are passed on under the key file's name, and the entries found are
  // still compared with the records below.
  KeyCheck check = check_key_file(key);
  for (std::string& p : check.problems) problems.push_back(key.name() + ": " + p);
  const KeyLayout& layout = key.layout();
  std::vector<KeyEntry> expected;
  expected.reserve(numbers.size());
  std::vector<std::uint8_t> padded(record_size, 0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::copy_n(bodies.data() + i * record_size, record_size, padded.data());
    KeyEntry e{numbers[i], key_value(layout, padded.data())};
    // A record that the key's rules leave out must not be expected, or its absence from the key
    // file would count as a difference.
    if (belongs_to_key(layout, e.value.data())) expected.push_back(std::move(e));
  }
  std::sort(expected.begin(), expected.end(), entry_less);
  // Equality covers values, record numbers and order, so the right entries in the wrong order are
  // a difference too.
  if (check.entries == expected) return;
  // Finds the first position that differs. If the third of five entries is missing, i stops at 2
  // and the text says entry 3; when one list is just the start of the other, only the longer one
  // has an entry to describe.
  std::size_t i = 0;
  while (i < expected.size() && i < check.entries.size() && expected[i] == check.entries[i]) ++i;
  std::string text = key.name() + ": " + std::to_string(check.entries.size()) + " entries for " +
                     std::to_string(expected.size()) + " records of " + data_name +
                     "; first difference at entry " + std::to_string(i + 1);
  if (i < expected.size()) text += ", expected " + describe(expected[i]);
  if (i < check.entries.size()) text += ", found " + describe(check.entries[i]);
  problems.push_back(text);
}

}  // namespace

std::vector<std::string> check_file(FileDecl& decl, const CheckOptions& options) {
  FileState& s = state_of(decl);
  if (!s.open) return {decl.name + ": not open"};
  std::vector<std::string> problems;
  for (std::string& p : check_data_file(s.data)) {
    if (options.allow_leaks && is_leak(p)) continue;
    problems.push_back(std::move(p));
  }
  if (options.data_only) return problems;
  std::vector<std::uint32_t> numbers;
  std::vector<std::uint8_t> bodies;
  read_live_records(s.data, numbers, bodies, problems);
  // Must equal the body length used by read_live_records, since check_key steps through bodies
  // with it.
  const std::size_t record_size =
      s.data.header.record_length > kPrefixSize ? s.data.header.record_length - kPrefixSize : 0;
  for (auto& key : s.keys) {
    // Empty key slots are skipped.
    if (key) check_key(s.data.name, *key, record_size, numbers, bodies, problems);
  }
  return problems;
}

namespace {

// A log left by a run cut short, in words. The files are checked as its replay leaves them.
std::vector<std::string> log_problems(FileState& s) {
  const LogContents& log = s.log_found;
  if (!log.exists) return {};
  const std::string name = log_file_name(s.data.name);
  std::vector<std::string> problems;
  // A damaged log is reported alone; its change count and rebuild mark are not looked at.
  if (!log.damage.empty()) {
    problems.push_back(name + ": damaged (" + log.damage +
                       "); the files are checked without it, and the next start halts on it");
    return problems;
  }
  const std::size_t n = log.changes.size();
  // A log without saved changes and without the rebuild mark adds no problem.
  if (n > 0) {
    problems.push_back(name + ": the last run did not end cleanly; " + std::to_string(n) +
                       (n == 1 ? " saved change waits" : " saved changes wait") +
                       " to be written to the files (the next start does it; the files are "
                       "checked here as it will leave them)");
  }
  if (log.rebuild_needed) {
    problems.push_back(name +
                       ": a key file was found damaged (the next start or guild "
                       "--rebuild rebuilds the key files)");
  }
  return problems;
}

}  // namespace

std::vector<std::string> check_closed_file(FileDecl& decl) {
  FileState& s = state_of(decl);
  if (s.open) return {decl.name + ": already open"};
  const int code = detail::open_state(s, false, "ERROR IN OPEN", true);
  // Read-only is enough here, because the check only reads.
  if (code != 0 && code != kFileOpenedReadOnly) {
    std::string full;
    full_file_name(decl.name, full);
    // A noted header lock explains the failed open better than the error text, so the locked file
    // is named instead.
    if (!header_locked_file().empty()) {
      return {header_locked_file() + ": " + header_lock_reason() +
              "; the roster waits for it: not checked"};
    }
    return {full + ": cannot be opened: " + error_text_of(code)};
  }
  std::vector<std::string> problems;
  for (std::string& p : log_problems(s)) problems.push_back(std::move(p));
  for (const std::string& name : build_leftovers(detail::built_keys(s))) {
    problems.push_back(name + ": left by a key build cut short (the next start removes it)");
  }
  for (auto& key : s.keys) {
    // Only keys that are not indexes are reported as missing.
    if (key && !key->is_index() && !host::file_exists(key->name())) {
      problems.push_back(key->name() + ": missing (the next start rebuilds it)");
    }
  }
  {
    // Shared: one moment of the files, writers waiting meanwhile.
    const SharedOp op(s, OpKind::kRead);
    // Default options: leaks and key differences are reported as well. The shared operation ends
    // with this block, before close_state closes the files.
    for (std::string& p : check_file(decl)) problems.push_back(std::move(p));
  }
  detail::close_state(s);
  return problems;
}

}  // namespace guild::files
