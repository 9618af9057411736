// The operator list GUILD.OPS: who is working on a data folder shared by several operators,
// and the file whose presence makes the folder shared at all.
//
// Its bytes are fixed (all integers little-endian), written by guild only, holding no member
// data:
//   header, 256 bytes:
//     0 magic "GUILDOPS"   8 version (u16, 1)   10 slot count (u16, 64)   12 slot size (u16,
//     128)   14 header size (u16, 256)   16 lock base (u64, 2^62)   24 inode of GUILD.DAT (u64)
//     32 device of GUILD.DAT (u64; 0 off a local disk, where the number is the client's own)
//     40 leave request since (i64 seconds; 0: none)   48 its poster's slot (i32)   52 its
//     poster's pid (i32)   56 who (32 bytes)   88 why (64 bytes)   152..255 zero
//   64 slots of 128 bytes:
//     0 state (u8: 0 free, 1 live, 2 suspended, 3 parked, 4 job)   1..3 zero   4 pid (i32)
//     8 start (i64)   16 heartbeat counter (u64)   24 heartbeat time (i64)   32 time of the
//     last key (i64)   40 mask of the slots whose locks this owner saw (u64)   48 name (16)
//     64 host (16)   80 tty (8)   88 activity (20)   108 hold table (8)   116 hold record
//     (u32)   120 hold since (i64)
// Texts are printable ASCII padded with NULs (cut to their room; any other byte is written,
// and read, as '?'); times are seconds since 1970.
//
// Locks (open-file-description locks, so two openings in one process exclude each other):
// byte B = lock base of GUILD.OPS is the *setup* lock, written briefly to create or remove
// files, take a slot or post a leave request; off a local disk byte B+1 is the coherence
// lock, read to read the list and written (with a flush) to write it; byte B+16+s is held
// for writing by slot s's owner for its whole run. A slot marked in use whose byte nobody holds
// belongs to a process that died: the next join frees it, and who() leaves it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/shared_folder.h"
#include "runtime/host/file.h"

namespace guild::files {

inline constexpr int kOperatorSlots = 64;
inline constexpr std::size_t kOperatorHeaderSize = 256;
inline constexpr std::size_t kOperatorSlotSize = 128;
inline constexpr std::size_t kOperatorListSize =
    kOperatorHeaderSize + kOperatorSlots * kOperatorSlotSize;
inline constexpr std::uint64_t kLockBase = host::kLockBase;
// Seconds between two heartbeats; a slot whose heartbeat is older than three of them is
// shown as not responding.
inline constexpr int kHeartbeatSeconds = 5;
inline constexpr int kNotRespondingSeconds = 3 * kHeartbeatSeconds;

enum class OperatorState : std::uint8_t {
  kFree = 0,
  kLive = 1,       // at the roster's screens
  kSuspended = 2,  // stopped by Ctrl-Z (SIGTSTP) until continued
  kParked = 3,     // its files closed for a maintenance job's leave request
  kJob = 4,        // a job run without the screen (--export, --backup, --check, --import)
};

// "live", "suspended", ...
std::string_view state_name(OperatorState state);

// The record a form edits.
struct OperatorHold {
  std::string table;  // "GUILD", "ORGANZTN"; empty: no hold
  std::uint32_t record = 0;
  std::int64_t since = 0;
  bool empty() const { return table.empty(); }
};

// One slot as stored.
struct OperatorSlot {
  OperatorState state = OperatorState::kFree;
  std::int32_t pid = 0;
  std::int64_t started = 0;
  std::uint64_t heartbeat = 0;
  std::int64_t heartbeat_at = 0;
  std::int64_t last_key = 0;
  std::uint64_t seen_locks = 0;
  std::string name, host, tty, activity;
  OperatorHold hold;
};

// A maintenance job's request that everyone leave the files.
struct LeaveRequest {
  std::int64_t since = 0;  // 0: none
  std::int32_t slot = -1;  // the poster's slot
  std::int32_t pid = 0;
  std::string who, why;
};

// The whole list as stored.
struct OperatorListImage {
  std::uint64_t lock_base = kLockBase;
  std::uint64_t data_inode = 0;
  std::uint64_t data_device = 0;
  LeaveRequest leave;
  OperatorSlot slots[kOperatorSlots];
};

// The bytes of a list and back. decode() returns "" or what is wrong with the bytes (a
// wrong size, magic, version, count, base or state); the caller names the file.
std::string encode_operator_list(const OperatorListImage& image);
std::string decode_operator_list(std::string_view bytes, OperatorListImage& image);
std::string encode_slot(const OperatorSlot& slot);  // kOperatorSlotSize bytes

// An operator in the list, as who() shows it.
struct Operator {
  int slot = -1;
  OperatorSlot entry;
  bool self = false;       // this opening's own slot
  bool responding = true;  // its heartbeat is recent (kNotRespondingSeconds)
};

// The name an operator goes by: GUILD_OPERATOR, else the login name, else the user number;
// made of printable bytes only.
std::string operator_name();

// GUILD.OPS in `folder` ("" the current one).
std::string operator_list_path(const std::string& folder);

// One opening of a folder's operator list. A process normally has one (operator_list());
// tests hold two to be two operators.
class OperatorList {
 public:
  OperatorList() = default;
  OperatorList(const OperatorList&) = delete;
  OperatorList& operator=(const OperatorList&) = delete;
  ~OperatorList();

