#include "files/shared_op.h"

#include <exception>
#include <optional>
#include <vector>

#include "files/data_file.h"
#include "files/file_halt.h"
#include "files/key_file.h"
#include "files/lock_wait.h"
#include "files/memo_file.h"
#include "runtime/error.h"
#include "runtime/long_work.h"
#include "runtime/video.h"

namespace guild::files {
namespace {

// A wait past a second says so on the bottom row (a job: in its own way), and is woken every
// second to answer Ctrl-Break and a request to end, and to give up where a job's time is up:
// an operator frozen inside an operation keeps the others waiting, never stuck.
void take(FileState& s, std::uint64_t byte, bool write) {
  const LockWait& wait = lock_wait();
  std::optional<host::CellGrid> screen;
  int gave_up = 0;
  const auto every_second = [&](int seconds) {
    if (!screen) {
      screen = video::cells();
      if (wait.on_wait != nullptr) {
        wait.on_wait(s.data.name, wait.give_up_after_seconds);
      } else {
        show_waiting(s.data.name, "IN USE BY ANOTHER OPERATOR");
      }
    }
    if (wait.stop_requested != nullptr && wait.stop_requested()) {
      gave_up = kUserAbortedByBreak;
    } else if (wait.give_up_after_seconds >= 0 && seconds >= wait.give_up_after_seconds) {
      gave_up = kFileLocked;
    } else {
      check_break_while_waiting();
    }
    return gave_up == 0;
  };
  struct PutBack {
    const LockWait& wait;
    std::optional<host::CellGrid>& screen;
    ~PutBack() {
      if (screen && wait.on_wait == nullptr) {
        video::restore_cells(*screen);
        long_work::show_now();
      }
    }
  } put_back{wait, screen};
  const int rc = s.data.file.host().lock(byte, 1, write, true, every_second);
  if (gave_up != 0) file_halt(s.data.name, gave_up);
  if (rc != 0) halt_dos(s.data.name, rc);
}

// Pending, update, pending dropped: a writer waiting on the update byte holds the pending
// byte, so readers that come after it queue behind it instead of starving it. A writer that
// finds the update byte free takes it at once: there is nothing to queue behind.
void take_update(FileState& s, bool write) {
  if (write && s.data.file.host().lock(kUpdateByte, 1, true, false) == 0) {
    s.shared.locked = true;
    s.shared.writing = true;
    return;
  }
  take(s, kPendingByte, write);
  take(s, kUpdateByte, write);
  if (int rc = s.data.file.host().unlock(kPendingByte, 1); rc != 0) halt_dos(s.data.name, rc);
  s.shared.locked = true;
  s.shared.writing = write;
}

// Off a local disk (NFS), taking a lock makes the client check the file with the server and
// drop its cached pages when another client changed it, and letting one go first writes this
// client's pages back. The update lock does that for the data file; the log, the memo file
// and the key files get locks of their own, on the same byte of each.
std::vector<host::File*> companions(FileState& s, bool with_log = true) {
  std::vector<host::File*> out;
  if (with_log && s.log.file().is_open()) out.push_back(&s.log.file());
  if (with_log && s.log.marks_file().is_open()) out.push_back(&s.log.marks_file());
  if (s.data.memo.is_open()) out.push_back(&s.data.memo.file().host());
  for (auto& k : s.keys) {
    if (k && k->is_open()) out.push_back(&k->store().host());
  }
  return out;
}

// A reader's: the file's cache made current, the lock let go at once.
void refresh(host::File& f) {
  if (int rc = f.lock(kUpdateByte, 1, false, true); rc != 0) halt_dos(f.path(), rc);
  f.unlock(kUpdateByte, 1);
}

// A writer's: held until its change is written, so that letting go sends it to the server
// before the update lock goes.
void hold_companions(FileState& s) {
  if (!s.shared.remote || s.shared.coherence_held) return;
  for (host::File* f : companions(s)) {
    if (int rc = f->lock(kUpdateByte, 1, true, true); rc != 0) halt_dos(f->path(), rc);
  }
  s.shared.coherence_held = true;
}

void let_go_companions(FileState& s) noexcept {
  if (!s.shared.coherence_held) return;
  for (host::File* f : companions(s)) f->unlock(kUpdateByte, 1);
  s.shared.coherence_held = false;
}

// No halt: also run while a halt unwinds (closing the file drops the lock in any case).
void release_update(FileState& s) noexcept {
  let_go_companions(s);
  if (s.shared.locked) s.data.file.host().unlock(kUpdateByte, 1);
  s.shared.locked = false;
  s.shared.writing = false;
}

bool read_raw_header(FileState& s, std::array<std::uint8_t, kHeaderSize>& out) noexcept {
  std::size_t got = 0;
  return s.data.file.host().read_at(0, out.data(), out.size(), got) == 0 && got == out.size();
}

// The header this operator's own write left, still under its write lock: the data file's
// kept page holds what it wrote.
bool own_header(FileState& s, std::array<std::uint8_t, kHeaderSize>& out) {
  std::size_t got = 0;
  return s.data.file.read_own(0, out.data(), out.size(), got) == 0 && got == out.size();
}

// The header compare: every copy in memory read again when another operator changed the
// table since this one's last operation.
void compare_header(FileState& s) {
  std::array<std::uint8_t, kHeaderSize> now{};
  if (!read_raw_header(s, now)) file_halt(s.data.name, kInvalidDataFile);
  SharedState& sh = s.shared;
  if (sh.seen_valid && now == sh.seen) return;
  if (sh.remote && !sh.coherence_held) {
    for (host::File* f : companions(s, false)) refresh(*f);  // the log was, at the start
  }
  s.data.file.drop_pages();
  if (s.data.memo.is_open()) s.data.memo.file().drop_pages();
  for (auto& k : s.keys) {
    if (k) k->store().drop_pages();
  }
  read_header(s.data);
  s.data.cached_n = 0;
  for (auto& k : s.keys) {
    if (k && k->is_open()) k->reload();
  }
  if (s.data.memo.is_open()) s.data.memo.read_header();
  if (s.mode == SequenceMode::kKeyOrder) s.reposition = true;
  if (sh.seen_valid) ++sh.changes_seen;
  sh.seen = now;
  sh.seen_valid = true;
}

void enter_as_writer(FileState& s) {
  hold_companions(s);
  s.log.enter_write();
  compare_header(s);
  // Another operator found a key file damaged: no change until the keys are rebuilt.
  if (s.log.rebuild_needed()) file_halt(s.data.name, kKeyFileMustBeRebuilt);
}

bool later(std::uint32_t date, std::uint32_t time, std::uint32_t than_date,
           std::uint32_t than_time) {
  return date != than_date ? date > than_date : time > than_time;
}

}  // namespace

SharedOp::SharedOp(FileState& s, OpKind kind) {
  if (!s.shared.on || !s.open) return;
  writer_ = kind == OpKind::kWrite;
  SharedState& sh = s.shared;
  const bool outermost = sh.depth == 0 && !sh.locked;
  try {
    begin(s);
  } catch (...) {
    // A halt on the way in: nothing of this operation stays held.
    if (outermost) release_update(s);
    throw;
  }
  ++sh.depth;
  s_ = &s;
}

void SharedOp::begin(FileState& s) {
  SharedState& sh = s.shared;
  const bool write = writer_;
  if (sh.depth > 0 || sh.locked) {
    // Inside a bracket (or a batch that keeps its write lock): nothing to take, unless a
    // write comes inside a read bracket, which lets the read lock go first (a read lock is
    // never turned into a write lock while held: two readers doing so would wait on each
    // other).
    if (write && !sh.writing) {
      release_update(s);
      take_update(s, true);
      enter_as_writer(s);
    }
    return;
  }
  take_update(s, write);
  // The log's marks are read before anything else: its cache made current first.
  if (!write && s.shared.remote && s.log.file().is_open()) {
    refresh(s.log.file());
    if (s.log.marks_file().is_open()) refresh(s.log.marks_file());
  }
  if (!write && s.log.applying_marked()) {
    // A writer died between its commit and the end of its apply: this reader finishes it.
    release_update(s);
    take_update(s, true);
  }
  if (sh.writing) {
    enter_as_writer(s);
  } else {
    compare_header(s);
  }
}

SharedOp::~SharedOp() noexcept(false) {
  if (s_ == nullptr) return;
  SharedState& sh = s_->shared;
  if (--sh.depth > 0) return;
  const bool ending_well = std::uncaught_exceptions() == 0;
  if (sh.writing && ending_well) {
    // A batch keeps the write lock until its commit.
    if (s_->log.batching() && s_->log.staging()) return;
    // This operator's own change is no news to it.
    sh.seen_valid = own_header(*s_, sh.seen);
  }
  release_update(*s_);
  if (ending_well && writer_ && s_->log.checkpoint_due()) checkpoint_shared(*s_);
}

void checkpoint_shared(FileState& s) {
  host::File& gate = s.data.file.host();
  if (gate.lock(kCheckpointByte, 1, true, false) != 0) return;  // another one checkpoints
  // The long flush while the others go on, then a short one and the reset under the lock.
  s.log.flush_shared_files();
  take_update(s, true);
  hold_companions(s);
  s.log.enter_write();
  if (s.log.checkpoint_due()) s.log.checkpoint();
  release_update(s);
  gate.unlock(kCheckpointByte, 1);
}

void release_kept_lock(FileState& s) {
  if (!s.shared.on || s.shared.depth > 0 || !s.shared.locked) return;
  if (s.shared.writing) s.shared.seen_valid = own_header(s, s.shared.seen);
  release_update(s);
}

bool try_alone(FileState& s) {
  if (!s.shared.on) return true;
  if (s.shared.alone) return true;
  s.shared.alone = s.data.file.host().lock(kOpenByte, 1, true, false) == 0;
  return s.shared.alone;
}

void share_again(FileState& s) {
  if (!s.shared.on || !s.shared.alone) return;
  if (int rc = s.data.file.host().lock(kOpenByte, 1, false, false); rc != 0) {
    halt_dos(s.data.name, rc);
  }
  s.shared.alone = false;
}

RecordImage image_on_disk(FileState& s, std::uint32_t n) {
  RecordImage image;
  image.number = n;
  const std::vector<std::uint8_t> bytes = read_record_bytes(s.data, n);
  image.status = bytes[0];
  image.link = static_cast<std::uint32_t>(bytes[1]) | static_cast<std::uint32_t>(bytes[2]) << 8 |
               static_cast<std::uint32_t>(bytes[3]) << 16 |
               static_cast<std::uint32_t>(bytes[4]) << 24;
  const std::size_t body = std::min<std::size_t>(s.decl->record_size, bytes.size() - kPrefixSize);
  image.record.assign(bytes.begin() + kPrefixSize, bytes.begin() + kPrefixSize + body);
  image.record.resize(s.decl->record_size, 0);
  if (s.decl->has_memo() && s.data.memo.is_open()) {
    image.memo.resize(s.decl->memo_size);
    s.data.memo.read_text(image.link, (image.status & kStatusDeleted) != 0, image.memo.data(),
                          image.memo.size());
  }
  image.change_date = s.data.header.change_date;
  image.change_time = s.data.header.change_time;
  return image;
}

void keep_image(FileState& s, std::uint32_t n) {
  if (!s.shared.on) return;
  RecordImage& image = s.shared.image;
  image.number = n;
  image.status = s.data.prefix.status;
  image.link = s.data.prefix.link;
  image.record.assign(s.decl->record, s.decl->record + s.decl->record_size);
  if (s.decl->has_memo() && s.data.memo.is_open()) {
    image.memo.assign(s.decl->memo, s.decl->memo + s.decl->memo_size);
  } else {
    image.memo.clear();
  }
  image.change_date = s.data.header.change_date;
  image.change_time = s.data.header.change_time;
}

int compare_with_image(FileState& s, std::uint32_t n, const RecordImage& image) {
  RecordImage disk = image_on_disk(s, n);
  const bool deleted_now = (disk.status & kStatusDeleted) != 0;
  if (deleted_now == ((image.status & kStatusDeleted) != 0) && disk.link == image.link &&
      disk.record == image.record && disk.memo == image.memo) {
    return 0;
  }
  bool deleted = deleted_now;
  if (!deleted) {
    // Deleted and its number taken again since: the ring says so, or can no longer tell.
    std::uint64_t total = 0;
    const std::vector<LoggedDelete> ring = s.log.deletes(&total);
    for (const LoggedDelete& d : ring) {
      if (d.record == n && later(d.date, d.time, image.change_date, image.change_time)) {
        deleted = true;
      }
    }
    if (total > ring.size() && !ring.empty() &&
        later(ring.front().date, ring.front().time, image.change_date, image.change_time)) {
      deleted = true;
    }
  }
  s.shared.theirs = std::move(disk);
  return deleted ? kDeletedByOther : kChangedByOther;
}

}  // namespace guild::files
