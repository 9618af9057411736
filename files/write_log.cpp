#include "files/write_log.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "files/file_halt.h"
#include "files/key_value.h"
#include "files/little_endian.h"
#include "files/lock_bytes.h"
#include "runtime/error.h"

namespace guild::files {
namespace {

constexpr char kLogMagic[8] = {'G', 'U', 'I', 'L', 'D', 'W', 'A', 'L'};
constexpr std::uint32_t kLogVersion = 1;
constexpr std::size_t kHeaderUsed = 64;
constexpr std::uint32_t kFrameMagic = 0x464C4157;  // "WALF"
constexpr std::uint8_t kWriteFrame = 1;
constexpr std::uint8_t kCommitFrame = 2;
constexpr std::uint32_t kRebuildNeeded = 1;
constexpr std::size_t kFrameHeader = 40;
// No single range a change writes comes near this; a larger length is damage.
constexpr std::uint32_t kLongestRange = 64u << 20;

std::uint64_t g_checkpoint_size = 1u << 20;
// The most a log is written out to at its first commit, whatever the checkpoint size.
constexpr std::uint64_t kLongestWriteOut = 4u << 20;

std::uint64_t header_checksum(const std::uint8_t* header) {
  return XXH3_64bits(header, kHeaderUsed - 8);
}

// The marks of a shared log, in their own file (write_log.h): the salt of the generation
// they belong to, applied-to, applying, the change number and checksum at applied-to, the
// count of deletes ever entered, then the ring of the last 64 deletes (date, time, record,
// slot).
constexpr std::size_t kMarksUsed = 48;
constexpr std::size_t kRingAt = kMarksUsed;
constexpr std::size_t kRingEntry = 16;
constexpr std::size_t kMarksEnd = kRingAt + kDeleteRing * kRingEntry;

// The marks' fields as read, those of a generation just begun when they are of another
// (a checkpoint cut between the log's new header and its marks).
struct Marks {
  std::uint64_t applied = kLogHeaderPage;
  std::uint64_t applying = 0;
  std::uint64_t change = 0;
  std::uint64_t chain = 0;
  bool of_this_generation = false;
};
Marks decode_marks(const std::uint8_t* marks, std::uint64_t salt) {
  Marks m;
  m.chain = salt;
  if (le::get64(marks) != salt) return m;
  m.of_this_generation = true;
  m.applied = le::get64(marks + 8);
  m.applying = le::get64(marks + 16);
  m.change = le::get64(marks + 24);
  m.chain = le::get64(marks + 32);
  return m;
}

bool header_sound(const std::uint8_t* p) {
  return std::memcmp(p, kLogMagic, sizeof kLogMagic) == 0 &&
         le::get64(p + 56) == header_checksum(p) && le::get32(p + 8) == kLogVersion &&
         le::get32(p + 12) == kLogHeaderPage;
}

void encode_header(std::uint8_t* out, std::uint64_t salt, bool rebuild_needed) {
  std::memset(out, 0, kHeaderUsed);
  std::memcpy(out, kLogMagic, sizeof kLogMagic);
  le::put32(out + 8, kLogVersion);
  le::put32(out + 12, static_cast<std::uint32_t>(kLogHeaderPage));
  le::put64(out + 16, salt);
  le::put32(out + 24, rebuild_needed ? kRebuildNeeded : 0);
  // 28..55: kept zero for a log shared by several programs.
  le::put64(out + 56, header_checksum(out));
}

struct Frame {
  std::uint8_t kind = 0;
  std::uint8_t file = 0;
  std::uint64_t change = 0;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint64_t previous = 0;
  const std::uint8_t* bytes = nullptr;
  std::uint64_t checksum = 0;
  std::size_t size() const { return kFrameHeader + length + 8; }
};

void append_frame(std::vector<std::uint8_t>& out, const Frame& f, std::uint64_t salt) {
  const std::size_t at = out.size();
  out.resize(at + f.size());
  std::uint8_t* p = out.data() + at;
  le::put32(p, kFrameMagic);
  p[4] = f.kind;
  p[5] = f.file;
  le::put16(p + 6, 0);
  le::put64(p + 8, f.change);
  le::put64(p + 16, f.offset);
  le::put32(p + 24, f.length);
  le::put32(p + 28, 0);
  le::put64(p + 32, f.previous);
  if (f.length != 0) std::memcpy(p + kFrameHeader, f.bytes, f.length);
  le::put64(p + kFrameHeader + f.length, XXH3_64bits_withSeed(p, kFrameHeader + f.length, salt));
}

// The frame at `at`, when it is whole and its checksum verifies with `salt`.
bool parse_frame(const std::vector<std::uint8_t>& log, std::size_t at, std::uint64_t salt,
                 Frame& f) {
  if (at + kFrameHeader + 8 > log.size()) return false;
  const std::uint8_t* p = log.data() + at;
  if (le::get32(p) != kFrameMagic) return false;
  f.kind = p[4];
  f.file = p[5];
  f.change = le::get64(p + 8);
  f.offset = le::get64(p + 16);
  f.length = le::get32(p + 24);
  f.previous = le::get64(p + 32);
  if (f.length > kLongestRange || at + f.size() > log.size()) return false;
  f.bytes = p + kFrameHeader;
  f.checksum = le::get64(p + kFrameHeader + f.length);
  if (XXH3_64bits_withSeed(p, kFrameHeader + f.length, salt) != f.checksum) return false;
  return f.kind == kWriteFrame || (f.kind == kCommitFrame && f.length == 0);
}

std::uint64_t new_salt() {
  std::random_device random;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(random()) << 32 ^ random()) ^ now;
}

// fdatasync of each file, issued together so that the disk commits them at once: the number
// of flushes in a row, not their count, decides the time. One by one under injected faults,
// which count calls; the first failure stops them.
template <typename File>
std::vector<int> sync_together(const std::vector<File*>& files) {
  std::vector<int> results(files.size(), 0);
  if (files.size() < 2 || host::fault_hook_set()) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      results[i] = files[i]->sync();
      if (results[i] != 0) break;
    }
    return results;
  }
  std::vector<std::thread> workers;
  workers.reserve(files.size() - 1);
  for (std::size_t i = 1; i < files.size(); ++i) {
    workers.emplace_back([&results, &files, i] { results[i] = files[i]->sync(); });
  }
  results[0] = files[0]->sync();
  for (auto& w : workers) w.join();
  return results;
}

