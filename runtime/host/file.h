// Files on the host: POSIX descriptors with DOS error numbers.
//
// Every failure returns the DOS error number that the layers above report (2 not found,
// 3 path not found, 4 too many open files, 5 access denied, 6 invalid handle, 8 memory,
// 32 sharing violation); 0 is success. A name that is not found is looked up again ignoring
// case, since files copied from DOS are often lower-case. Store files never get descriptors
// 0, 1 or 2. Deny-write is an open-file-description lock, so a second program on the same
// files is refused and can never write.
//
// Several programs share a file through byte-range locks on bytes past any data, from
// kLockBase = 2^62 (a data file holds under 2^48 bytes, so no read or write touches one).
// A shared opening (kShared) read-locks byte kLockBase alone, and takes no flock; an
// exclusive opening's whole-file lock covers that byte, so the two exclude each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace guild::host {

enum class Access { kReadWrite, kReadOnly };
// kUnlocked: no sharing lock at all; the holder locks byte ranges itself (the operator list,
// whose setup byte every operator takes for writing).
enum class Share { kDenyWrite, kDenyNone, kShared, kUnlocked };

inline constexpr std::uint64_t kLockBase = std::uint64_t{1} << 62;

// Who holds a lock that conflicts with one asked for (File::test).
struct LockHolder {
  bool write = false;
  std::uint64_t start = 0;
  std::uint64_t length = 0;  // 0: to the end of the file, however long it grows
  bool whole_file() const { return start == 0 && length == 0; }
};

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens an existing file. With kDenyWrite a second open of the same file (by any program)
  // that asks for write access or deny-write fails with 32.
  int open(const std::string& name, Access access, Share share = Share::kDenyWrite);
  // Creates (or truncates) a file with the upper-case name as given, opened read-write.
  // `mode` as for open(2) (the umask applies), for a file made here.
  int create(const std::string& name, Share share = Share::kDenyWrite, unsigned mode = 0666);
  // Gives a file made here the permission bits and the group of the existing file `model`:
  // a file made beside GUILD.DAT holds the same members, so it is readable by the same
  // people, whatever the umask, and in a shared folder the operators' group can use it.
  // Where the owner may not set them, the file keeps what create() gave it.
  void take_mode_of(const std::string& model);
  void close();
  // The same, the descriptor closed on a thread of its own: the last close of a large file
  // that was removed frees its pages and blocks, which can take a second or more.
  void close_in_background();
  bool is_open() const { return fd_ >= 0; }

  // Reads up to n bytes at offset; `got` is the count moved (short at end of file).
  int read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got);
  // Writes all n bytes at offset.
  int write_at(std::uint64_t offset, const void* buffer, std::size_t n);
  // Writes all n bytes at offset and makes them durable, as write_at and sync of those
  // bytes alone would (the file's other unflushed writes stay unflushed). Seen by the fault
  // hook and the observer as a write and a flush. A failure is as final as a sync's.
  int write_durably(std::uint64_t offset, const void* buffer, std::size_t n);
  // Appends all n bytes at the end.
  int append(const void* buffer, std::size_t n);
  int size(std::uint64_t& out) const;
  // Cuts the file to `length` bytes (or extends it with zeros).
  int truncate(std::uint64_t length);
  // fdatasync: the data is on disk when this returns 0. A failure is final (never retry it):
  // every later sync of this file fails with the same error.
  int sync();

  // Byte-range locks of this open file description (F_OFD_SETLK): a read (shared) or
  // write (exclusive) lock on [offset, offset + length). Taking a lock this description
  // already holds changes its kind in one step. 0 granted; 32 held by another (only when
  // not waiting); any other answer (ENOLCK, EINVAL, EIO) is a DOS error and final. A wait
  // blocks in the kernel (F_OFD_SETLKW), which hands the lock on as soon as it is let go
  // (retrying every few milliseconds instead cut the saves of eight operators by three
  // quarters: bench/README.md). A wait that lasts is woken every second to ask
  // `every_second` (given the whole seconds waited) whether to go on: false ends it with 32.
  // It may throw, and the wait ends with nothing held.
  int lock(std::uint64_t offset, std::uint64_t length, bool write, bool wait,
           const std::function<bool(int seconds)>& every_second = {});
  int unlock(std::uint64_t offset, std::uint64_t length);
  // 0 when the lock could be had now (nothing taken), 32 with the holder filled in when
  // another description holds one in the way, else the DOS error.
  int test(std::uint64_t offset, std::uint64_t length, bool write, LockHolder* holder = nullptr);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }

 private:
  int fd_ = -1;
  std::string path_;
  bool read_only_ = false;
  int sync_error_ = 0;
};

