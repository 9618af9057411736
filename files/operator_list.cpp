/*
 * Keeps a fixed-size file of operator slots in a data folder and decides who is in by byte locks
 * rather than by what the slots say. OperatorList reads the file as one image and checks it, but
 * writes back only the header, one slot or a few fields of a slot. Joining runs in a fixed order:
 * look for locks that cannot be seen, take the setup lock, clear dead slots, lock a slot's byte,
 * fill the slot, start the heartbeat; leaving undoes this. Header changes and the choice of a slot
 * happen under the setup lock, while reads and writes take the coherence lock off a local disk.
 */
#include "files/operator_list.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "files/little_endian.h"
#include "files/shared_access.h"
#include "runtime/host/clock.h"
#include "runtime/host/file.h"
#include "runtime/host/heartbeat.h"
#include "runtime/host/mount_check.h"
#include "runtime/host/process_identity.h"

namespace guild::files {
namespace {

// Eight characters with no closing NUL, so sizeof gives exactly the bytes that are copied and
// compared.
constexpr char kMagic[8] = {'G', 'U', 'I', 'L', 'D', 'O', 'P', 'S'};
constexpr std::uint16_t kVersion = 1;
constexpr char kDataFileName[] = "GUILD.DAT";

// Slot field offsets (see the header comment).
constexpr std::size_t kState = 0, kPid = 4, kStart = 8, kCounter = 16, kBeatTime = 24,
                      kLastKey = 32, kSeen = 40, kName = 48, kHost = 64, kTty = 80, kActivity = 88,
                      kHoldTable = 108, kHoldRecord = 116, kHoldSince = 120;
// A text that fills its room has no closing NUL, so a reader must stop at the room as get_text
// does. Each room ends where the next field begins: activity at 88 with 20 bytes ends at 108, the
// hold table.
constexpr std::size_t kNameRoom = 16, kHostRoom = 16, kTtyRoom = 8, kActivityRoom = 20,
                      kTableRoom = 8;
// Header field offsets.
constexpr std::size_t kLeaveSince = 40, kLeaveSlot = 48, kLeavePid = 52, kLeaveWho = 56,
                      kLeaveWhy = 88;
constexpr std::size_t kWhoRoom = 32, kWhyRoom = 64;

// Off a local disk, taking a lock makes the client drop its cached pages of the file and
// releasing one writes them back: the list is read under a read lock on this byte and
// written under a write lock.
constexpr std::uint64_t kCoherenceByte = kLockBase + 1;

// Waits for the setup lock, briefly: nobody holds it for more than a few writes.
constexpr int kSetupWaitMs = 3000;

// Slot 3 starts at 256 + 3 * 128 = 640.
std::uint64_t slot_offset(int slot) {
  return kOperatorHeaderSize + static_cast<std::uint64_t>(slot) * kOperatorSlotSize;
}
// The slots' bytes run from base + 16 to base + 79, clear of the setup lock at base and the
// coherence lock at base + 1.
std::uint64_t slot_lock_byte(std::uint64_t base, int slot) {
  return base + 16 + static_cast<std::uint64_t>(slot);
}

// Printable ASCII only: a name from the environment or a damaged byte never reaches a
// terminal as a control.
char shown(unsigned char c) {
  return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
}

// Clears the whole room first, so a shorter text leaves nothing of the old one behind. A NUL
// inside `text` is stored as '?', so it cannot cut the text short when it is read back.
void put_text(std::uint8_t* out, std::size_t room, std::string_view text) {
  std::memset(out, 0, room);
  for (std::size_t i = 0; i < room && i < text.size(); ++i)
    out[i] = static_cast<std::uint8_t>(shown(static_cast<unsigned char>(text[i])));
}

// Ends at the first NUL or at the end of the room, whichever comes first.
std::string get_text(const std::uint8_t* in, std::size_t room) {
  std::string text;
  for (std::size_t i = 0; i < room && in[i] != 0; ++i) text += shown(in[i]);
  return text;
}

std::int64_t get_i64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(le::get64(p));
}
void put_i64(std::uint8_t* p, std::int64_t v) {
  le::put64(p, static_cast<std::uint64_t>(v));
}

// The fill makes the unused bytes 1..3 zero; the last field, 8 bytes at 120, ends exactly at 128.
void encode_slot_into(const OperatorSlot& s, std::uint8_t* p) {
  std::memset(p, 0, kOperatorSlotSize);
  p[kState] = static_cast<std::uint8_t>(s.state);
  le::put32(p + kPid, static_cast<std::uint32_t>(s.pid));
  put_i64(p + kStart, s.started);
  le::put64(p + kCounter, s.heartbeat);
  put_i64(p + kBeatTime, s.heartbeat_at);
  put_i64(p + kLastKey, s.last_key);
  le::put64(p + kSeen, s.seen_locks);
  put_text(p + kName, kNameRoom, s.name);
  put_text(p + kHost, kHostRoom, s.host);
  put_text(p + kTty, kTtyRoom, s.tty);
  put_text(p + kActivity, kActivityRoom, s.activity);
  put_text(p + kHoldTable, kTableRoom, s.hold.table);
  le::put32(p + kHoldRecord, s.hold.record);
  put_i64(p + kHoldSince, s.hold.since);
}

// Casts the state byte unchecked: decode_operator_list refuses a byte above the last state before
// it calls this.
void decode_slot(const std::uint8_t* p, OperatorSlot& s) {
  s.state = static_cast<OperatorState>(p[kState]);
  s.pid = static_cast<std::int32_t>(le::get32(p + kPid));
  s.started = get_i64(p + kStart);
  s.heartbeat = le::get64(p + kCounter);
  s.heartbeat_at = get_i64(p + kBeatTime);
  s.last_key = get_i64(p + kLastKey);
  s.seen_locks = le::get64(p + kSeen);
  s.name = get_text(p + kName, kNameRoom);
  s.host = get_text(p + kHost, kHostRoom);
  s.tty = get_text(p + kTty, kTtyRoom);
  s.activity = get_text(p + kActivity, kActivityRoom);
  s.hold.table = get_text(p + kHoldTable, kTableRoom);
  s.hold.record = le::get32(p + kHoldRecord);
  s.hold.since = get_i64(p + kHoldSince);
}

std::string in_folder(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : (std::filesystem::path(folder) / name).string();
}

std::string lock_failure(const std::string& path, int rc) {
  return path + ": its locks cannot be taken here (DOS error " + std::to_string(rc) +
         "; the file system does not lock files)";
}

// The setup lock, retried without blocking (1 ms doubling to 16 ms).
std::string take_setup_lock(host::File& file, const std::string& path) {
  // The pauses 1, 2, 4, 8 and 16 ms add up to 31, then each round adds 16, so it gives up once
  // they reach 3007 ms. Returning "" means that the lock is held and the caller must let it go.
  int pause_ms = 1;
  for (int waited = 0;;) {
    const int rc = file.lock(kLockBase, 1, true, false);
    if (rc == 0) return "";
    // Code 32 means that someone else holds the byte and is worth another try; any other code will
    // not pass by waiting and ends the loop at once.
    if (rc != 32) return lock_failure(path, rc);
    if (waited >= kSetupWaitMs) return path + ": another guild keeps it locked";
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    waited += pause_ms;
    pause_ms = pause_ms < 16 ? pause_ms * 2 : 16;
  }
}

// Wall-clock seconds, because the stamps are stored and compared by other processes; waits inside
// this process use host::monotonic_ms instead.
std::int64_t now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::string_view state_name(OperatorState state) {
  switch (state) {
    case OperatorState::kFree:
      return "free";
    case OperatorState::kLive:
      return "live";
    case OperatorState::kSuspended:
      return "suspended";
    case OperatorState::kParked:
      return "parked";
    case OperatorState::kJob:
      return "job";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::string encode_slot(const OperatorSlot& slot) {
  std::string bytes(kOperatorSlotSize, '\0');
  encode_slot_into(slot, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

// Builds the full 8448 bytes (256 + 64 * 128) from zeros, so the header's unused tail, 152 to 255,
// stays zero.
std::string encode_operator_list(const OperatorListImage& image) {
  std::string bytes(kOperatorListSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  std::memcpy(p, kMagic, sizeof kMagic);
  le::put16(p + 8, kVersion);
  le::put16(p + 10, kOperatorSlots);
  le::put16(p + 12, kOperatorSlotSize);
  le::put16(p + 14, kOperatorHeaderSize);
  le::put64(p + 16, image.lock_base);
  le::put64(p + 24, image.data_inode);
  le::put64(p + 32, image.data_device);
  put_i64(p + kLeaveSince, image.leave.since);
  le::put32(p + kLeaveSlot, static_cast<std::uint32_t>(image.leave.slot));
  le::put32(p + kLeavePid, static_cast<std::uint32_t>(image.leave.pid));
  put_text(p + kLeaveWho, kWhoRoom, image.leave.who);
  put_text(p + kLeaveWhy, kWhyRoom, image.leave.why);
  for (int s = 0; s < kOperatorSlots; ++s) encode_slot_into(image.slots[s], p + slot_offset(s));
  return bytes;
}

// The size is checked first, because the fixed offsets that follow are read without further bounds
// checks. On a failure `image` may be partly filled, so a caller must not use it then.
std::string decode_operator_list(std::string_view bytes, OperatorListImage& image) {
  if (bytes.size() != kOperatorListSize)
    return "it is " + std::to_string(bytes.size()) + " bytes long, not " +
           std::to_string(kOperatorListSize);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return "it is not an operator list";
  if (le::get16(p + 8) != kVersion)
    return "it has version " + std::to_string(le::get16(p + 8)) + ", this guild reads " +
           std::to_string(kVersion);
  if (le::get16(p + 10) != kOperatorSlots || le::get16(p + 12) != kOperatorSlotSize ||
      le::get16(p + 14) != kOperatorHeaderSize)
    return "its header gives another layout of slots";
  image.lock_base = le::get64(p + 16);
  if (image.lock_base != kLockBase) return "its header gives another lock base";
  image.data_inode = le::get64(p + 24);
  image.data_device = le::get64(p + 32);
  image.leave.since = get_i64(p + kLeaveSince);
  image.leave.slot = static_cast<std::int32_t>(le::get32(p + kLeaveSlot));
  image.leave.pid = static_cast<std::int32_t>(le::get32(p + kLeavePid));
  image.leave.who = get_text(p + kLeaveWho, kWhoRoom);
  image.leave.why = get_text(p + kLeaveWhy, kWhyRoom);
  // Others test the lock byte of the poster's slot, so a standing request must name a slot from 0
  // to 63. Without a request (since 0) the slot may be -1.
  if (image.leave.since != 0 && (image.leave.slot < 0 || image.leave.slot >= kOperatorSlots))
    return "its leave request names no slot";
  for (int s = 0; s < kOperatorSlots; ++s) {
    const std::uint8_t* slot = p + slot_offset(s);
    // Checked before decode_slot casts the byte, so the slots in a decoded image hold only
    // declared states.
    if (slot[kState] > static_cast<std::uint8_t>(OperatorState::kJob))
      return "slot " + std::to_string(s) + " has the unknown state " + std::to_string(slot[kState]);
    decode_slot(slot, image.slots[s]);
  }
  return "";
}

std::string operator_name() {
  std::string name = host::environment("GUILD_OPERATOR");
  if (name.empty()) name = host::login_name();
  std::string clean;
  for (const char c : name) clean += shown(static_cast<unsigned char>(c));
  // Cut to the stored room here, so that the name kept in memory is the same as the one others
  // read from the slot.
  return clean.substr(0, kNameRoom);
}

// Falls back to the plain name when nothing is found, so that the caller's opening fails with a
// path it can name.
std::string operator_list_path(const std::string& folder) {
  const std::string plain = in_folder(folder, kOperatorListName);
  const std::string found = host::resolve_name(plain);
  return found.empty() ? plain : found;
}

OperatorList::~OperatorList() {
  close();
}

// Takes no setup lock: create_new_file settles a race between two creators, and the loser gets
// kDosFileExists.
std::string OperatorList::create(const std::string& folder) {
  const std::string path = in_folder(folder, kOperatorListName);
  OperatorListImage image;
  unsigned mode = 0600;
  if (const std::string data = host::resolve_name(in_folder(folder, kDataFileName));
      !data.empty()) {
    host::FileIdentity id;
    if (host::identity_of(data, id) == 0) {
      image.data_inode = id.inode;
      // The device number is kept only for a local disk; join() takes 0 as "do not compare".
      image.data_device = host::on_local_file_system(data) ? id.device : 0;
      // Carries over only the read and write bits: a data file of mode 0775 gives 0664.
      mode = id.mode & 0666;
    }
  }
  if (!host::resolve_name(path).empty()) return path + " is there already";
  if (const int rc = host::create_new_file(path, mode); rc != 0) {
    return rc == host::kDosFileExists
               ? path + " is there already"
               : "cannot make " + path + " (DOS error " + std::to_string(rc) + ")";
  }
  host::File file;
  if (file.open(path, host::Access::kReadWrite, host::Share::kUnlocked) != 0) {
    host::remove_file(path);
    return "cannot write " + path;
  }
  const std::string bytes = encode_operator_list(image);
  // The directory is synced as well as the file, so that the new name is on disk too. Any failure
  // removes the file again, because its mere presence makes the folder shared.
  if (file.write_at(0, bytes.data(), bytes.size()) != 0 || file.sync() != 0 ||
      host::sync_directory_of(path) != 0) {
    file.close();
    host::remove_file(path);
    return "cannot write " + path;
  }
  return "";
}

std::string OperatorList::remove(const std::string& folder, std::vector<Operator>* in) {
  const std::string path = operator_list_path(folder);
  host::File file;
  if (const int rc = file.open(path, host::Access::kReadWrite, host::Share::kUnlocked); rc != 0)
    return rc == 2 ? path + ": no such file (the folder is not set up for several operators)"
                   : "cannot open " + path + " (DOS error " + std::to_string(rc) + ")";
  // Held from the tests to the removal: join() takes a slot's byte only under this lock, so nobody
  // can come in between.
  if (std::string failure = take_setup_lock(file, path); !failure.empty()) return failure;
  int held_slots = 0;
  for (int s = 0; s < kOperatorSlots; ++s) {
    // Tested through an opening of its own, so a slot joined by this very process counts as held
    // too. A code other than 0 and 32 stops the removal, since it does not show that the slot is
    // free.
    const int rc = file.test(slot_lock_byte(kLockBase, s), 1, true);
    if (rc == 32) {
      ++held_slots;
    } else if (rc != 0) {
      return lock_failure(path, rc);
    }
  }
  if (held_slots > 0) {
    // The contents serve only to name who is in. If the list cannot be read, `in` stays as it was
    // and the removal is still refused by the count of locks. The second opening reads under the
    // coherence lock, not the setup lock held here.
    if (in != nullptr) {
      OperatorList list;
      if (list.open(folder).empty()) *in = list.who();
    }
    return std::to_string(held_slots) + (held_slots == 1 ? " operator is" : " operators are") +
           " in";
  }
  if (host::remove_file(path) != 0) return "cannot remove " + path;
  host::sync_directory_of(path);
  return "";
}

std::string OperatorList::open(const std::string& folder) {
  // An opening still in use is left and closed first, while path_ and file_ still refer to the old
  // list.
  close();
  folder_ = folder;
  path_ = operator_list_path(folder);
  if (const int rc = file_.open(path_, host::Access::kReadWrite, host::Share::kUnlocked); rc != 0) {
    if (rc == 2) return path_ + ": no such file (the folder is not set up for several operators)";
    if (rc == 5)
      return path_ +
             ": this user may not write it (every operator needs the folder's group, "
             "with write access to its files)";
    return "cannot open " + path_ + " (DOS error " + std::to_string(rc) + ")";
  }
  // Must be known before read_image, which takes the coherence lock only off a local disk. It also
  // overwrites an earlier set_local_disk(), so that call belongs after open().
  local_ = host::on_local_file_system(path_);
  OperatorListImage image;
  // The image is thrown away; this reading only refuses a damaged list before anyone works with
  // it.
  if (std::string failure = read_image(image); !failure.empty()) {
    file_.close();
    return failure;
  }
  return "";
}

void OperatorList::close() {
  // Leaving comes first, because it still writes the slot and unlocks its byte through file_.
  leave();
  file_.close();
}

// Reads through a new opening, which never joins, so its destructor gives up no slot.
std::string OperatorList::read_fresh(OperatorListImage& image) {
  OperatorList fresh;
  if (std::string failure = fresh.open(folder_); !failure.empty()) return failure;
  return fresh.read_image(image);
}

int OperatorList::cross_check_ms() const {
  // A value set by the caller wins, and 0 turns the checks off even on a network folder. The
  // default of 12.5 s is two and a half heartbeats of 5 s, long enough for a living operator's
  // counter to move.
  return cross_check_ms_ >= 0 ? cross_check_ms_ : local_ ? 0 : 12500;
}

// Runs before the setup lock is taken: the wait may last 12.5 s, while others give up on that lock
// after about 3 s.
std::string OperatorList::check_unseen_locks() {
  const int wait_ms = cross_check_ms();
  if (wait_ms == 0) return "";
  OperatorListImage before;
  if (std::string failure = read_fresh(before); !failure.empty()) return failure;
  std::vector<int> unseen;
  for (int s = 0; s < kOperatorSlots; ++s) {
    // Either its owner died or its lock does not reach this computer; only the second reading can
    // tell which.
    if (before.slots[s].state != OperatorState::kFree && !slot_alive(s)) unseen.push_back(s);
  }
  if (unseen.empty()) return "";
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  OperatorListImage after;
  if (std::string failure = read_fresh(after); !failure.empty()) return failure;
  for (const int s : unseen) {
    const OperatorSlot& then = before.slots[s];
    const OperatorSlot& now = after.slots[s];
    // A counter that went from 41 to 42 has a living owner. The lock is tested again because the
    // slot may have been taken during the wait by someone whose lock is visible here.
    if (now.state != OperatorState::kFree && now.heartbeat != then.heartbeat && !slot_alive(s)) {
      return "LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS FOLDER: " + now.name + " (" +
             (now.host.empty() ? std::string("?") : now.host) +
             ") is working on it, but that lock cannot be seen from here (" + path_ + ")";
    }
  }
  return "";
}

// Needs slot_ set and the own byte locked, since it waits for the others to record that lock in
// their masks.
std::string OperatorList::check_seen_by_others() {
  const int wait_ms = cross_check_ms();
  if (wait_ms == 0) return "";
  // Widened before the shift because slots go up to 63: slot 5 gives 32, and slot 40 would not fit
  // a 32-bit one.
  const std::uint64_t mine = std::uint64_t{1} << slot_;
  const long long until = host::monotonic_ms() + wait_ms;
  for (;;) {
    OperatorListImage image;
    if (std::string failure = read_fresh(image); !failure.empty()) return failure;
    const OperatorSlot* blind = nullptr;
    // Finds the first live operator whose mask lacks this slot. One that leaves meanwhile drops
    // out of the search, so it cannot hold up the join.
    for (int s = 0; s < kOperatorSlots && blind == nullptr; ++s) {
      const OperatorSlot& other = image.slots[s];
      if (s != slot_ && other.state != OperatorState::kFree && slot_alive(s) &&
          (other.seen_locks & mine) == 0)
        blind = &other;
    }
    if (blind == nullptr) return "";
    // Tested after a full look at the list, so even a very short wait reads it once.
    if (host::monotonic_ms() >= until)
      return "LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS FOLDER: " + blind->name +
             " (" + (blind->host.empty() ? std::string("?") : blind->host) +
             ") does not see this operator's lock on " + path_;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Readers share the byte and a writer has it alone. On a local disk it returns true without
// locking, and coherence_unlock tests the same flag, so local_ must not change between the two.
bool OperatorList::coherence_lock(bool write) {
  if (local_) return true;
  for (int pause_ms = 1, waited = 0; waited < kSetupWaitMs; waited += pause_ms) {
    const int rc = file_.lock(kCoherenceByte, 1, write, false);
    if (rc == 0) return true;
    if (rc != 32) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    pause_ms = pause_ms < 16 ? pause_ms * 2 : 16;
  }
  return false;
}

void OperatorList::coherence_unlock() {
  if (!local_) file_.unlock(kCoherenceByte, 1);
}

// Returns 0 or a DOS error code. The lock is let go after a failed write or flush as well, and the
// flush comes before the unlocking.
int OperatorList::write_bytes(std::uint64_t offset, const void* bytes, std::size_t n) {
  // Off a local disk the write must reach the server before anyone reads it.
  if (!coherence_lock(true)) return host::kDosIoError;
  int rc = file_.write_at(offset, bytes, n);
  if (rc == 0 && !local_) rc = file_.sync();
  coherence_unlock();
  return rc;
}

std::string OperatorList::read_image(OperatorListImage& image) {
  // Room for one byte more than a list has, so that a longer file reads as 8449 bytes and fails
  // the size check instead of passing as cut off.
  std::string bytes(kOperatorListSize + 1, '\0');
  std::size_t got = 0;
  if (!coherence_lock(false)) return "cannot lock " + path_ + " to read it";
  const int read = file_.read_at(0, bytes.data(), bytes.size(), got);
  coherence_unlock();
  if (const int rc = read; rc != 0)
    return "cannot read " + path_ + " (DOS error " + std::to_string(rc) + ")";
  // A short file keeps its true length here and is refused by the same check.
  bytes.resize(got);
  if (std::string what = decode_operator_list(bytes, image); !what.empty())
    return path_ + " is damaged: " + what +
           " (guild --shared-off removes it, guild --shared-setup makes it anew)";
  return "";
}

// Replaces all 128 bytes, heartbeat fields included, so it is for a slot being taken, emptied or
// cleared. The setters for a joined slot write only their own fields, which keeps the running
// heartbeat's bytes intact.
std::string OperatorList::write_slot(int slot, const OperatorSlot& entry) {
  const std::string bytes = encode_slot(entry);
  if (const int rc = write_bytes(slot_offset(slot), bytes.data(), bytes.size()); rc != 0)
    return "cannot write " + path_ + " (DOS error " + std::to_string(rc) + ")";
  return "";
}

// Encodes the whole image but writes only the first 256 bytes, so slots changed since the reading
// are not overwritten. The header fields themselves are, so callers read the image and write it
// back under one setup lock.
std::string OperatorList::write_header(const OperatorListImage& image) {
  const std::string bytes = encode_operator_list(image).substr(0, kOperatorHeaderSize);
  if (const int rc = write_bytes(0, bytes.data(), bytes.size()); rc != 0)
    return "cannot write " + path_ + " (DOS error " + std::to_string(rc) + ")";
  return "";
}

bool OperatorList::slot_alive(int slot) {
  // A lock does not conflict with its own opening, so the test below would find this slot's byte
  // free.
  if (slot == slot_) return true;
  // A test that fails says nothing: the slot is taken as alive, never freed on a guess.
  return file_.test(slot_lock_byte(kLockBase, slot), 1, true) != 0;
}

std::string OperatorList::setup_lock() {
  return take_setup_lock(file_, path_);
}

void OperatorList::setup_unlock() {
  file_.unlock(kLockBase, 1);
}

std::string OperatorList::join(OperatorState state) {
  if (!file_.is_open()) return "the operator list is not open";
  // A second join succeeds without applying `state`; set_state() changes it.
  if (joined()) return "";
  if (std::string failure = check_unseen_locks(); !failure.empty()) return failure;
  if (std::string failure = setup_lock(); !failure.empty()) return failure;
  // Refusals from here until the slot is filled go through this, so that the setup lock is not
  // left held.
  const auto give_up = [&](std::string reason) {
    setup_unlock();
    return reason;
  };
  OperatorListImage image;
  if (std::string failure = read_image(image); !failure.empty()) return give_up(failure);

  // The GUILD.DAT this start resolved must be the one the list was made for.
  if (const std::string data = host::resolve_name(in_folder(folder_, kDataFileName));
      !data.empty()) {
    host::FileIdentity id;
    if (host::identity_of(data, id) == 0) {
      const std::uint64_t device = host::on_local_file_system(data) ? id.device : 0;
      // Inode 0 means that the list was made before the data file was there, so the first join to
      // find the file records its identity. Later joins compare inodes, and devices only when both
      // are known, that is, not 0.
      if (image.data_inode == 0) {
        image.data_inode = id.inode;
        image.data_device = device;
        if (std::string failure = write_header(image); !failure.empty()) return give_up(failure);
      } else if (image.data_inode != id.inode ||
                 (image.data_device != 0 && device != 0 && image.data_device != device)) {
        return give_up(data + " is not the file " + path_ +
                       " was set up for (replaced, or another file of that name); when nobody "
                       "is in, guild --shared-off and guild --shared-setup set it up again");
      }
    }
  }

  int free_slot = -1;
  // Goes on after a free slot is found, so that the slots of dead operators further on are cleared
  // in the same pass.
  for (int s = 0; s < kOperatorSlots; ++s) {
    const bool in_use = image.slots[s].state != OperatorState::kFree;
    if (in_use && !slot_alive(s)) {
      // Its owner died: the kernel let its byte go.
      image.slots[s] = OperatorSlot{};
      if (std::string failure = write_slot(s, image.slots[s]); !failure.empty())
        return give_up(failure);
    }
    // Looks at the image as just updated: with slot 0 live and slot 1 dead, slot 1 is cleared
    // above and can be taken at once.
    if (free_slot >= 0 || image.slots[s].state != OperatorState::kFree) continue;
    // A slot marked free may still have its byte held: leave() empties the slot before it unlocks,
    // and does both outside the setup lock. Code 32 therefore just moves on to the next slot.
    const int rc = file_.lock(slot_lock_byte(kLockBase, s), 1, true, false);
    if (rc == 0) {
      free_slot = s;
    } else if (rc != 32) {
      return give_up(lock_failure(path_, rc));
    }
  }
  if (free_slot < 0)
    return give_up(path_ + ": all " + std::to_string(kOperatorSlots) + " places are taken");

  OperatorSlot& mine = mine_;
  mine = OperatorSlot{};
  mine.state = state;
  mine.pid = host::process_id();
  mine.started = now();
  // Stamped now so that others see this operator as responding before its first beat.
  mine.heartbeat_at = mine.started;
  mine.last_key = mine.started;
  mine.name = operator_name();
  mine.host = host::host_name();
  mine.tty = host::terminal_name();
  // The byte is already locked, so a reader never finds this entry in use with nobody holding it.
  if (std::string failure = write_slot(free_slot, mine); !failure.empty()) {
    file_.unlock(slot_lock_byte(kLockBase, free_slot), 1);
    return give_up(failure);
  }
  // Let go before the check below, which can wait 12.5 s and, on a failure, calls leave(), which
  // takes this lock itself.
  setup_unlock();
  slot_ = free_slot;
  const std::uint64_t at = slot_offset(slot_);
  // One beat a process: a second opening (a test's second operator) beats through the first.
  beating_ = !host::heartbeat::running();
  if (beating_) {
    host::heartbeat::Place place;
    // The beat gets the descriptor and absolute offsets in the file, so file_ must stay open until
    // leave() has stopped it.
    place.fd = file_.fd();
    place.state = at + kState;
    place.counter = at + kCounter;
    place.last_key = at + kLastKey;
    place.suspended_state = static_cast<std::uint8_t>(OperatorState::kSuspended);
    place.seen_mask = at + kSeen;
    place.slot_locks = slot_lock_byte(kLockBase, 0);
    place.slots = kOperatorSlots;
    place.own_slot = slot_;
    place.coherence_byte = local_ ? 0 : kCoherenceByte;
    place.recheck_unseen = !local_;
    place.slots_at = kOperatorHeaderSize;
    place.slot_size = kOperatorSlotSize;
    place.counter_in_slot = kCounter;
    host::heartbeat::start(place, 0, static_cast<std::uint8_t>(state));
    host::heartbeat::beat_now();  // the mask of the locks seen, at once
  }
  // The slot is already taken and beating, so a refusal has to undo it through leave().
  if (std::string failure = check_seen_by_others(); !failure.empty()) {
    leave();
    return failure;
  }
  set_operator_slot(slot_);
  return "";
}

// The beat stops first, so that it cannot write into a slot that is no longer ours. The request is
// withdrawn while slot_ still tells whose it is, and the slot is emptied before its byte is let
// go, or the write could wipe out the next owner's entry.
void OperatorList::leave() {
  if (!joined()) return;
  if (beating_) host::heartbeat::stop();
  beating_ = false;
  withdraw_leave_request();
  // If this write fails, the slot stays marked in use with its byte free, which a later join
  // clears like that of a dead operator.
  write_slot(slot_, OperatorSlot{});
  file_.unlock(slot_lock_byte(kLockBase, slot_), 1);
  slot_ = -1;
  set_operator_slot(-1);
}

// An unreadable list also gives an empty result, so a caller that must tell it from "nobody in"
// passes `error`. It is not cleared on success.
std::vector<Operator> OperatorList::who(std::string* error) {
  std::vector<Operator> in;
  OperatorListImage image;
  if (std::string failure = read_image(image); !failure.empty()) {
    if (error != nullptr) *error = failure;
    return in;
  }
  const std::int64_t t = now();
  for (int s = 0; s < kOperatorSlots; ++s) {
    const OperatorSlot& entry = image.slots[s];
    if (entry.state == OperatorState::kFree || !slot_alive(s)) continue;
    Operator o;
    o.slot = s;
    o.entry = entry;
    o.self = s == slot_;
    // A beat 15 s old still counts as responding, one of 16 s does not. The own slot counts
    // whatever its stamp says.
    o.responding = o.self || t - entry.heartbeat_at <= kNotRespondingSeconds;
    in.push_back(std::move(o));
  }
  return in;
}

// As with who(), an empty result proves that the others are out only when `error` was not set.
std::vector<Operator> OperatorList::others_in(std::string* error) {
  std::vector<Operator> others;
  for (Operator& o : who(error)) {
    if (!o.self && o.entry.state != OperatorState::kParked) others.push_back(std::move(o));
  }
  return others;
}

// Also "" for a number out of range or a list that cannot be read.
std::string OperatorList::name_of_slot(int slot) {
  if (slot < 0 || slot >= kOperatorSlots) return "";
  for (const Operator& o : who()) {
    if (o.slot == slot) return o.entry.name;
  }
  return "";
}

std::optional<OperatorSlot> OperatorList::stored_slot(int slot) {
  OperatorListImage image;
  if (slot < 0 || slot >= kOperatorSlots || !read_image(image).empty()) return std::nullopt;
  return image.slots[slot];
}

void OperatorList::set_state(OperatorState state) {
  if (!joined()) return;
  mine_.state = state;
  const auto byte = static_cast<std::uint8_t>(state);
  // The beat was handed the state byte when it started, so it is told of the change as well as the
  // file.
  if (beating_) host::heartbeat::set_state(byte);
  write_bytes(slot_offset(slot_) + kState, &byte, 1);
}

// "BROWSE BY NAME" takes 14 of the 20 bytes and the rest become NULs, so nothing of a longer
// earlier text remains.
void OperatorList::set_activity(std::string_view text) {
  if (!joined()) return;
  mine_.activity = std::string(text.substr(0, kActivityRoom));
  std::uint8_t bytes[kActivityRoom];
  put_text(bytes, kActivityRoom, text);
  write_bytes(slot_offset(slot_) + kActivity, bytes, sizeof bytes);
}

void OperatorList::set_hold(std::string_view table, std::uint32_t record) {
  if (!joined()) return;
  mine_.hold = {std::string(table.substr(0, kTableRoom)), record, now()};
  // Table, record and time lie side by side at the slot's end and go out in one write of 128 - 108
  // = 20 bytes. Offsets in this buffer count from the hold table: the record at 8, the time at 12.
  std::uint8_t bytes[kOperatorSlotSize - kHoldTable];
  put_text(bytes, kTableRoom, table);
  le::put32(bytes + (kHoldRecord - kHoldTable), record);
  put_i64(bytes + (kHoldSince - kHoldTable), mine_.hold.since);
  write_bytes(slot_offset(slot_) + kHoldTable, bytes, sizeof bytes);
}

// Zeros over the same 20 bytes: an empty table name is what marks "no hold".
void OperatorList::clear_hold() {
  if (!joined()) return;
  mine_.hold = {};
  const std::uint8_t bytes[kOperatorSlotSize - kHoldTable] = {};
  write_bytes(slot_offset(slot_) + kHoldTable, bytes, sizeof bytes);
}

void OperatorList::heartbeat() {
  // Does nothing in an opening that does not own the process's beat.
  if (beating_) host::heartbeat::beat_now();
}

std::string OperatorList::post_leave_request(std::string_view why, std::string_view who) {
  if (!joined()) return "not in the operator list";
  // Held over the reading, the check and the writing, so that two posters cannot both find no
  // request standing.
  if (std::string failure = setup_lock(); !failure.empty()) return failure;
  OperatorListImage image;
  std::string failure = read_image(image);
  // Only another operator's request with a living poster blocks this one; an own earlier request
  // or a dead poster's is overwritten.
  if (failure.empty() && image.leave.since != 0 && image.leave.slot != slot_ &&
      slot_alive(image.leave.slot)) {
    failure = image.leave.who + " has asked everyone to leave already (" + image.leave.why + ")";
  }
  if (failure.empty()) {
    image.leave = {now(), slot_, host::process_id(), who.empty() ? mine_.name : std::string(who),
                   std::string(why)};
    failure = write_header(image);
  }
  setup_unlock();
  return failure;
}

std::optional<LeaveRequest> OperatorList::leave_request() {
  OperatorListImage image;
  // The time is tested before the slot, because without a request the slot may be -1, which names
  // no lock byte.
  if (!read_image(image).empty() || image.leave.since == 0) return std::nullopt;
  // A request whose poster died stands no more.
  if (!slot_alive(image.leave.slot)) return std::nullopt;
  return image.leave;
}

void OperatorList::withdraw_leave_request() {
  // Gives up silently when the setup lock cannot be had; the request then stops counting once the
  // poster's byte is free.
  if (!joined() || setup_lock() != "") return;
  OperatorListImage image;
  // The header is read anew under the lock, so a request posted meanwhile from another slot is
  // left standing.
  if (read_image(image).empty() && image.leave.since != 0 && image.leave.slot == slot_) {
    image.leave = LeaveRequest{};
    write_header(image);
  }
  setup_unlock();
}

OperatorList& operator_list() {
  // Made on the first call and destroyed at a normal exit, where the destructor leaves the list if
  // it is still joined.
  static OperatorList list;
  return list;
}

}  // namespace guild::files