// The first place from `at` below `limit` where a and b differ, or `limit`; eight bytes at
// a time.
std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t at,
                             std::size_t limit) {
  if constexpr (std::endian::native == std::endian::little) {
    while (at + 8 <= limit) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a + at, 8);
      std::memcpy(&y, b + at, 8);
      if (x != y) return at + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
      at += 8;
    }
  }
  while (at < limit && a[at] == b[at]) ++at;
  return at;
}

using Ranges = std::map<std::uint64_t, std::vector<std::uint8_t>>;

// Writes each open file's ranges; the files side by side on threads, since a write costs the
// kernel's work per page and the files are apart (one by one under injected faults, which
// count calls). Each file's result: 0, or the DOS error of its first failing write; under
// injected faults the first failure stops them all.
std::vector<int> write_merged(const std::vector<host::File*>& files,
                              const std::vector<Ranges>& merged) {
  std::vector<int> results(files.size(), 0);
  const auto write_file = [&files, &merged, &results](std::size_t i) {
    for (const auto& [offset, bytes] : merged[i]) {
      results[i] = files[i]->write_at(offset, bytes.data(), bytes.size());
      if (results[i] != 0) return;
    }
  };
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] != nullptr && !merged[i].empty()) pending.push_back(i);
  }
  if (pending.size() < 2 || host::fault_hook_set()) {
    for (std::size_t i : pending) {
      write_file(i);
      if (results[i] != 0) break;
    }
    return results;
  }
  std::vector<std::thread> workers;
  workers.reserve(pending.size() - 1);
  for (std::size_t k = 1; k < pending.size(); ++k) workers.emplace_back(write_file, pending[k]);
  write_file(pending[0]);
  for (auto& w : workers) w.join();
  return results;
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Puts [offset, offset + n) into the ranges: copied in place within one, appended to one it
// follows, else merged with those it overlaps, the new bytes on top.
void merge_range(Ranges& extents, std::uint64_t& end_mark, std::uint64_t offset,
                 const std::uint8_t* in, std::size_t n) {
  const std::uint64_t end = offset + n;
  if (extents.empty() || end > end_mark) end_mark = end;
  // Within a staged range (a header, a node, a record written again): overwritten in place.
  if (auto within = extents.upper_bound(offset); within != extents.begin()) {
    --within;
    if (within->first + within->second.size() >= end) {
      std::memcpy(within->second.data() + (offset - within->first), in, n);
      return;
    }
  }
  // An append to a staged range (records added one after another) grows it.
  auto first = extents.lower_bound(offset);
  if (first != extents.begin() && (first == extents.end() || first->first >= end)) {
    auto before = std::prev(first);
    if (before->first + before->second.size() == offset) {
      before->second.insert(before->second.end(), in, in + n);
      return;
    }
  }
  // Ranges that overlap the new one are merged with it, the new bytes on top.
  if (first != extents.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.size() > offset) first = before;
  }
  auto last = first;
  std::uint64_t start = offset, stop = end;
  while (last != extents.end() && last->first < end) {
    start = std::min(start, last->first);
    stop = std::max(stop, last->first + last->second.size());
    ++last;
  }
  std::vector<std::uint8_t> merged(static_cast<std::size_t>(stop - start), 0);
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
  }
  std::memcpy(merged.data() + (offset - start), in, n);
  extents.erase(first, last);
  extents.emplace(start, std::move(merged));
}

}  // namespace

std::string log_file_name(const std::string& data_name) {
  return with_extension(data_name, ".WAL");
}

std::string log_marks_name(const std::string& data_name) {
  return with_extension(data_name, ".WAM");
}

