// The record operations: positioning and reading in key and record order, reading by key
// or number, and writing with every key kept up to date.
//
// Reading position in key order: the key's KeyPosition (leaf, index, leaf copy, and the
// position buffer: key value and record number). Any insert or delete in the key being read
// marks the position to be found again by its key value and record number before the next
// step, which gives the same results as moving it with its entry.
//
// A change (ADD, PUT, DELETE) is one change of the write-ahead log (write_log.h): its memo
// blocks, record, header and key nodes are staged as they are written, and the commit makes
// them durable together with one flush of the log before the operation returns.
//
// In a shared folder every statement is one operation of shared_op.h: a read operation, or a
// write operation for ADD, PUT and DELETE, which decides under the write lock what depends
// on the files (duplicates, new record numbers, the free chain, memo blocks) and, for PUT
// and DELETE, first compares the record on disk with the image the caller read.
#include "files/record_ops.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/data_file.h"
#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/key_file.h"
#include "files/key_value.h"
#include "files/memo_file.h"
#include "files/open_file.h"
#include "files/shared_access.h"
#include "files/shared_op.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/host/file.h"

namespace guild::files {
namespace {

using detail::opened;

int fail(int code) {
  set_error_code(code);
  return code;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The context of a halt on this file: its name when open, else the operation's own text.
std::string context_of(FileState& s, const char* own_text) {
  return s.open ? s.data.name : std::string(own_text);
}

// A key operand must name a key of its file.
void check_key(const Key& key, const char* own_text) {
  if (key.file == nullptr || key.index < 0 ||
      static_cast<std::size_t>(key.index) >= key.file->keys.size()) {
    file_halt(own_text, kInvalidRecordDeclaration);
  }
}

KeyFile& key_file(FileState& s, const Key& key, const char* own_text) {
  if (static_cast<std::size_t>(key.index) >= s.keys.size() || !s.keys[key.index]) {
    file_halt(context_of(s, own_text), kInvalidRecordDeclaration);
  }
  return *s.keys[key.index];
}

std::uint32_t record_count(const FileState& s) {
  return s.data.header.record_count;
}

bool deleted(std::uint8_t status) {
  return (status & kStatusDeleted) != 0;
}

// The stored key value of every key follows the record just read or written.
void refresh_stored_values(FileState& s) {
  for (auto& k : s.keys) {
    if (!k) continue;
    std::vector<std::uint8_t>& value = k->stored_value();
    value.resize(k->layout().key_length);
    encode_key(k->layout(), s.decl->record, value.data());
  }
}

// Reads record n as the current record: buffer, prefix, stored key values and memo.
void take_record(FileState& s, std::uint32_t n) {
  read_record(s.data, n);
  refresh_stored_values(s);
  read_memo(s.data);
  s.current = n;
  s.has_current = true;
  keep_image(s, n);
}

// The record number at a key position: 0 without a position, record count + 1 beyond the
// last entry.
std::uint32_t record_at(const KeyFile& k, const KeyPosition& p, std::uint32_t rc) {
  if (p.leaf == 0) return 0;
  if (p.index < 0 || p.index >= p.copy.count()) return rc + 1;
  return p.copy.number(p.index, k.layout().entry_size());
}

std::uint32_t step_next(KeyFile& k, KeyPosition& p, std::uint32_t rc) {
  if (p.leaf == 0) return 0;
  return k.next_entry(p, rc);
}

std::uint32_t step_previous(KeyFile& k, KeyPosition& p) {
  if (p.leaf == 0) return 0;
  return k.previous_entry(p);
}

bool needs_reposition(FileState& s, KeyFile& k) {
  return s.reposition || k.position().stale;
}

struct Relocated {
  bool exact = false;
  bool beyond = false;  // the position lies after the last entry: it is put on the last one
  bool done = false;    // false when there was no position to find again
};

// Finds the position again by its key value and record number (on the key value alone when
// that lies beyond the end and nothing was read since the SET).
Relocated relocate(FileState& s, KeyFile& k) {
  Relocated out;
  s.reposition = false;
  KeyPosition& p = k.position();
  p.stale = false;
  if (p.value.size() != k.layout().key_length) return out;
  if (k.entries() == 0) {
    p = KeyPosition{};
    return out;
  }
  const std::vector<std::uint8_t> value = p.value;
  const std::optional<std::uint32_t> record =
      p.record != 0 ? std::optional<std::uint32_t>(p.record) : std::nullopt;
  int result = k.locate_entry(value.data(), record, p);
  if (result == Located::kBeyond && s.unread && record) {
    result = k.locate_entry(value.data(), std::nullopt, p);
  }
  out.done = true;
  out.exact = result == Located::kExact;
  if (result == Located::kBeyond) {
    out.beyond = true;
    k.last_entry(&p);
  }
  return out;
}

// A key entry must name a live record: every change moves its keys with its record
// (write_log.h), so an entry of a deleted record is damage.
void require_live(FileState& s, KeyFile& k, std::uint32_t n) {
  if (!deleted(read_prefix(s.data, n).status)) return;
  s.log.require_rebuild();
  file_halt(k.name(), kInvalidKeyFile);
}

// Marks the reading position to be found again after a change of key `index`.
void key_changed(FileState& s, std::size_t index) {
  if (s.mode == SequenceMode::kKeyOrder && static_cast<std::size_t>(s.key) == index) {
    s.reposition = true;
  }
}

// A change on a file opened read-only is refused as DOS refuses a write to it.
void require_writable(FileState& s) {
  if (s.data.read_only) halt_dos(s.data.name, kAccessDenied);
}

void begin_set(FileState& s) {
  s.bof = s.eof = false;
  s.start_pending = false;
  s.positioned_next = s.positioned_previous = false;
  s.reposition = false;
  s.unread = true;
}

// ----- key order reading ------------------------------------------------------------------

void next_in_key_order(FileState& s) {
  KeyFile& k = s.reading_key();
  if (!k.is_open()) file_halt("ERROR IN NEXT", kFileNotOpen);
  KeyPosition& p = k.position();
  const std::uint32_t rc = record_count(s);
  KeyPosition& saved = s.saved_position;
  saved = p;
  std::uint32_t n = 0;
  if (s.start_pending) {
    s.start_pending = false;
    s.positioned_next = false;
    n = k.entries() == 0 ? 0 : k.first_entry(1, &p);
  } else {
    bool beyond = false;
    if (needs_reposition(s, k)) {
      Relocated r = relocate(s, k);
      if (r.done) {
        beyond = r.beyond;
        s.positioned_next = s.unread || !r.exact;
      }
    }
    if (beyond) {
      s.positioned_next = false;
      n = rc + 1;
    } else if (s.positioned_next) {
      s.positioned_next = false;
      n = record_at(k, p, rc);
    } else {
      n = step_next(k, p, rc);
    }
  }
  s.unread = false;
  if (n != 0 && n <= rc) require_live(s, k, n);
  if (n == 0 || n > rc) {
    p = saved;
    if (n > rc) s.positioned_previous = true;
    s.eof = true;
    fail(kRecordNotAvailable);
    return;
  }
  take_record(s, n);
  s.eof = n == k.last_record();
  p.record = n;
  p.value = k.stored_value();
}

void previous_in_key_order(FileState& s) {
  KeyFile& k = s.reading_key();
  if (!k.is_open()) file_halt("ERROR IN PREVIOUS", kFileNotOpen);
  KeyPosition& p = k.position();
  const std::uint32_t rc = record_count(s);
  KeyPosition& saved = s.saved_position;
  saved = p;
  std::uint32_t n = 0;
  if (s.start_pending) {
    s.start_pending = false;
    s.positioned_previous = false;
    n = k.entries() == 0 ? 0 : k.last_entry(&p);
  } else {
    bool beyond = false;
    if (needs_reposition(s, k)) {
      Relocated r = relocate(s, k);
      if (r.done) {
        beyond = r.beyond;
        s.positioned_previous = s.unread && r.exact;
      }
    }
    if (beyond) {
      // Relocation put the position on the last entry, which is the one before it.
      s.positioned_previous = false;
      n = record_at(k, p, rc);
    } else if (s.positioned_previous) {
      s.positioned_previous = false;
      n = record_at(k, p, rc);
    } else {
      n = step_previous(k, p);
    }
  }
  s.unread = false;
  if (n != 0 && n <= rc) require_live(s, k, n);
  if (n == 0 || n > rc) {
    p = saved;
    s.bof = true;
    if (n == 0) s.positioned_next = true;
    fail(kRecordNotAvailable);
    return;
  }
  take_record(s, n);
  s.bof = n == k.first_record();
  p.record = n;
  p.value = k.stored_value();
}

// ----- record order reading ---------------------------------------------------------------

bool live(FileState& s, std::uint32_t n) {
  return !deleted(read_prefix(s.data, n).status);
}

void next_in_record_order(FileState& s) {
  const std::uint32_t rc = record_count(s);
  std::uint64_t n = 0;
  if (s.start_pending) {
    s.start_pending = false;
    s.positioned_next = false;
    n = 1;
  } else if (s.positioned_next) {
    s.positioned_next = false;
    n = s.position;
  } else {
    n = static_cast<std::uint64_t>(s.position) + 1;
  }
  s.unread = false;
  while (n >= 1 && n <= rc && !live(s, static_cast<std::uint32_t>(n))) ++n;
  if (n == 0 || n > rc) {
    if (n > rc) s.positioned_previous = true;
    s.eof = true;
    fail(kRecordNotAvailable);
    return;
  }
  s.position = static_cast<std::uint32_t>(n);
  take_record(s, s.position);
  s.eof = s.position == s.data.header.last_live;
}

void previous_in_record_order(FileState& s) {
  const std::uint32_t rc = record_count(s);
  std::int64_t n = 0;
  if (s.start_pending) {
    s.start_pending = false;
    s.positioned_previous = false;
    n = s.data.header.last_live;
  } else if (s.positioned_previous) {
    s.positioned_previous = false;
    n = s.position;
  } else {
    n = static_cast<std::int64_t>(s.position) - 1;
  }
  s.unread = false;
  while (n >= 1 && n <= rc && !live(s, static_cast<std::uint32_t>(n))) --n;
  if (n <= 0 || n > rc) {
    s.bof = true;
    if (n <= 0) s.positioned_next = true;
    fail(kRecordNotAvailable);
    return;
  }
  s.position = static_cast<std::uint32_t>(n);
  take_record(s, s.position);
  s.bof = s.position == s.data.header.first_live;
}

// The live record after (direction > 0) or before n, 0 when there is none.
std::uint32_t live_neighbour(FileState& s, std::uint32_t n, int direction) {
  const std::uint32_t rc = record_count(s);
  std::int64_t i = static_cast<std::int64_t>(n) + direction;
  while (i >= 1 && i <= rc) {
    if (live(s, static_cast<std::uint32_t>(i))) return static_cast<std::uint32_t>(i);
    i += direction;
  }
  return 0;
}

}  // namespace

// ----- keys -------------------------------------------------------------------------------

Key key_of(FileDecl& file, std::string_view name) {
  const std::string wanted = upper(name);
  for (std::size_t i = 0; i < file.keys.size(); ++i) {
    if (upper(file.keys[i].name) == wanted) return Key{&file, static_cast<int>(i)};
  }
  file_halt("ERROR IN SET", kInvalidRecordDeclaration);
}

Key key_of(FileDecl& file, const KeyDecl& key) {
  for (std::size_t i = 0; i < file.keys.size(); ++i) {
    if (&file.keys[i] == &key) return Key{&file, static_cast<int>(i)};
  }
  file_halt("ERROR IN SET", kInvalidRecordDeclaration);
}

Key key_of(FileDecl& file, int number) {
  if (number < 1 || static_cast<std::size_t>(number) > file.keys.size()) {
    file_halt("ERROR IN SET", kInvalidRecordDeclaration);
  }
  return Key{&file, number - 1};
}

// ----- SET --------------------------------------------------------------------------------

void set(const Key& key) {
  set_error_code(0);
  check_key(key, "ERROR IN SET");
  FileState& s = opened(*key.file, "ERROR IN SET");
  const SharedOp op(s, OpKind::kRead);
  KeyFile& k = key_file(s, key, "ERROR IN SET");
  s.mode = SequenceMode::kKeyOrder;
  s.key = key.index;
  begin_set(s);
  if (k.entries() == 0) {
    s.bof = s.eof = true;
    s.positioned_next = s.positioned_previous = true;
    k.position() = KeyPosition{};
    return;
  }
  s.start_pending = true;
  s.positioned_next = s.positioned_previous = true;
}

namespace {

void set_at_value(const Key& key, const Key& value_key, std::optional<std::uint32_t> record) {
  set_error_code(0);
  check_key(key, "ERROR IN SET");
  check_key(value_key, "ERROR IN SET");
  FileState& s = opened(*key.file, "ERROR IN SET");
  const SharedOp op(s, OpKind::kRead);
  KeyFile& k = key_file(s, key, "ERROR IN SET");
  if (value_key.file != key.file) file_halt(s.data.name, kInvalidRecordDeclaration);
  KeyFile& v = key_file(s, value_key, "ERROR IN SET");
  if (v.layout().key_length != k.layout().key_length) {
    file_halt(s.data.name, kInvalidRecordDeclaration);
  }
  s.mode = SequenceMode::kKeyOrder;
  s.key = key.index;
  begin_set(s);
  KeyPosition& p = k.position();
  if (k.entries() == 0) {
    s.bof = s.eof = true;
    s.positioned_next = s.positioned_previous = true;
    p = KeyPosition{};
    return;
  }
  const std::vector<std::uint8_t> value = v.key_value(s.decl->record);
  const int result = k.locate_entry(value.data(), record, p);
  if (result == Located::kBeyond) {
    k.last_entry(&p);
    p.value = value;
    s.eof = true;
    s.positioned_previous = true;
    return;
  }
  p.value = value;
  s.positioned_next = true;
  s.positioned_previous = result == Located::kExact;
  if (result != Located::kExact && p.record == k.first_record()) s.bof = true;
}

}  // namespace

void set(const Key& key, const Key& value_key) {
  set_at_value(key, value_key, std::nullopt);
}

void set(const Key& key, const Key& value_key, std::int32_t record) {
  set_at_value(key, value_key, static_cast<std::uint32_t>(record));
}

void set(FileDecl& file) {
  set_error_code(0);
  FileState& s = opened(file, "ERROR IN SET");
  const SharedOp op(s, OpKind::kRead);
  s.mode = SequenceMode::kRecordOrder;
  s.key = -1;
  begin_set(s);
  s.position = 0;
  if (s.data.live_count() == 0) s.bof = s.eof = true;
  s.start_pending = true;
  s.positioned_next = s.positioned_previous = true;
}

void set(FileDecl& file, std::int32_t record) {
  set_error_code(0);
  FileState& s = opened(file, "ERROR IN SET");
  const SharedOp op(s, OpKind::kRead);
  s.mode = SequenceMode::kRecordOrder;
  s.key = -1;
  begin_set(s);
  if (s.data.live_count() == 0) s.bof = s.eof = true;
  s.position = record < 0 ? 0 : static_cast<std::uint32_t>(record);
  s.positioned_next = s.positioned_previous = true;
}

void set_nth(const Key& key, std::int32_t n) {
  set_error_code(0);
  check_key(key, "ERROR IN SET");
  FileState& s = opened(*key.file, "ERROR IN SET");
  const SharedOp op(s, OpKind::kRead);
  KeyFile& k = key_file(s, key, "ERROR IN SET");
  s.mode = SequenceMode::kKeyOrder;
  s.key = key.index;
  begin_set(s);
  KeyPosition& p = k.position();
  if (k.entries() == 0) {
    s.bof = s.eof = true;
    s.positioned_next = s.positioned_previous = true;
    p = KeyPosition{};
    return;
  }
  const std::uint32_t wanted = n < 1 ? 1u : static_cast<std::uint32_t>(n);
  if (wanted > k.entries() || k.first_entry(wanted, &p) == 0) {
    k.last_entry(&p);
    s.eof = true;
    s.positioned_previous = true;
    return;
  }
  s.positioned_next = s.positioned_previous = true;
  if (wanted == 1) s.bof = false;
}

// ----- NEXT, PREVIOUS, SKIP ---------------------------------------------------------------

void next(FileDecl& file) {
  set_error_code(0);
  FileState& s = state_of(file);
  const SharedOp op(s, OpKind::kRead);
  if (!s.open || record_count(s) == 0) {
    s.eof = true;
    fail(kRecordNotAvailable);
    return;
  }
  s.bof = s.eof = false;
  s.has_current = false;
  s.positioned_previous = false;
  if (s.mode == SequenceMode::kKeyOrder) {
    next_in_key_order(s);
  } else {
    next_in_record_order(s);
  }
}

void previous(FileDecl& file) {
  set_error_code(0);
  FileState& s = state_of(file);
  const SharedOp op(s, OpKind::kRead);
  if (!s.open || record_count(s) == 0) {
    s.bof = true;
    fail(kRecordNotAvailable);
    return;
  }
  s.bof = s.eof = false;
  s.has_current = false;
  s.positioned_next = false;
  if (s.mode == SequenceMode::kKeyOrder) {
    previous_in_key_order(s);
  } else {
    previous_in_record_order(s);
  }
}

void skip(FileDecl& file, std::int32_t n) {
  set_error_code(0);
  FileState& s = state_of(file);
  const SharedOp op(s, OpKind::kRead);
  if (!s.open || n == 0) return;
  if (s.data.live_count() == 0) {
    s.bof = s.eof = true;
    return;
  }
  s.bof = s.eof = false;
  s.positioned_next = s.positioned_previous = false;
  const std::uint32_t rc = record_count(s);
  if (s.mode == SequenceMode::kKeyOrder) {
    KeyFile& k = s.reading_key();
    if (!k.is_open()) file_halt("ERROR IN SKIP", kFileNotOpen);
    KeyPosition& p = k.position();
    if (k.entries() == 0) {
      s.bof = s.eof = true;
      return;
    }
    if (s.start_pending) {
      s.start_pending = false;
      s.unread = false;
      if (n > 0) {
        k.first_entry(1, &p);
        --n;
      } else {
        k.last_entry(&p);
      }
    } else if (needs_reposition(s, k)) {
      Relocated r = relocate(s, k);
      // Found at the entry after one that is gone: that entry is the first step forward.
      if (r.done && !r.exact && !r.beyond && n > 0) --n;
    }
    if (p.leaf == 0) k.first_entry(1, &p);
    for (; n > 0; --n) {
      std::uint32_t r = step_next(k, p, rc);
      if (r == 0 || r > rc) break;
    }
    for (; n < 0; ++n) {
      std::uint32_t r = step_previous(k, p);
      if (r == 0 || r > rc) break;
    }
    const std::uint32_t at = record_at(k, p, rc);
    s.eof = at == k.last_record();
    s.bof = at == k.first_record();
    return;
  }
  // Record order (also without a SET: from the position after OPEN).
  std::uint32_t pos = s.position;
  if (s.start_pending) {
    s.start_pending = false;
    s.unread = false;
    if (n > 0) {
      pos = s.data.header.first_live;
      --n;
    } else {
      pos = s.data.header.last_live;
    }
  }
  for (; n > 0; --n) {
    std::uint32_t after = live_neighbour(s, pos, 1);
    if (after == 0) {
      if (pos == 0 || pos > rc || !live(s, pos)) pos = s.data.header.last_live;
      break;
    }
    pos = after;
  }
  for (; n < 0; ++n) {
    std::uint32_t before = live_neighbour(s, std::min(pos, rc + 1), -1);
    if (before == 0) {
      if (pos == 0 || pos > rc || !live(s, pos)) pos = s.data.header.first_live;
      break;
    }
    pos = before;
  }
  s.position = pos;
  s.eof = pos == s.data.header.last_live;
  s.bof = pos == s.data.header.first_live;
}

// ----- GET --------------------------------------------------------------------------------

void get(FileDecl& file, std::int32_t record) {
  set_error_code(0);
  FileState& s = state_of(file);
  s.has_current = false;
  opened(file, "ERROR FROM GET");
  const SharedOp op(s, OpKind::kRead);
  if (s.data.live_count() == 0) {
    fail(kRecordNotFound);
    return;
  }
  if (record <= 0 || static_cast<std::uint32_t>(record) > record_count(s)) {
    fail(kRecordNotFound);
    return;
  }
  const auto n = static_cast<std::uint32_t>(record);
  if (deleted(read_prefix(s.data, n).status)) {
    fail(kRecordNotFound);
    return;
  }
  take_record(s, n);
}

void get(FileDecl& file, const Key& key) {
  set_error_code(0);
  check_key(key, "ERROR FROM GET");
  FileState& s = state_of(file);
  s.has_current = false;
  opened(file, "ERROR FROM GET");
  const SharedOp op(s, OpKind::kRead);
  if (key.file != &file) file_halt(s.data.name, kInvalidRecordDeclaration);
  KeyFile& k = key_file(s, key, "ERROR FROM GET");
  if (!k.is_open()) file_halt("ERROR FROM GET", kFileNotOpen);
  if (s.data.live_count() == 0) {
    fail(kRecordNotFound);
    return;
  }
  const std::vector<std::uint8_t> value = k.key_value(s.decl->record);
  const Located found = k.locate_entry(value.data(), std::nullopt);
  if (found.result != Located::kExact || found.record == 0 || found.record > record_count(s) ||
      deleted(read_prefix(s.data, found.record).status)) {
    fail(kRecordNotFound);
    return;
  }
  take_record(s, found.record);
}

void get_nth(const Key& key, std::int32_t n) {
  set_error_code(0);
  check_key(key, "ERROR FROM GET");
  FileState& s = state_of(*key.file);
  s.has_current = false;
  opened(*key.file, "ERROR FROM GET");
  const SharedOp op(s, OpKind::kRead);
  KeyFile& k = key_file(s, key, "ERROR FROM GET");
  if (!k.is_open()) file_halt("ERROR FROM GET", kFileNotOpen);
  if (s.data.live_count() == 0 || n <= 0 || static_cast<std::uint32_t>(n) > k.entries()) {
    fail(kRecordNotFound);
    return;
  }
  const std::uint32_t r = k.first_entry(static_cast<std::uint32_t>(n));
  if (r == 0 || r > record_count(s) || deleted(read_prefix(s.data, r).status)) {
    fail(kRecordNotFound);
    return;
  }
  take_record(s, r);
}

// ----- ADD, PUT, DELETE -------------------------------------------------------------------

void add(FileDecl& file) {
  set_error_code(0);
  FileState& s = opened(file, "ERROR IN ADD");
  const SharedOp op(s, OpKind::kWrite);
  for (auto& k : s.keys) {
    if (!k->is_open() || k->is_index() || k->layout().allows_duplicates()) continue;
    const std::vector<std::uint8_t> value = k->key_value(s.decl->record);
    if (belongs_to_key(k->layout(), value.data()) && k->find_exact(value.data())) {
      fail(kDuplicateKey);
      return;
    }
  }
  require_writable(s);
  s.log.begin();
  write_new_memo(s.data);
  const std::uint32_t n = add_record(s.data);
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    KeyFile& k = *s.keys[i];
    k.stored_value() = k.key_value(s.decl->record);
    if (!k.is_open()) continue;
    k.insert_value(n, k.stored_value().data());
    key_changed(s, i);
  }
  s.log.commit();
  if (s.mode == SequenceMode::kKeyOrder && !s.start_pending) {
    KeyFile& k = s.reading_key();
    const std::uint32_t at = k.position().leaf != 0 ? k.position().record : 0;
    s.eof = at == k.last_record();
    s.bof = at == k.first_record();
  }
  s.current = n;
  s.has_current = true;
  keep_image(s, n);
}

void put(FileDecl& file) {
  set_error_code(0);
  FileState& s = state_of(file);
  const SharedOp op(s, OpKind::kWrite);
  if (!s.open || !s.has_current || s.current == 0 || s.current > record_count(s)) {
    fail(kRecordNotAvailable);
    return;
  }
  if (s.shared.on && !s.shared.image.empty() && s.shared.image.number == s.current) {
    // The record on disk must be the one the caller read: the key values the change takes
    // out of the key files, and the memo it replaces, are then those on disk.
    if (const int code = compare_with_image(s, s.current, s.shared.image); code != 0) {
      fail(code);
      return;
    }
    const RecordImage& image = s.shared.image;
    for (auto& k : s.keys) k->stored_value() = k->key_value(image.record.data());
    if (s.decl->has_memo() && s.data.memo.is_open() && !image.memo.empty()) {
      s.data.memo.keep(image.memo.data(), image.memo.size());
    }
  }
  const RecordPrefix prefix = read_prefix(s.data, s.current);
  if (deleted(prefix.status)) {
    fail(s.shared.on ? kDeletedByOther : kRecordNotAvailable);
    return;
  }
  std::vector<std::vector<std::uint8_t>> values(s.keys.size());
  std::vector<bool> changed(s.keys.size(), false);
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    KeyFile& k = *s.keys[i];
    values[i] = k.key_value(s.decl->record);
    changed[i] = values[i] != k.stored_value();
    if (!changed[i] || !k.is_open() || k.is_index() || k.layout().allows_duplicates()) continue;
    if (belongs_to_key(k.layout(), values[i].data()) && k.find_exact(values[i].data())) {
      fail(kDuplicateKey);
      return;
    }
  }
  require_writable(s);
  s.log.begin();
  s.data.prefix = prefix;
  MemoFile& memo = s.data.memo;
  if (s.decl->has_memo() && memo.is_open() && !memo.unchanged(s.decl->memo, s.decl->memo_size)) {
    // A changed memo goes to a chain of its own, the record is pointed at it, and only then
    // is the old chain freed: a crash in between leaves orphan blocks, never a record with
    // half of a memo or with a memo that belongs to no change.
    s.data.prefix.link = memo.write_new(s.decl->memo, s.decl->memo_size);
    rewrite_record(s.data, s.current);
    if (prefix.link != 0) memo.free_chain(prefix.link);
    memo.keep(s.decl->memo, s.decl->memo_size);
  } else {
    rewrite_record(s.data, s.current);
  }
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    KeyFile& k = *s.keys[i];
    if (!changed[i]) continue;
    if (k.is_open()) {
      k.delete_entry(s.current, k.stored_value().data());
      k.insert_value(s.current, values[i].data());
      key_changed(s, i);
    }
    k.stored_value() = values[i];
  }
  s.log.commit();
  keep_image(s, s.current);
  if (s.mode == SequenceMode::kKeyOrder) {
    KeyFile& k = s.reading_key();
    const std::uint32_t at = k.position().leaf != 0 ? k.position().record : 0;
    s.eof = k.last_record() == 0 || (k.last_record() == at && !s.positioned_next);
    s.bof = k.first_record() == 0 || (k.first_record() == at && !s.positioned_previous);
  }
}