  // Makes GUILD.OPS in `folder` (O_EXCL, the mode of GUILD.DAT when it is there, else 0600),
  // empty, with the identity of GUILD.DAT when it exists. "" or the reason.
  static std::string create(const std::string& folder);

  // Removes the folder's list, under its setup lock, when no slot's byte is held (even a
  // damaged list: the locks say who is in). "" or the reason; `in` gets who is in, when the
  // list can be read.
  static std::string remove(const std::string& folder, std::vector<Operator>* in = nullptr);

  // Opens the folder's list. "" or the reason, naming the file (missing, unreadable,
  // damaged).
  std::string open(const std::string& folder);
  bool is_open() const { return file_.is_open(); }
  // Leaves the list (if joined) and closes it.
  void close();

  // Takes a free slot under the setup lock, frees the slots of operators that died, fills
  // the slot in (name, host, tty, pid, start) with `state`, and holds its byte for the run.
  // Checks the identity of GUILD.DAT (filled in when the list has none yet and the file is
  // there). "" or the reason (the list full, another GUILD.DAT, a lock refused).
  std::string join(OperatorState state);
  // The cross-client check, off a local disk (where locks are exact). A slot marked in use
  // whose byte is unlocked here may be an operator on another computer whose locks never
  // reach this one: before a join frees such slots, their heartbeats are read twice, this
  // far apart, through new openings (close-to-open gives the server's copy even where locks
  // fail); one that moved refuses the join. And once joined, the newcomer waits, as long at
  // the most, until every other live slot's mask of seen locks shows its own lock. Either
  // failing refuses with "LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS FOLDER".
  // Negative: 12.5 s off a local disk, never on one (the default); 0: never.
  void set_cross_client_check_ms(int ms) { cross_check_ms_ = ms; }
  // Whether the list is on a file system of this computer's own (found out by open()); a
  // test sets false to work as on a network folder.
  void set_local_disk(bool local) { local_ = local; }

  // Empties the slot and lets its byte go.
  void leave();
  int slot() const { return slot_; }
  bool joined() const { return slot_ >= 0; }

  // The operators in, slot by slot (dead slots left out); `error` set when the list cannot
  // be read or is damaged.
  std::vector<Operator> who(std::string* error = nullptr);
  // The slot's operator's name, "" when the slot is free or dead.
  std::string name_of_slot(int slot);
  // The slot as stored, whoever holds its lock (nullopt when the list cannot be read).
  std::optional<OperatorSlot> stored_slot(int slot);
  // Everyone but this opening's own slot that still holds the files (live, suspended,
  // jobs); parked operators have closed theirs.
  std::vector<Operator> others_in(std::string* error = nullptr);

  // This operator's own slot (nothing happens when not joined).
  void set_state(OperatorState state);
  void set_activity(std::string_view text);  // "BROWSE BY NAME", "FORM GUILD #17"
  void set_hold(std::string_view table, std::uint32_t record);
  void clear_hold();
  // Bumps the counter and stamps the time now (the heartbeat's work, done by the host's
  // beat from the idle and long-work paths once joined). Only the process's first joined
  // opening beats.
  void heartbeat();

  // Posts a leave request from this (joined) operator: "" or the reason (one from another
  // operator still standing). `who` defaults to the operator's name.
  std::string post_leave_request(std::string_view why, std::string_view who = {});
  // The request standing now (its poster alive), if any.
  std::optional<LeaveRequest> leave_request();
  // Takes back this operator's own request.
  void withdraw_leave_request();

  const std::string& path() const { return path_; }

 private:
  bool coherence_lock(bool write);
  void coherence_unlock();
  int write_bytes(std::uint64_t offset, const void* bytes, std::size_t n);
  std::string read_image(OperatorListImage& image);
  std::string read_fresh(OperatorListImage& image);
  int cross_check_ms() const;
  std::string check_unseen_locks();
  std::string check_seen_by_others();
  std::string write_slot(int slot, const OperatorSlot& entry);
  std::string write_header(const OperatorListImage& image);
  bool slot_alive(int slot);
  std::string setup_lock();
  void setup_unlock();

  host::File file_;
  std::string path_;
  std::string folder_;
  int slot_ = -1;
  bool beating_ = false;     // the process's heartbeat writes into this opening's slot
  bool local_ = true;        // the list is on a file system of this computer's own
  int cross_check_ms_ = -1;  // see set_cross_client_check_ms()
  OperatorSlot mine_;
};

// This process's opening of the data folder's list (the roster's and the jobs').
OperatorList& operator_list();

}  // namespace guild::files