LogContents read_log(const std::string& log_name) {
  LogContents c;
  host::File in;
  int rc = in.open(log_name, host::Access::kReadOnly, host::Share::kDenyNone);
  if (rc == 2 || rc == 3) return c;
  c.exists = true;
  std::uint64_t size = 0;
  if (rc == 0) rc = in.size(size);
  std::vector<std::uint8_t> log(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (rc == 0) rc = in.read_at(0, log.data(), log.size(), got);
  if (rc != 0 || got != log.size()) {
    c.damage = "cannot be read";
    return c;
  }
  // Created, but the header of its first commit never reached the disk: nothing committed.
  if (log.size() < kHeaderUsed) {
    if (!all_zero(log.data(), log.size())) c.damage = "its header is cut short";
    return c;
  }
  if (all_zero(log.data(), kHeaderUsed)) return c;
  if (!header_sound(log.data())) {
    c.damage = "its header is damaged";
    return c;
  }
  const std::uint64_t salt = le::get64(log.data() + 16);
  c.rebuild_needed = (le::get32(log.data() + 24) & kRebuildNeeded) != 0;
  c.salt = salt;
  c.end = kLogHeaderPage;
  c.chain = salt;

  std::size_t at = kLogHeaderPage;
  std::uint64_t chain = salt;
  std::uint64_t change = 1;
  std::vector<LoggedWrite> writes;
  Frame f;
  while (parse_frame(log, at, salt, f) && f.previous == chain && f.change == change) {
    if (f.kind == kWriteFrame) {
      writes.push_back(
          LoggedWrite{f.file, f.offset, std::vector<std::uint8_t>(f.bytes, f.bytes + f.length)});
    } else {
      if (f.offset != writes.size()) break;
      c.changes.push_back(std::move(writes));
      writes.clear();
      c.end = at + f.size();
      c.last_change = change;
      c.chain = f.checksum;
      ++change;
    }
    chain = f.checksum;
    at += f.size();
  }
  // What follows is the tail of the change in flight at the cut, unless a frame of a later
  // change verifies after it: then a committed part fails its checks.
  static constexpr std::uint8_t kMagicBytes[4] = {0x57, 0x41, 0x4C, 0x46};
  for (std::size_t p = at; p + kFrameHeader + 8 <= log.size(); ++p) {
    const void* hit = std::memchr(log.data() + p, kMagicBytes[0], log.size() - p);
    if (hit == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - log.data());
    Frame later;
    if (parse_frame(log, p, salt, later) && later.change > change) {
      c.damage = "change " + std::to_string(change) + " fails its checks, and change " +
                 std::to_string(later.change) + " after it is whole";
      c.changes.clear();
      break;
    }
  }
  return c;
}

LogContents recover_log(const std::string& data_name, const std::vector<std::string>& file_names,
                        host::File* shared_data) {
  const std::string name = log_file_name(data_name);
  const host::Share share = shared_data != nullptr ? host::Share::kShared : host::Share::kDenyWrite;
  // Held while it is replayed. Refused, it is the live log of another program, whose data
  // file the open then finds held too.
  host::File hold;
  const int held = hold.open(name, host::Access::kReadWrite, share);
  if (held == 32) return {};
  LogContents c = read_log(name);
  if (!c.exists) return c;
  if (!c.damage.empty()) file_halt(name, kInvalidDataFile);
  const auto refused = [&c]() {
    c.replay_refused = !c.changes.empty();
    return c;
  };
  if (held != 0) return refused();
  // The changes merged in order, each file's ranges then written once, from its start.
  std::vector<Ranges> merged(file_names.size());
  std::vector<std::uint64_t> ends(file_names.size(), 0);
  for (const std::vector<LoggedWrite>& change : c.changes) {
    for (const LoggedWrite& w : change) {
      if (w.file >= file_names.size()) file_halt(name, kInvalidDataFile);
      merge_range(merged[w.file], ends[w.file], w.offset, w.bytes.data(), w.bytes.size());
    }
  }
  // Every file opened before any is written: one that may not be written leaves them all as
  // they are, so the files never hold part of the log.
  std::vector<host::File> files(file_names.size());
  std::vector<host::File*> targets(file_names.size(), nullptr);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (merged[i].empty() || file_names[i].empty()) continue;
    if (i == kDataFileNumber && shared_data != nullptr) {
      targets[i] = shared_data;
      continue;
    }
    const int rc = files[i].open(file_names[i], host::Access::kReadWrite, share);
    if (rc == 2) continue;  // a key file removed since: the open rebuilds it
    if (rc == kAccessDenied) return refused();
    if (rc != 0) halt_dos(file_names[i], rc);
    targets[i] = &files[i];
  }
  const std::vector<int> written = write_merged(targets, merged);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != 0) halt_dos(file_names[i], written[i]);
  }
  // Shared, the first one in makes a new log next: what the replay wrote is on disk first.
  for (std::size_t i = 0; i < targets.size() && shared_data != nullptr; ++i) {
    if (targets[i] == nullptr || merged[i].empty()) continue;
    if (int e = targets[i]->sync(); e != 0) halt_dos(file_names[i], e);
  }
  // Unflushed: the log stays, and the run that opened the files carries on with it.
  return c;
}

void WriteLog::bind(const std::string& data_name, const std::vector<StoreFile*>& files,
                    bool writable) {
  abandon();
  writable_ = writable;
  name_ = log_file_name(data_name);
  marks_name_ = log_marks_name(data_name);
  data_name_ = data_name;
  files_ = files;
  staged_.assign(files.size(), Extents{});
  staged_end_.assign(files.size(), 0);
  unapplied_.assign(files.size(), Extents{});
  unapplied_end_.assign(files.size(), 0);
  read_view_ = false;
  shared_ = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] != nullptr) files[i]->attach(this, static_cast<std::uint8_t>(i));
  }
  kept_for_replay_ = false;
  rebuild_needed_ = false;
  committed_ = 0;
}

void WriteLog::set_checkpoint_size(std::uint64_t bytes) {
  g_checkpoint_size = bytes;
}
std::uint64_t WriteLog::checkpoint_size() {
  return g_checkpoint_size;
}

void WriteLog::stage(std::uint8_t file, std::uint64_t offset, const void* data, std::size_t n) {
  if (file >= staged_.size() || n == 0) return;
  merge_range(staged_[file], staged_end_[file], offset, static_cast<const std::uint8_t*>(data), n);
}

bool WriteLog::has_staged(std::uint8_t file) const {
  return file < staged_.size() && (!staged_[file].empty() || !unapplied_[file].empty());
}

std::uint64_t WriteLog::staged_end(std::uint8_t file) const {
  if (file >= staged_.size()) return 0;
  return std::max(staged_[file].empty() ? 0 : staged_end_[file],
                  unapplied_[file].empty() ? 0 : unapplied_end_[file]);
}

namespace {
bool overlaps_any(const std::map<std::uint64_t, std::vector<std::uint8_t>>& extents,
                  std::uint64_t offset, std::uint64_t end) {
  auto it = extents.upper_bound(offset);
  if (it != extents.begin()) --it;
  for (; it != extents.end() && it->first < end; ++it) {
    if (it->first + it->second.size() > offset) return true;
  }
  return false;
}
}  // namespace

bool WriteLog::overlaps(std::uint8_t file, std::uint64_t offset, std::size_t n) const {
  if (file >= staged_.size()) return false;
  return overlaps_any(staged_[file], offset, offset + n) ||
         overlaps_any(unapplied_[file], offset, offset + n);
}

void WriteLog::overlay(std::uint8_t file, std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                       std::size_t& got) const {
  if (!has_staged(file)) return;
  // The committed writes of a log a reader may not replay, then the change's own on top.
  lay_over(unapplied_[file], offset, buffer, n, got);
  lay_over(staged_[file], offset, buffer, n, got);
}