void erase(FileDecl& file) {
  set_error_code(0);
  FileState& s = state_of(file);
  const SharedOp op(s, OpKind::kWrite);
  if (!s.open || !s.has_current || s.current == 0 || s.current > record_count(s)) {
    fail(kRecordNotAvailable);
    return;
  }
  if (s.shared.on && !s.shared.image.empty() && s.shared.image.number == s.current) {
    if (const int code = compare_with_image(s, s.current, s.shared.image); code != 0) {
      fail(code);
      return;
    }
    // The key entries taken out are those of the record on disk.
    for (auto& k : s.keys) k->stored_value() = k->key_value(s.shared.image.record.data());
  }
  if (deleted(read_prefix(s.data, s.current).status)) {
    fail(s.shared.on ? kDeletedByOther : kRecordNotAvailable);
    return;
  }
  require_writable(s);
  s.log.begin();
  const std::uint32_t n = s.current;
  // The record part gives the memo chain back after the record is marked deleted.
  delete_record(s.data, n);
  s.log.note_delete(
      LoggedDelete{s.data.header.change_date, s.data.header.change_time, n, operator_slot()});
  if (s.mode != SequenceMode::kKeyOrder) {
    if (s.position != 0 && s.position == s.data.header.last_live) s.eof = true;
    if (s.position != 0 && s.position == s.data.header.first_live) s.bof = true;
  }
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    KeyFile& k = *s.keys[i];
    if (!k.is_open()) continue;
    const std::uint32_t last = k.last_record();
    const std::uint32_t first = k.first_record();
    k.delete_entry(n, k.stored_value().data());
    key_changed(s, i);
    if (s.mode == SequenceMode::kKeyOrder && static_cast<std::size_t>(s.key) == i) {
      const KeyPosition& p = k.position();
      if (last == n && k.last_record() != 0 && p.record == k.last_record()) s.eof = true;
      if (first == n && k.first_record() != 0 && p.record == k.first_record()) s.bof = true;
    }
  }
  s.log.commit();
  s.has_current = false;
}