// A read-only view of a file's bytes in memory, so that reading a record costs no system
// call. The view is `length` bytes long (the file's size when mapped, rounded up); bytes at
// or beyond the file's size must not be touched, so the holder keeps the size it knows the
// file has (`valid`) and grows it as it writes. Writes by this process show through at once.
class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() { unmap(); }

  // Maps `file` anew (0, or the DOS error; without a view the caller reads with read_at).
  int map(const File& file);
  void unmap();
  bool mapped() const { return data_ != nullptr; }
  // The bytes [offset, offset + n) when the view holds them and they lie in the file.
  const std::uint8_t* at(std::uint64_t offset, std::size_t n) const {
    return data_ != nullptr && offset + n <= valid_ ? data_ + offset : nullptr;
  }
  // The size the view knows the file to have: its size when mapped, or what grew_to() said.
  std::uint64_t known_size() const { return valid_; }
  // The file now reaches at least `end` (after a write by this process).
  void grew_to(std::uint64_t end) {
    if (data_ != nullptr && end > valid_ && end <= length_) valid_ = end;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t length_ = 0;
  std::uint64_t valid_ = 0;
};

// Makes a new file, never one that is there (kDosFileExists), with exactly `mode` whatever
// the umask (a folder's operators share it through their group); nothing is left behind on
// a failure. The file is closed again: open it with the sharing it needs.
int create_new_file(const std::string& name, unsigned mode);
inline constexpr int kDosFileExists = 80;

// What identifies a file on its file system.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  unsigned mode = 0;  // permission bits
};
// 0, or the DOS error (2 when it is not there).
int identity_of(const std::string& name, FileIdentity& out);

// The signal that wakes a lock wait each second (one of the real-time range, handled here
// and left alone by the signal handlers of the program).
int lock_wait_signal();

// The path of the file whose mapped view holds `address`, or null. For a fault handler: a
// read through a view of a file another program cut short, or whose disk failed to give its
// bytes, ends the process with SIGBUS, which can then say which file it was.
// Async-signal-safe.
const char* mapped_file_at(const void* address);

// The name of an existing file: `name` itself, or a file of the same folder whose name
// differs only in letter case; empty when neither exists.
std::string resolve_name(const std::string& name);
bool file_exists(const std::string& name);
// True when files can be made (and removed) in the folder holding `name`; asked, not tried,
// so nothing is written.
bool folder_takes_new_files(const std::string& name);
int remove_file(const std::string& name);
int rename_file(const std::string& from, const std::string& to);
// fsync of the folder holding `name`, after creating or renaming a file in it.
int sync_directory_of(const std::string& name);
// errno to the DOS error number. A full disk or a file grown past its limit (ENOSPC,
// EDQUOT, EFBIG) is kDosDiskFull, the extended error DOS gave a full disk.
int dos_error_from_errno(int error_number);
inline constexpr int kDosDiskFull = 39;
// EIO (the disk or its connection failing) and every errno without a DOS number of its own.
inline constexpr int kDosIoError = 14;

// The name a new file gets: `name` with its last path component upper-cased.
std::string upper_case_file_name(const std::string& name);

// Fault injection for tests: when set, every write_at/append/sync first asks it; a non-zero
// answer is the errno the call fails with. A key build writes from several threads: the hook
// is called by one of them at a time, so it may keep state without locks of its own.
// kLock is asked before every lock, unlock and test.
enum class FileOp { kWrite, kSync, kLock };
using FaultHook = int (*)(FileOp op, const std::string& path);
void set_fault_hook(FaultHook hook);
bool fault_hook_set();

// What a power-loss layer of the tests sees: every write, flush and folder change that
// succeeded, in the order the calls returned. `data` is valid only during the call.
struct FileEvent {
  enum Kind { kWrite, kSync, kCreate, kTruncate, kRemove, kRename, kSyncFolder };
  Kind kind = kWrite;
  std::string path;          // the file (the folder for kSyncFolder, with its trailing slash)
  std::string to;            // kRename: the new name
  std::uint64_t offset = 0;  // kWrite: where; kTruncate: the new length
  const void* data = nullptr;
  std::size_t size = 0;
};
using FileObserver = void (*)(const FileEvent& event);
void set_file_observer(FileObserver observer);

}  // namespace guild::host
