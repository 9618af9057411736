// The run-time state of one declared file while the program runs: whether it is open, its
// data file (with the memo file) and key files, and the reading position with its flags.
//
// One FileState exists per FileDecl, created on first use and kept for the whole run, so a
// declaration carries its state the way the file control block did. The record operations
// (record_ops.h) are the only writers; tests and the checker may read it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "files/data_file.h"
#include "files/declaration.h"
#include "files/key_file.h"
#include "files/record_image.h"
#include "files/write_log.h"

namespace guild::files {

enum class SequenceMode { kNone, kRecordOrder, kKeyOrder };

// A table opened in a folder shared by several operators (shared_op.h).
struct SharedState {
  bool on = false;
  bool alone = false;    // holds the open byte for writing: nobody else has the table open
  int depth = 0;         // operation guards open
  bool locked = false;   // the update lock is held
  bool writing = false;  // ... for writing
  // The data file's header as this operator's last operation saw it; another operator's
  // change always changes it (every change stamps it).
  std::array<std::uint8_t, kHeaderSize> seen{};
  bool seen_valid = false;
  std::uint64_t changes_seen = 0;    // headers found changed by others
  std::uint64_t changes_polled = 0;  // changes_seen at the last poll
  RecordImage image;                 // of the current record, as read
  RecordImage theirs;                // the other operator's version, read by a refused save
  std::uint32_t held = 0;
  // Off a local disk: the other files' caches are kept coherent by locks of their own.
  bool remote = false;
  bool coherence_held = false;  // the write coherence locks of a write operation
};

struct FileState {
  FileDecl* decl = nullptr;
  bool open = false;
  DataFile data;
  // One per declared key or index, in declaration order; bound to their names at opening.
  std::vector<std::unique_ptr<KeyFile>> keys;
  // The write-ahead log over the data, memo and key files, and what an opening as found
  // (a check) found in a log left by a run cut short.
  WriteLog log;
  LogContents log_found;
  std::uint64_t batch_start = 0;  // the log's committed changes when a batch began
  SharedState shared;

  SequenceMode mode = SequenceMode::kNone;
  int key = -1;                // index of the key being read (key order)
  std::uint32_t position = 0;  // record order: the record last returned or positioned on

  std::uint32_t current = 0;  // the record last read or written
  bool has_current = false;

  bool bof = true;
  bool eof = true;
  bool start_pending = false;
  bool positioned_next = false;
  bool positioned_previous = false;
  bool reposition = false;  // key order: find the position again before the next step
  bool unread = false;      // nothing read since the last SET
  // The reading position before a step, kept to put it back when the step finds nothing
  // (a member so that its storage is reused from step to step).
  KeyPosition saved_position;

  bool read_only() const { return data.read_only; }
  KeyFile& reading_key() { return *keys[static_cast<std::size_t>(key)]; }
};

// The state of a declaration (created closed on first use).
FileState& state_of(FileDecl& decl);
// Every state created so far, in order of first use.
std::vector<FileState*> all_states();

}  // namespace guild::files