// ----- batches ----------------------------------------------------------------------------

void begin_batch(FileDecl& file, std::size_t per_commit) {
  FileState& s = opened(file, "ERROR IN ADD");
  s.batch_start = s.log.committed_changes();
  // Shared, a batch is one write operation: others wait for its commit.
  s.log.begin_batch(s.shared.on ? std::min(per_commit, kSharedAddsPerBatch) : per_commit);
}

void end_batch(FileDecl& file) {
  FileState& s = state_of(file);
  if (!s.open) return;
  s.log.end_batch();
  release_kept_lock(s);
}

std::uint64_t batch_committed(FileDecl& file) {
  FileState& s = state_of(file);
  return s.log.committed_changes() - s.batch_start;
}

// ----- POINTER, EOF, BOF, DUPLICATE, CACHE ------------------------------------------------

std::int32_t pointer(FileDecl& file) {
  FileState& s = state_of(file);
  if (!s.open || !s.has_current) return 0;
  return static_cast<std::int32_t>(s.current);
}

std::int32_t pointer(const Key& key) {
  check_key(key, "ERROR IN POINTER");
  FileState& s = state_of(*key.file);
  if (!s.open || !s.has_current) return 0;
  const SharedOp op(s, OpKind::kRead);
  KeyFile& k = key_file(s, key, "ERROR IN POINTER");
  if (!k.is_open()) return 0;
  return static_cast<std::int32_t>(k.ordinal_of(s.current));
}