void WriteLog::lay_over(const Extents& extents, std::uint64_t offset, std::uint8_t* buffer,
                        std::size_t n, std::size_t& got) {
  const std::uint64_t end = offset + n;
  auto it = extents.upper_bound(offset);
  if (it != extents.begin()) --it;
  for (; it != extents.end() && it->first < end; ++it) {
    const std::uint64_t from = std::max(offset, it->first);
    const std::uint64_t to = std::min(end, it->first + it->second.size());
    if (from >= to) continue;
    // Bytes between the file's end and a staged range are the zeros of a hole.
    const std::size_t reach = static_cast<std::size_t>(to - offset);
    if (reach > got) {
      std::memset(buffer + got, 0, reach - got);
      got = reach;
    }
    std::memcpy(buffer + (from - offset), it->second.data() + (from - it->first), to - from);
  }
}

void WriteLog::abandon() {
  for (Extents& e : staged_) e.clear();
  staging_ = false;
  in_batch_ = 0;
}

void WriteLog::adopt(const LogContents& contents) {
  if (!contents.exists || !writable_ || file_.is_open()) return;
  if (contents.salt == 0) {
    // Created, but its first commit never reached the disk: nothing to carry on with.
    if (host::remove_file(name_) == 0) host::sync_directory_of(name_);
    return;
  }
  if (int rc = file_.open(name_, host::Access::kReadWrite, host::Share::kDenyWrite); rc != 0) {
    halt_dos(name_, rc);
  }
  salt_ = contents.salt;
  end_ = contents.end;
  change_ = contents.last_change;
  chain_ = contents.chain;
  rebuild_needed_ = contents.rebuild_needed;
  // The replay wrote the files past their handles here: the next checkpoint flushes them all.
  for (StoreFile* f : files_) {
    if (f != nullptr) f->mark_written();
  }
}

void WriteLog::stage_for_reading(const LogContents& contents) {
  for (const std::vector<LoggedWrite>& change : contents.changes) {
    for (const LoggedWrite& w : change) {
      if (w.file >= unapplied_.size()) continue;
      merge_range(unapplied_[w.file], unapplied_end_[w.file], w.offset, w.bytes.data(),
                  w.bytes.size());
    }
  }
  read_view_ = true;
}

void WriteLog::begin_batch(std::size_t per_commit) {
  per_commit_ = std::max<std::size_t>(per_commit, 1);
  in_batch_ = 0;
}

void WriteLog::end_batch() {
  per_commit_ = 0;
  if (staging_ || in_batch_ != 0) commit_staged();
}

void WriteLog::commit() {
  if (!staging_) return;
  ++in_batch_;
  if (per_commit_ != 0 && in_batch_ < per_commit_) return;
  commit_staged();
}

[[noreturn]] void WriteLog::fail(const std::string& file_name, int dos_error) {
  abandon();
  halt_dos(file_name, dos_error);
}

int WriteLog::make_file(host::Share share) {
  const int rc = file_.create(name_, share);
  if (rc == 0) file_.take_mode_of(data_name_);
  return rc;
}

void WriteLog::create_log() {
  if (int rc = make_file(host::Share::kDenyWrite); rc != 0) fail(name_, rc);
  salt_ = new_salt();
  chain_ = salt_;
  change_ = 0;
  end_ = kLogHeaderPage;
}

void WriteLog::write_header() {
  std::uint8_t header[kHeaderUsed];
  encode_header(header, salt_, rebuild_needed_);
  if (int rc = file_.write_at(0, header, sizeof header); rc != 0) fail(name_, rc);
}

void WriteLog::changed_pieces(StoreFile* file, std::uint64_t offset,
                              const std::vector<std::uint8_t>& bytes, std::vector<Piece>& out) {
  // Runs of equal bytes shorter than a frame's overhead are logged with their neighbours.
  constexpr std::size_t kJoin = kLogFrameOverhead;
  // The file's bytes from its mapping where it has one, else read.
  const std::uint8_t* old = file != nullptr ? file->file_bytes(offset, bytes.size()) : nullptr;
  std::size_t got = bytes.size();
  if (old == nullptr) {
    compare_buffer_.assign(bytes.size(), 0);
    got = 0;
    // Past the file's known end (an appended record, node or block) there is nothing to read.
    if (file == nullptr || !file->is_open() || file->ends_before(offset) ||
        file->read_own(offset, compare_buffer_.data(), compare_buffer_.size(), got) != 0) {
      got = 0;
    }
    old = compare_buffer_.data();
  }
  // A piece runs from a byte that differs to where a run of kJoin equal bytes starts, or
  // to where the equal bytes reach the range's end; every byte past the file's end differs.
  const std::size_t n = bytes.size();
  const std::uint8_t* now = bytes.data();
  std::size_t at = first_difference(now, old, 0, got);
  while (at < n) {
    std::size_t end = n;
    for (std::size_t p = at + 1; p < got;) {
      while (p < got && now[p] != old[p]) ++p;
      if (p >= got) break;
      const std::size_t run_end = first_difference(now, old, p, got);
      if (run_end - p >= kJoin || run_end == n) {
        end = p;
        break;
      }
      p = run_end;
    }
    out.push_back(Piece{offset + at, now + at, end - at});
    if (end == n) break;
    at = first_difference(now, old, end, got);
  }
}

int WriteLog::apply_spans(StoreFile& file, const std::vector<Piece>& spans) {
  // A write costs more than copying a few KiB: spans within this gap of each other (the
  // nodes a split touches, a link in a neighbour) are joined through the file's mapping.
  constexpr std::uint64_t kLongestGap = 4096;
  std::size_t i = 0;
  while (i < spans.size()) {
    std::size_t j = i + 1;
    std::uint64_t end = spans[i].offset + spans[i].length;
    while (j < spans.size() && spans[j].offset >= end && spans[j].offset - end <= kLongestGap &&
           file.file_bytes(end, static_cast<std::size_t>(spans[j].offset - end)) != nullptr) {
      end = spans[j].offset + spans[j].length;
      ++j;
    }
    if (j == i + 1) {
      if (int rc = file.write_through(spans[i].offset, spans[i].bytes, spans[i].length); rc != 0)
        return rc;
      ++i;
      continue;
    }
    const std::uint64_t from = spans[i].offset;
    apply_buffer_.resize(static_cast<std::size_t>(end - from));
    std::uint64_t at = from;
    for (std::size_t k = i; k < j; ++k) {
      if (spans[k].offset > at) {
        const auto gap = static_cast<std::size_t>(spans[k].offset - at);
        std::memcpy(apply_buffer_.data() + (at - from), file.file_bytes(at, gap), gap);
      }
      std::memcpy(apply_buffer_.data() + (spans[k].offset - from), spans[k].bytes, spans[k].length);
      at = spans[k].offset + spans[k].length;
    }
    if (int rc = file.write_through(from, apply_buffer_.data(), apply_buffer_.size()); rc != 0)
      return rc;
    i = j;
  }
  return 0;
}

