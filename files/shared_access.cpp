/*
 * Screens use these calls to reach the per-table sharing state that record operations keep: the
 * image of the last read, the version that refused a save, change counters and the held record.
 * Questions about the disk open a read SharedOp first, which rereads a stale header under the
 * lock. A hold is separate: a one-byte lock on the data file that outlasts the call and is tracked
 * in shared.held.
 */
#include "files/shared_access.h"

#include <algorithm>
#include <cstring>

#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/shared_op.h"
#include "runtime/error.h"

namespace guild::files {
namespace {

int g_operator_slot = -1;

// Strictly later: an equal date and time gives false, and the time counts only when the dates
// match, so date 101, time 1 is later than date 100, time 50.
bool later(std::uint32_t date, std::uint32_t time, const RecordImage& than) {
  return date != than.change_date ? date > than.change_date : time > than.change_time;
}

}  // namespace

ReadBracket::ReadBracket(FileDecl& file)
    : op_(std::make_unique<SharedOp>(state_of(file), OpKind::kRead)) {}
// Defined here, where SharedOp is complete, because unique_ptr needs the full type to delete it.
ReadBracket::~ReadBracket() = default;

RecordImage image_of_current(FileDecl& file) {
  FileState& s = state_of(file);
  if (!s.shared.on || !s.has_current) return {};
  return s.shared.image;
}

void set_image(FileDecl& file, const RecordImage& image) {
  FileState& s = state_of(file);
  if (!s.shared.on || image.empty()) return;
  s.shared.image = image;
  s.current = image.number;
  s.has_current = image.number != 0;
}

RecordImage theirs(FileDecl& file) {
  return state_of(file).shared.theirs;
}

void load_image_into_buffer(FileDecl& file, const RecordImage& image) {
  if (image.empty()) return;
  if (file.record != nullptr) {
    std::memcpy(file.record, image.record.data(),
                std::min<std::size_t>(file.record_size, image.record.size()));
  }
  // An image without memo bytes leaves the memo buffer as it was.
  if (file.memo != nullptr && !image.memo.empty()) {
    std::memcpy(file.memo, image.memo.data(),
                std::min<std::size_t>(file.memo_size, image.memo.size()));
  }
}

bool changed_by_others(FileDecl& file) {
  FileState& s = state_of(file);
  if (!s.shared.on || !s.open) return false;
  { const SharedOp op(s, OpKind::kRead); }
  // The operation above runs only for its header compare, which raises changes_seen. With 3 polled
  // and 5 seen this answers true once, then false until the count moves again.
  const bool changed = s.shared.changes_seen != s.shared.changes_polled;
  s.shared.changes_polled = s.shared.changes_seen;
  return changed;
}

bool record_live(FileDecl& file, std::uint32_t record) {
  FileState& s = state_of(file);
  if (!s.open) return false;
  const SharedOp op(s, OpKind::kRead);
  // Checked inside the operation, so the count includes records others have just added.
  if (record == 0 || record > s.data.header.record_count) return false;
  return (read_prefix(s.data, record).status & kStatusDeleted) == 0;
}

int deleted_by_slot(FileDecl& file, std::uint32_t record, const RecordImage& since) {
  FileState& s = state_of(file);
  if (!s.shared.on || !s.open) return -1;
  const SharedOp op(s, OpKind::kRead);
  int slot = -1;
  for (const LoggedDelete& d : s.log.deletes()) {
    if (d.record == record && later(d.date, d.time, since)) slot = d.slot;  // the latest
  }
  return slot;
}

std::uint32_t deleted_at(FileDecl& file, std::uint32_t record, const RecordImage& since) {
  FileState& s = state_of(file);
  if (!s.shared.on || !s.open) return 0;
  const SharedOp op(s, OpKind::kRead);
  std::uint32_t when = 0;
  for (const LoggedDelete& d : s.log.deletes()) {
    if (d.record == record && later(d.date, d.time, since)) when = d.time;  // the latest
  }
  return when;
}

int hold_record(FileDecl& file, std::uint32_t record) {
  set_error_code(0);
  FileState& s = state_of(file);
  if (!s.shared.on || !s.open) return 0;
  if (s.shared.held == record && record != 0) return 0;
  // The old hold goes before the new lock is tried: holding 5 and refused 9 leaves nothing held.
  release_hold(file);
  if (record == 0) return 0;
  host::File& gate = s.data.file.host();
  const int rc = gate.lock(kHoldBase + record, 1, true, false);
  if (rc == 32) {
    set_error_code(kRecordHeld);
    return kRecordHeld;
  }
  if (rc != 0) halt_dos(s.data.name, rc);
  s.shared.held = record;
  return 0;
}

void release_hold(FileDecl& file) {
  FileState& s = state_of(file);
  if (s.shared.held == 0) return;
  // Once the file is closed its locks are gone, so only the number is cleared.
  if (s.open) s.data.file.host().unlock(kHoldBase + s.shared.held, 1);
  s.shared.held = 0;
}

std::uint32_t held_record(FileDecl& file) {
  return state_of(file).shared.held;
}

bool shared_open(FileDecl& file) {
  const FileState& s = state_of(file);
  return s.open && s.shared.on;
}

void set_operator_slot(int slot) {
  g_operator_slot = slot;
}

int operator_slot() {
  return g_operator_slot;
}

}  // namespace guild::files