int eof(FileDecl& file) {
  FileState& s = state_of(file);
  if (!s.open || s.data.live_count() == 0) return 1;
  return s.eof ? 1 : 0;
}

int bof(FileDecl& file) {
  FileState& s = state_of(file);
  if (!s.open || s.data.live_count() == 0) return 1;
  return s.bof ? 1 : 0;
}

namespace {

int duplicate_of(FileState& s, KeyFile& k) {
  if (!k.is_open() || k.is_index()) return 0;
  const std::vector<std::uint8_t> value = k.key_value(s.decl->record);
  if (s.has_current && value == k.stored_value()) return 0;
  if (k.layout().allows_duplicates()) return 0;
  if (!belongs_to_key(k.layout(), value.data())) return 0;
  return k.find_exact(value.data()) ? 1 : 0;
}

}  // namespace

int duplicate(const Key& key) {
  set_error_code(0);
  check_key(key, "ERROR IN DUPLICATE");
  FileState& s = opened(*key.file, "ERROR IN DUPLICATE");
  const SharedOp op(s, OpKind::kRead);
  return duplicate_of(s, key_file(s, key, "ERROR IN DUPLICATE"));
}

int duplicate(FileDecl& file) {
  set_error_code(0);
  FileState& s = opened(file, "ERROR IN DUPLICATE");
  const SharedOp op(s, OpKind::kRead);
  for (auto& k : s.keys) {
    if (duplicate_of(s, *k) != 0) return 1;
  }
  return 0;
}

void cache(const Key& key, double amount) {
  set_error_code(0);
  check_key(key, "ERROR IN CACHE");
  if (!(amount > 0.0)) return;
  FileState& s = opened(*key.file, "ERROR IN CACHE");
  if (s.data.shared) return;
  KeyFile& k = key_file(s, key, "ERROR IN CACHE");
  if (!k.is_open()) return;
  k.cache(amount);
}

}  // namespace guild::files