int WriteLog::apply_header_last(StoreFile& file, const std::vector<Piece>& spans) {
  // A write within one page is never cut short by a kill; the first page, where the header
  // is, is written after the rest of the span that starts in it.
  constexpr std::uint64_t kFirstPage = 4096;
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    std::size_t head = it->length;
    if (it->offset < kFirstPage && it->offset + it->length > kFirstPage) {
      head = static_cast<std::size_t>(kFirstPage - it->offset);
      if (int rc = file.write_through(kFirstPage, it->bytes + head, it->length - head); rc != 0)
        return rc;
    }
    if (int rc = file.write_through(it->offset, it->bytes, head); rc != 0) return rc;
  }
  return 0;
}

void WriteLog::commit_staged() {
  const std::size_t changes = std::max<std::size_t>(in_batch_, 1);
  staging_ = false;
  in_batch_ = 0;
  // Only the bytes that differ from what the files hold now go to the log: the files hold
  // the last checkpoint and every change committed since, each of which is in the log, so
  // the replay rebuilds the same bytes. A node whose parent link moved logs four bytes.
  std::vector<std::vector<Piece>> pieces(staged_.size());
  // Each staged range's changed part, from its first changed byte to its last: what the
  // files are given after the commit, one write a range instead of one a piece.
  std::vector<std::vector<Piece>> spans(staged_.size());
  std::size_t writes = 0;
  for (std::size_t file = 0; file < staged_.size(); ++file) {
    for (const auto& [offset, bytes] : staged_[file]) {
      const std::size_t from = pieces[file].size();
      changed_pieces(files_[file], offset, bytes, pieces[file]);
      if (pieces[file].size() == from) continue;
      const Piece& last = pieces[file].back();
      const Piece& first = pieces[file][from];
      spans[file].push_back(
          Piece{first.offset, first.bytes,
                static_cast<std::size_t>(last.offset + last.length - first.offset)});
    }
    writes += pieces[file].size();
  }
  if (writes == 0) {
    for (Extents& e : staged_) e.clear();
    committed_ += changes;
    return;
  }
  const bool first = !file_.is_open();
  if (first) create_log();
  std::vector<std::uint8_t> out;
  if (first) {
    out.resize(kLogHeaderPage, 0);
    encode_header(out.data(), salt_, rebuild_needed_);
  }
  const std::uint64_t change = change_ + 1;
  std::uint64_t chain = chain_;
  for (std::size_t file = 0; file < pieces.size(); ++file) {
    for (const Piece& piece : pieces[file]) {
      Frame f;
      f.kind = kWriteFrame;
      f.file = static_cast<std::uint8_t>(file);
      f.change = change;
      f.offset = piece.offset;
      f.length = static_cast<std::uint32_t>(piece.length);
      f.previous = chain;
      f.bytes = piece.bytes;
      append_frame(out, f, salt_);
      chain = le::get64(out.data() + out.size() - 8);
    }
  }
  Frame commit;
  commit.kind = kCommitFrame;
  commit.change = change;
  commit.offset = writes;
  commit.previous = chain;
  append_frame(out, commit, salt_);
  chain = le::get64(out.data() + out.size() - 8);

  const std::uint64_t at = first ? 0 : end_;
  const std::size_t used = out.size();
  if (shared_) {
    // The frames made durable by their own write: the flush carries nothing else of the log.
    if (int rc = file_.write_durably(at, out.data(), out.size()); rc != 0) fail(name_, rc);
    // Whoever takes the lock next finds a change whose writer died before its marks from
    // its frames at applied-to (committed_past); a delete's entry in the ring is marked
    // first, so that it outlives such a writer.
    if (ring_changed_) write_marks(at + used, true);
  } else if (int rc = file_.write_at(at, out.data(), out.size()); rc != 0) {
    fail(name_, rc);
  }
  // The run's log is written out to its checkpoint size at once, zeros after the frames:
  // every later commit then overwrites bytes the file has, and its flush has no file size
  // to record. A disk without the room only makes the later flushes slower.
  const std::uint64_t written_out =
      std::min<std::uint64_t>(g_checkpoint_size, kLongestWriteOut) + kLogHeaderPage;
  if (first && used < written_out) {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(written_out - used), 0);
    // Whatever part of it went in goes again: the room is the files'.
    if (file_.write_at(used, zeros.data(), zeros.size()) != 0) (void)file_.truncate(used);
  }
  if (!shared_) {
    if (int rc = file_.sync(); rc != 0) fail(name_, rc);
  }
  if (first) {
    if (int rc = host::sync_directory_of(name_); rc != 0) fail(name_, rc);
  }
  // Done: durable in the log. Now the files, unflushed, so that whoever reads them (a
  // backup, a check beside the roster) finds every change that is done.
  end_ = at + used;
  change_ = change;
  chain_ = chain;
  committed_ += changes;
  for (std::size_t file = 0; file < spans.size(); ++file) {
    StoreFile* target = files_[file];
    if (target == nullptr) continue;
    if (!shared_) {
      if (int rc = apply_spans(*target, spans[file]); rc != 0) {
        kept_for_replay_ = true;
        fail(target->path(), rc);
      }
      continue;
    }
    if (int rc = apply_header_last(*target, spans[file]); rc != 0) {
      kept_for_replay_ = true;
      fail(target->path(), rc);
    }
  }
  if (shared_) write_marks(0, false);
  for (Extents& e : staged_) e.clear();
  // Shared, the operation checkpoints once it has let the update lock go (shared_op.h).
  if (end_ >= g_checkpoint_size && !shared_) checkpoint();
}

void WriteLog::flush_or_fail() {
  if (int rc = flush_files(); rc != 0) {
    kept_for_replay_ = true;
    fail(failed_name_, rc);
  }
}

void WriteLog::new_generation() {
  salt_ += 0x9E3779B97F4A7C15ull;
  chain_ = salt_;
  change_ = 0;
  end_ = kLogHeaderPage;
}

int WriteLog::flush_files() {
  std::vector<StoreFile*> pending;
  for (StoreFile* f : files_) {
    if (f != nullptr && f->is_open() && f->needs_sync()) pending.push_back(f);
  }
  const std::vector<int> results = sync_together(pending);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (results[i] != 0) {
      failed_name_ = pending[i]->path();
      return results[i];
    }
  }
  return 0;
}

void WriteLog::checkpoint() {
  if (!file_.is_open() || staging_ || read_view_) return;
  if (shared_) {
    reset_shared();
    return;
  }
  flush_or_fail();
  // The reset is durable before any frame of the next generation overwrites the last one:
  // a prefix of an older generation replayed over newer files would undo changes.
  new_generation();
  write_header();
  if (int rc = file_.sync(); rc != 0) fail(name_, rc);
}

void WriteLog::close() {
  abandon();
  per_commit_ = 0;
  if (shared_) {
    leave_shared();
    return;
  }
  if (read_view_) {
    // What a reader laid over the files goes with it; the log stays for the next start.
    for (Extents& e : unapplied_) e.clear();
    read_view_ = false;
  }
  if (!file_.is_open()) return;
  if (!kept_for_replay_ && flush_files() == 0) {
    if (rebuild_needed_) {
      std::uint8_t header[kHeaderUsed];
      salt_ += 0x9E3779B97F4A7C15ull;
      encode_header(header, salt_, true);
      if (file_.write_at(0, header, sizeof header) == 0) file_.sync();
      file_.close();
      return;
    }
    file_.close();
    if (host::remove_file(name_) == 0) host::sync_directory_of(name_);
    (void)host::remove_file(marks_name_);  // left by a shared run cut short
    return;
  }
  file_.close();
}

// ----- shared mode ------------------------------------------------------------------------

void WriteLog::write_marks(std::uint64_t applying, bool with_ring) {
  std::uint8_t marks[kMarksEnd] = {};
  le::put64(marks, salt_);
  le::put64(marks + 8, end_);
  le::put64(marks + 16, applying);
  le::put64(marks + 24, change_);
  le::put64(marks + 32, chain_);
  le::put32(marks + 40, deletes_);
  if (ring_.size() == kDeleteRing * kRingEntry) {
    std::memcpy(marks + kRingAt, ring_.data(), ring_.size());
  }
  const std::size_t n = with_ring || ring_changed_ ? sizeof marks : kMarksUsed;
  if (int rc = marks_.write_at(0, marks, n); rc != 0) fail(marks_name_, rc);
  if (n == sizeof marks) ring_changed_ = false;
}

bool WriteLog::read_marks(std::uint8_t* out, std::size_t n, int& dos_error) {
  dos_error = 0;
  if (const std::uint8_t* bytes = marks_view_.at(0, n); bytes != nullptr) {
    std::memcpy(out, bytes, n);
    return true;
  }
  std::size_t got = 0;
  dos_error = marks_.read_at(0, out, n, got);
  return dos_error == 0 && got == n;
}

void WriteLog::read_marks_or_halt(std::uint8_t* out, std::size_t n) {
  int dos_error = 0;
  if (read_marks(out, n, dos_error)) return;
  if (dos_error != 0) halt_dos(marks_name_, dos_error);
  file_halt(marks_name_, kInvalidDataFile);  // cut short: damage
}

void WriteLog::start_shared(bool first_in, bool rebuild_needed) {
  shared_ = true;
  ring_.assign(kDeleteRing * kRingEntry, 0);
  deletes_ = 0;
  ring_changed_ = false;
  rebuild_needed_ = rebuild_needed;
  if (!first_in || !writable_) {
    const host::Access access = writable_ ? host::Access::kReadWrite : host::Access::kReadOnly;
    const int rc = file_.open(name_, access, host::Share::kShared);
    // A reader alone finds none when nobody changed the table: it has nothing to finish.
    if (rc != 0 && !(rc == 2 && !writable_)) halt_dos(name_, rc);
    if (rc != 0) return;
    if (int m = marks_.open(marks_name_, access, host::Share::kShared); m != 0) {
      halt_dos(marks_name_, m);
    }
    return;
  }
  // The replay wrote the files unflushed: they are flushed before the log goes.
  for (StoreFile* f : files_) {
    if (f != nullptr && f->is_open()) f->mark_written();
  }
  if (int rc = flush_files(); rc != 0) halt_dos(failed_name_, rc);
  // The ring of the run before, when its log is sound, so that a form opened then still
  // learns who deleted its record.
  {
    host::File old;
    std::uint8_t marks[kMarksEnd];
    std::size_t got = 0;
    if (old.open(marks_name_, host::Access::kReadOnly, host::Share::kDenyNone) == 0 &&
        old.read_at(0, marks, sizeof marks, got) == 0 && got == sizeof marks) {
      deletes_ = le::get32(marks + 40);
      std::memcpy(ring_.data(), marks + kRingAt, ring_.size());
    }
  }
  if (int rc = make_file(host::Share::kShared); rc != 0) halt_dos(name_, rc);
  salt_ = new_salt();
  chain_ = salt_;
  change_ = 0;
  end_ = kLogHeaderPage;
  const std::uint64_t written_out =
      std::min<std::uint64_t>(g_checkpoint_size, kLongestWriteOut) + kLogHeaderPage;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(written_out), 0);
  encode_header(out.data(), salt_, rebuild_needed_);
  if (int rc = file_.write_at(0, out.data(), out.size()); rc != 0) {
    if (file_.truncate(0) != 0 || file_.write_at(0, out.data(), kLogHeaderPage) != 0) {
      halt_dos(name_, rc);
    }
  }
  if (int rc = file_.sync(); rc != 0) halt_dos(name_, rc);
  if (int rc = host::sync_directory_of(name_); rc != 0) halt_dos(name_, rc);
  // The marks only serve operators killed in this run (the page cache keeps their writes):
  // never flushed.
  if (int rc = marks_.create(marks_name_, host::Share::kShared); rc != 0) halt_dos(marks_name_, rc);
  marks_.take_mode_of(data_name_);
  write_marks(0, true);
}

void WriteLog::enter_write() {
  if (!shared_ || !file_.is_open()) return;
  std::uint8_t page[kHeaderUsed];
  std::size_t got = 0;
  if (int rc = read_shared(0, page, sizeof page, got); rc != 0) halt_dos(name_, rc);
  if (got < sizeof page || !header_sound(page)) file_halt(name_, kInvalidDataFile);
  salt_ = le::get64(page + 16);
  rebuild_needed_ = (le::get32(page + 24) & kRebuildNeeded) != 0;
  std::uint8_t marks[kMarksEnd];
  read_marks_or_halt(marks, sizeof marks);
  const Marks m = decode_marks(marks, salt_);
  std::uint64_t applied = m.applied;
  const std::uint64_t applying = m.applying;
  std::uint64_t change = m.change;
  std::uint64_t chain = m.chain;
  deletes_ = le::get32(marks + 40);
  std::memcpy(ring_.data(), marks + kRingAt, ring_.size());
  ring_changed_ = false;
  // The size the view knows, unless the marks reach past it (a commit past the written-out
  // log grows the file).
  std::uint64_t size = view_.known_size();
  if (applied > size || applying > size) {
    if (int rc = file_.size(size); rc != 0) halt_dos(name_, rc);
  }
  if (applied < kLogHeaderPage || applied > size ||
      (applying != 0 && (applying <= applied || applying > size))) {
    file_halt(name_, kInvalidDataFile);
  }
  std::uint64_t pending = applying;
  std::uint64_t chain_past = 0;
  if (pending == 0) pending = committed_past(applied, change, chain, &chain_past);
  // Marks of another generation stand for one just begun, which holds at most the change of
  // a writer that died before its marks; a second change after it means the marks were
  // damaged, and writing the first again would undo the second.
  if (!m.of_this_generation && pending != 0 && applying == 0 &&
      committed_past(pending, change + 1, chain_past) != 0) {
    file_halt(marks_name_, kInvalidDataFile);
  }
  if (pending != 0) {
    // Its writer died between the commit and the end of writing the change to the files:
    // the frames are whole (a process that dies keeps its writes), and written again here.
    std::vector<std::uint8_t> frames(static_cast<std::size_t>(pending - applied));
    if (int rc = file_.read_at(applied, frames.data(), frames.size(), got); rc != 0) {
      halt_dos(name_, rc);
    }
    if (got != frames.size()) file_halt(name_, kInvalidDataFile);
    std::vector<Frame> writes;
    std::size_t at = 0;
    Frame f;
    while (at < frames.size()) {
      if (!parse_frame(frames, at, salt_, f) || f.previous != chain || f.change != change + 1) {
        file_halt(name_, kInvalidDataFile);
      }
      if (f.kind == kWriteFrame) {
        writes.push_back(f);
      } else {
        if (f.offset != writes.size()) file_halt(name_, kInvalidDataFile);
        // Headers last, as a commit writes them.
        std::reverse(writes.begin(), writes.end());
        for (const Frame& w : writes) {
          if (w.file >= files_.size()) file_halt(name_, kInvalidDataFile);
          StoreFile* target = files_[w.file];
          if (target == nullptr || !target->is_open()) continue;
          if (int rc = target->write_through(w.offset, w.bytes, w.length); rc != 0) {
            fail(target->path(), rc);
          }
        }
        writes.clear();
        ++change;
      }
      chain = f.checksum;
      at += f.size();
    }
    if (!writes.empty()) file_halt(name_, kInvalidDataFile);
    applied = pending;
  }
  end_ = applied;
  change_ = change;
  chain_ = chain;
  if (pending != 0) write_marks(0, false);
}

// A writer killed after its commit's frames were durable but before it marked them applying
// left a whole change at applied-to: its end, else 0. The bytes there are usually zeros or a
// generation before (another salt), which the first frame's header tells at once.
std::uint64_t WriteLog::committed_past(std::uint64_t applied, std::uint64_t change,
                                       std::uint64_t chain, std::uint64_t* chain_after) {
  std::uint8_t head[kFrameHeader];
  std::size_t got = 0;
  std::uint64_t size = 0;
  if (read_shared(applied, head, sizeof head, got) != 0 || got != sizeof head ||
      le::get32(head) != kFrameMagic || le::get64(head + 8) != change + 1 ||
      le::get64(head + 32) != chain || file_.size(size) != 0 || size <= applied) {
    return 0;
  }
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - applied));
  if (file_.read_at(applied, tail.data(), tail.size(), got) != 0) return 0;
  tail.resize(got);
  std::size_t at = 0;
  std::size_t writes = 0;
  Frame f;
  while (parse_frame(tail, at, salt_, f) && f.previous == chain && f.change == change + 1) {
    chain = f.checksum;
    at += f.size();
    if (f.kind == kCommitFrame) {
      if (f.offset != writes) return 0;
      if (chain_after != nullptr) *chain_after = chain;
      return applied + at;
    }
    ++writes;
  }
  return 0;
}

bool WriteLog::applying_marked() {
  if (!shared_ || !file_.is_open()) return false;
  std::uint8_t page[kHeaderUsed];
  std::size_t got = 0;
  if (int rc = read_shared(0, page, sizeof page, got); rc != 0) halt_dos(name_, rc);
  if (got != sizeof page || !header_sound(page)) return false;
  std::uint8_t marks[kMarksUsed];
  read_marks_or_halt(marks, sizeof marks);
  salt_ = le::get64(page + 16);
  const Marks m = decode_marks(marks, salt_);
  if (m.applying != 0) return true;
  // A whole change at applied-to whose writer died before it could mark it (its frames
  // verify with the salt of the generation the header names).
  return committed_past(m.applied, m.change, m.chain) != 0;
}

void WriteLog::note_delete(const LoggedDelete& entry) {
  if (!shared_ || ring_.size() != kDeleteRing * kRingEntry) return;
  std::uint8_t* p = ring_.data() + (deletes_ % kDeleteRing) * kRingEntry;
  le::put32(p, entry.date);
  le::put32(p + 4, entry.time);
  le::put32(p + 8, entry.record);
  le::put32(p + 12, static_cast<std::uint32_t>(entry.slot));
  ++deletes_;
  ring_changed_ = true;
}

std::vector<LoggedDelete> WriteLog::deletes(std::uint64_t* total) {
  std::vector<LoggedDelete> out;
  if (total != nullptr) *total = 0;
  if (!shared_ || !file_.is_open()) return out;
  std::uint8_t marks[kMarksEnd];
  int dos_error = 0;
  if (!read_marks(marks, sizeof marks, dos_error)) return out;
  const std::uint32_t count = le::get32(marks + 40);
  if (total != nullptr) *total = count;
  const std::uint32_t first = count > kDeleteRing ? count - kDeleteRing : 0;
  for (std::uint32_t i = first; i < count; ++i) {
    const std::uint8_t* p = marks + kRingAt + (i % kDeleteRing) * kRingEntry;
    out.push_back(LoggedDelete{le::get32(p), le::get32(p + 4), le::get32(p + 8),
                               static_cast<std::int32_t>(le::get32(p + 12))});
  }
  return out;
}

bool WriteLog::checkpoint_due() const {
  return shared_ && file_.is_open() && end_ >= g_checkpoint_size;
}

void WriteLog::flush_shared_files() {
  for (StoreFile* f : files_) {
    if (f != nullptr && f->is_open()) f->mark_written();
  }
  flush_or_fail();
}

// Under the update write lock: the files flushed (every operator's writes, which share the
// page cache), then the log's new generation made durable before any frame overwrites it.
void WriteLog::map_for_reading() {
  if (!shared_ || !file_.is_open()) return;
  (void)view_.map(file_);  // no view: the log is read
  if (marks_.is_open()) (void)marks_view_.map(marks_);
}

int WriteLog::read_shared(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got) {
  if (const std::uint8_t* bytes = view_.at(offset, n); bytes != nullptr) {
    std::memcpy(buffer, bytes, n);
    got = n;
    return 0;
  }
  return file_.read_at(offset, buffer, n, got);
}

void WriteLog::reset_shared() {
  StoreFile* data = files_.empty() ? nullptr : files_[kDataFileNumber];
  if (data == nullptr || !data->is_open()) return;
  flush_shared_files();
  new_generation();
  std::uint8_t head[kHeaderUsed];
  encode_header(head, salt_, rebuild_needed_);
  if (int rc = file_.write_at(0, head, sizeof head); rc != 0) fail(name_, rc);
  if (int rc = file_.sync(); rc != 0) fail(name_, rc);
  // Cut before the marks of the new generation, they are of the last one, and read as those
  // of a generation just begun (decode_marks).
  write_marks(0, false);
}

// Last out (the open byte granted for writing: nobody else has the table open): a change
// left by a writer that died finished, the files flushed, the log removed. Otherwise the
// others carry on with it.
void WriteLog::leave_shared() {
  shared_ = false;
  view_.unmap();
  marks_view_.unmap();
  if (!file_.is_open()) {
    marks_.close();
    return;
  }
  StoreFile* data = files_.empty() ? nullptr : files_[kDataFileNumber];
  bool last = false;
  if (writable_ && data != nullptr && data->is_open() && !kept_for_replay_) {
    // The read lock let go first: two leaving at once then never refuse each other the
    // write lock, so one of them is the last.
    data->host().unlock(kOpenByte, 1);
    last = data->host().lock(kOpenByte, 1, true, false) == 0;
  }
  if (last) {
    shared_ = true;
    enter_write();
    shared_ = false;
    for (StoreFile* f : files_) {
      if (f != nullptr && f->is_open()) f->mark_written();
    }
    if (flush_files() == 0 && !rebuild_needed_) {
      file_.close();
      marks_.close();
      if (host::remove_file(name_) == 0) host::sync_directory_of(name_);
      (void)host::remove_file(marks_name_);
      return;
    }
  }
  file_.close();
  marks_.close();
}

void WriteLog::require_rebuild() {
  if (rebuild_needed_ || name_.empty()) return;
  rebuild_needed_ = true;
  if (!writable_) return;
  // As far as the disk lets it: a failure leaves the halt that follows to say what is wrong.
  if (!file_.is_open()) {
    if (make_file(host::Share::kDenyWrite) != 0) return;
    salt_ = new_salt();
    chain_ = salt_;
    change_ = 0;
    end_ = kLogHeaderPage;
    std::vector<std::uint8_t> page(kLogHeaderPage, 0);
    encode_header(page.data(), salt_, true);
    if (file_.write_at(0, page.data(), page.size()) == 0 && file_.sync() == 0) {
      host::sync_directory_of(name_);
    }
    return;
  }
  std::uint8_t header[kHeaderUsed];
  encode_header(header, salt_, true);
  if (file_.write_at(0, header, sizeof header) == 0) file_.sync();
}

void WriteLog::keys_rebuilt() {
  if (!rebuild_needed_) return;
  rebuild_needed_ = false;
  if (!file_.is_open()) return;
  std::uint8_t header[kHeaderUsed];
  encode_header(header, salt_, false);
  if (file_.write_at(0, header, sizeof header) == 0) file_.sync();
}

}  // namespace guild::files
