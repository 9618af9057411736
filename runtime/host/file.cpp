// POSIX files behind DOS semantics: error numbers, deny-write sharing, case-insensitive
// lookup of names copied from DOS.
//
// Sharing is an open-file-description lock on the whole file, taken without waiting:
// read-write with deny-write holds a write lock (nobody else may open the file for writing
// or with deny-write), read-only with deny-write and read-write with deny-none hold a read
// lock (several readers may deny writing together; a writer is refused while someone denies
// it), read-only with deny-none holds none. An OFD lock belongs to the descriptor and is not
// lost when the process closes another descriptor of the same file. A flock lock of the same
// kind sits beside it for the tools that use flock.
//
// A shared opening locks byte kLockBase alone, for reading, and no flock: on a network mount
// flock becomes a whole-file byte-range lock, which would refuse every other shared opener.
#include "runtime/host/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace guild::host {
namespace {

FaultHook g_fault_hook = nullptr;
FileObserver g_observer = nullptr;
std::mutex g_observer_mutex;

void observe(FileEvent::Kind kind, const std::string& path, std::uint64_t offset = 0,
             const void* data = nullptr, std::size_t size = 0, const std::string& to = {}) {
  if (g_observer == nullptr) return;
  const std::lock_guard<std::mutex> lock(g_observer_mutex);
  FileEvent event;
  event.kind = kind;
  event.path = path;
  event.to = to;
  event.offset = offset;
  event.data = data;
  event.size = size;
  g_observer(event);
}

int injected(FileOp op, const std::string& path) {
  if (g_fault_hook == nullptr) return 0;
  static std::mutex one_at_a_time;
  const std::lock_guard<std::mutex> lock(one_at_a_time);
  return g_fault_hook(op, path);
}

// Moves a descriptor to 3 or above, so that a store file can never be taken for standard
// input, output or error.
int keep_off_standard(int fd) {
  if (fd >= 3) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// The lock that a sharing mode asks for; kNoLock for none (F_RDLCK is 0 itself).
constexpr short kNoLock = -1;
short lock_type(Access access, Share share) {
  if (share == Share::kShared) return kNoLock;  // its own lock: take_shared_lock
  if (share == Share::kUnlocked) return kNoLock;
  if (share == Share::kDenyWrite) return access == Access::kReadWrite ? F_WRLCK : F_RDLCK;
  return access == Access::kReadWrite ? F_RDLCK : kNoLock;
}

// The same lock as flock(2) sees it, so that tools which lock with flock see the file busy and
// a file such a tool holds is refused.
int take_flock(int fd, short type) {
  if (type == kNoLock) return 0;
  if (::flock(fd, (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  if (errno == EWOULDBLOCK) return 32;
  // A file system without flock still has the lock below.
  if (errno == ENOLCK || errno == EOPNOTSUPP) return 0;
  return dos_error_from_errno(errno);
}

int set_range_lock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return 32;
  return dos_error_from_errno(errno);
}

// The read lock of a shared opening on byte kLockBase. Refused by a whole-file lock (an
// exclusive opening) with 32; while another shared opener holds the byte for writing (it is
// starting or leaving alone), waited for.
int take_shared_lock(int fd) {
  for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 16)) {
    const int rc = set_range_lock(fd, F_RDLCK, kLockBase, 1);
    if (rc != 32) return rc;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(kLockBase);
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return dos_error_from_errno(errno);
    if (probe.l_type != F_UNLCK && probe.l_start == 0) return 32;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

int take_lock(int fd, short type) {
  if (type == kNoLock) return 0;
  if (int rc = take_flock(fd, type); rc != 0) return rc;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return 32;
  return dos_error_from_errno(errno);
}

// A store file must be a regular file (a FIFO, device or folder is refused with 5, closed);
// it is then switched back to blocking reads and writes.
int refuse_unless_regular(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 5;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int rc = dos_error_from_errno(errno);
    ::close(fd);
    return rc;
  }
  return 0;
}

std::string folder_of(const std::string& name) {
  auto slash = name.rfind('/');
  if (slash == std::string::npos) return std::string();
  return name.substr(0, slash + 1);
}

std::string base_of(const std::string& name) {
  auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool exists_exactly(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

}  // namespace

int create_new_file(const std::string& name, unsigned mode) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? kDosFileExists : dos_error_from_errno(errno);
  const int rc = fchmod(fd, mode & 07777) == 0 ? 0 : dos_error_from_errno(errno);
  ::close(fd);
  if (rc != 0) {
    ::unlink(name.c_str());
    return rc;
  }
  observe(FileEvent::kCreate, name);
  return 0;
}

int identity_of(const std::string& name, FileIdentity& out) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return dos_error_from_errno(errno);
  out.inode = st.st_ino;
  out.device = st.st_dev;
  out.mode = st.st_mode & 07777;
  return 0;
}

int dos_error_from_errno(int error_number) {
  switch (error_number) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EAGAIN:
      return 32;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    default:
      // EIO and the rest have no DOS number of their own.
      return kDosIoError;
  }
}

std::string upper_case_file_name(const std::string& name) {
  std::string folder = folder_of(name);
  std::string base = base_of(name);
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  return folder + base;
}

std::string resolve_name(const std::string& name) {
  if (name.empty()) return std::string();
  if (exists_exactly(name)) return name;
  std::string folder = folder_of(name);
  std::string base = base_of(name);
  if (base.empty()) return std::string();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::string();
  // Several names may differ only in case: take the smallest, so the choice is stable.
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, base.c_str()) == 0) {
      std::string candidate = entry->d_name;
      if (found.empty() || candidate < found) found = candidate;
    }
  }
  closedir(dir);
  if (found.empty()) return std::string();
  return folder + found;
}

bool file_exists(const std::string& name) {
  return !resolve_name(name).empty();
}

bool folder_takes_new_files(const std::string& name) {
  const std::string folder = folder_of(name);
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      read_only_(other.read_only_),
      sync_error_(other.sync_error_) {
  other.fd_ = -1;
  other.sync_error_ = 0;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    read_only_ = other.read_only_;
    sync_error_ = other.sync_error_;
    other.fd_ = -1;
    other.sync_error_ = 0;
  }
  return *this;
}

File::~File() {
  close();
}

int File::open(const std::string& name, Access access, Share share) {
  close();
  std::string actual = resolve_name(name);
  if (actual.empty()) {
    // Not there in any case: report why (a missing folder is 3, a missing file 2).
    std::string folder = folder_of(name);
    if (name.empty() || base_of(name).empty()) return 2;
    if (!folder.empty() && !exists_exactly(folder)) return 3;
    return 2;
  }
  // Without waiting: a FIFO or a device in a file's place would block the open.
  int flags = (access == Access::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(actual.c_str(), flags);
  if (fd < 0) return dos_error_from_errno(errno);
  fd = keep_off_standard(fd);
  if (fd < 0) return dos_error_from_errno(errno);
  if (int rc = refuse_unless_regular(fd); rc != 0) return rc;
  const int locked =
      share == Share::kShared ? take_shared_lock(fd) : take_lock(fd, lock_type(access, share));
  if (locked != 0) {
    ::close(fd);
    return locked;
  }
  fd_ = fd;
  path_ = actual;
  read_only_ = access == Access::kReadOnly;
  sync_error_ = 0;
  return 0;
}

void File::take_mode_of(const std::string& model) {
  struct stat st {};
  struct stat mine {};
  if (fd_ < 0 || ::stat(model.c_str(), &st) != 0 || ::fstat(fd_, &mine) != 0) return;
  if (mine.st_gid != st.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not a member of the model's group: the file keeps the creator's group.
  }
  const mode_t bits = st.st_mode & 0777;
  if ((mine.st_mode & 0777) != bits) ::fchmod(fd_, bits);
}

int File::create(const std::string& name, Share share, unsigned mode) {
  close();
  if (name.empty() || base_of(name).empty()) return 3;
  // An existing file of the same name in another case is the same file to DOS: truncate it
  // rather than leave two.
  std::string actual = resolve_name(name);
  const bool is_new = actual.empty();
  if (is_new) actual = upper_case_file_name(name);
  int fd = ::open(actual.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return dos_error_from_errno(errno);
  fd = keep_off_standard(fd);
  if (fd < 0) return dos_error_from_errno(errno);
  if (int rc = refuse_unless_regular(fd); rc != 0) return rc;
  // Lock before truncating: a file another program holds is refused, not emptied.
  const int locked = share == Share::kShared ? take_shared_lock(fd)
                                             : take_lock(fd, lock_type(Access::kReadWrite, share));
  if (int rc = locked; rc != 0) {
    ::close(fd);
    return rc;
  }
  if (is_new) observe(FileEvent::kCreate, actual);
  if (ftruncate(fd, 0) != 0) {
    int rc = dos_error_from_errno(errno);
    ::close(fd);
    return rc;
  }
  if (!is_new) observe(FileEvent::kTruncate, actual);
  fd_ = fd;
  path_ = actual;
  read_only_ = false;
  sync_error_ = 0;
  return 0;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  read_only_ = false;
  sync_error_ = 0;
}

void File::close_in_background() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  close();
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to be had: closed here
  }
}

int File::read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return 6;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < n) {
    ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return dos_error_from_errno(errno);
    }
    if (r == 0) break;  // end of file
    got += static_cast<std::size_t>(r);
  }
  return 0;
}

int File::write_at(std::uint64_t offset, const void* buffer, std::size_t n) {
  if (fd_ < 0) return 6;
  if (read_only_) return 5;
  if (int e = injected(FileOp::kWrite, path_); e != 0) return dos_error_from_errno(e);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return dos_error_from_errno(errno);
    }
    if (w == 0) return 14;
    done += static_cast<std::size_t>(w);
  }
  observe(FileEvent::kWrite, path_, offset, buffer, n);
  return 0;
}

int File::write_durably(std::uint64_t offset, const void* buffer, std::size_t n) {
  if (fd_ < 0) return 6;
  if (read_only_) return 5;
  if (sync_error_ != 0) return sync_error_;
  if (int e = injected(FileOp::kWrite, path_); e != 0) return dos_error_from_errno(e);
  int e = injected(FileOp::kSync, path_);
  auto* in = static_cast<unsigned char*>(const_cast<void*>(buffer));
  std::size_t done = 0;
  while (e == 0 && done < n) {
    iovec piece{in + done, n - done};
    const ssize_t w = ::pwritev2(fd_, &piece, 1, static_cast<off_t>(offset + done), RWF_DSYNC);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
      // Without per-write durability: the write, then a flush of the whole file.
      if (int rc = write_at(offset + done, in + done, n - done); rc != 0) return rc;
      return sync();
    }
    if (w <= 0) {
      e = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (e != 0) {
    sync_error_ = dos_error_from_errno(e);
    return sync_error_;
  }
  observe(FileEvent::kWrite, path_, offset, buffer, n);
  observe(FileEvent::kSync, path_);
  return 0;
}

int File::append(const void* buffer, std::size_t n) {
  std::uint64_t end = 0;
  if (int rc = size(end); rc != 0) return rc;
  return write_at(end, buffer, n);
}

namespace {

// The views mapped now, for mapped_file_at(): a slot is filled, then published by its start;
// a fault handler reads the starts only.
struct MappedFile {
  std::atomic<const std::uint8_t*> start{nullptr};
  std::uint64_t length = 0;
  char path[512] = {};
};
constexpr std::size_t kMappedSlots = 64;
MappedFile g_mapped[kMappedSlots];
std::mutex g_mapped_mutex;

void note_mapped(const std::uint8_t* start, std::uint64_t length, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mapped_mutex);
  for (MappedFile& m : g_mapped) {
    if (m.start.load(std::memory_order_relaxed) != nullptr) continue;
    m.length = length;
    const std::size_t n = std::min(path.size(), sizeof m.path - 1);
    std::memcpy(m.path, path.data(), n);
    m.path[n] = '\0';
    m.start.store(start, std::memory_order_release);
    return;
  }
}

void note_unmapped(const std::uint8_t* start) {
  std::lock_guard<std::mutex> lock(g_mapped_mutex);
  for (MappedFile& m : g_mapped) {
    if (m.start.load(std::memory_order_relaxed) == start) m.start.store(nullptr);
  }
}

}  // namespace

const char* mapped_file_at(const void* address) {
  const auto* a = static_cast<const std::uint8_t*>(address);
  for (const MappedFile& m : g_mapped) {
    const std::uint8_t* start = m.start.load(std::memory_order_acquire);
    if (start != nullptr && a >= start && a < start + m.length) return m.path;
  }
  return nullptr;
}

int FileView::map(const File& file) {
  unmap();
  std::uint64_t size = 0;
  if (int rc = file.size(size); rc != 0) return rc;
  if (size == 0) return 0;
  // Room to grow by appends without mapping again (an eighth more, at least a megabyte, so a
  // file grown one block at a time is mapped again a few times and not at every megabyte);
  // pages past the end are never touched until writes have made the file reach them.
  constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
  const std::uint64_t length = (size + std::max(kSlack, size / 8) + kSlack - 1) & ~(kSlack - 1);
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd(), 0);
  if (p == MAP_FAILED) return dos_error_from_errno(errno);
  data_ = static_cast<const std::uint8_t*>(p);
  length_ = length;
  valid_ = size;
  note_mapped(data_, length_, file.path());
  return 0;
}

void FileView::unmap() {
  if (data_ != nullptr) {
    note_unmapped(data_);
    ::munmap(const_cast<std::uint8_t*>(data_), length_);
  }
  data_ = nullptr;
  length_ = valid_ = 0;
}

int File::truncate(std::uint64_t length) {
  if (fd_ < 0) return 6;
  if (read_only_) return 5;
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return dos_error_from_errno(errno);
  observe(FileEvent::kTruncate, path_, length);
  return 0;
}

int File::size(std::uint64_t& out) const {
  out = 0;
  if (fd_ < 0) return 6;
  // The end by a seek, not fstat: a stat asks for the file's times, and once they have been
  // asked for the kernel stamps the next write to the nanosecond, which dirties the inode, so
  // that the next flush writes the inode too. That was a third of a flushed change's time.
  // Every read and write here names its offset, so the position moved does not matter.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return dos_error_from_errno(errno);
  out = static_cast<std::uint64_t>(end);
  return 0;
}

int File::sync() {
  if (fd_ < 0) return 6;
  if (sync_error_ != 0) return sync_error_;
  int e = injected(FileOp::kSync, path_);
  if (e == 0 && ::fdatasync(fd_) != 0) e = errno;
  if (e != 0) {
    // The kernel may already have dropped the pages it could not write: a later success
    // would prove nothing, so the failure stays.
    sync_error_ = dos_error_from_errno(e);
    return sync_error_;
  }
  observe(FileEvent::kSync, path_);
  return 0;
}

namespace {

void on_lock_wait_tick(int) {}  // only ends the blocked fcntl with EINTR

// A one-second timer that signals this thread, for as long as it lives; without one (no
// timer could be made) the wait blocks until the lock is granted.
class WaitTicks {
 public:
  WaitTicks() {
    static const bool handled = [] {
      struct sigaction sa {};
      sa.sa_handler = on_lock_wait_tick;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = 0;  // no SA_RESTART: the tick must end the wait
      return sigaction(lock_wait_signal(), &sa, nullptr) == 0;
    }();
    if (!handled) return;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = lock_wait_signal();
    event._sigev_un._tid = static_cast<pid_t>(::gettid());
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    made_ = true;
    const itimerspec every_second{{1, 0}, {1, 0}};
    timer_settime(timer_, 0, &every_second, nullptr);
  }
  WaitTicks(const WaitTicks&) = delete;
  WaitTicks& operator=(const WaitTicks&) = delete;
  ~WaitTicks() {
    if (made_) timer_delete(timer_);
  }

 private:
  timer_t timer_{};
  bool made_ = false;
};

}  // namespace

int lock_wait_signal() {
  return SIGRTMAX - 1;
}

int File::lock(std::uint64_t offset, std::uint64_t length, bool write, bool wait,
               const std::function<bool(int seconds)>& every_second) {
  if (fd_ < 0) return 6;
  if (int e = injected(FileOp::kLock, path_); e != 0) return dos_error_from_errno(e);
  const int rc = set_range_lock(fd_, write ? F_WRLCK : F_RDLCK, offset, length);
  if (rc != 32 || !wait) return rc;
  struct flock lock {};
  lock.l_type = write ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  const auto start = std::chrono::steady_clock::now();
  std::optional<WaitTicks> ticks;
  if (every_second) ticks.emplace();
  int asked = 0;
  while (fcntl(fd_, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return dos_error_from_errno(errno);
    if (!every_second) continue;
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const int seconds = static_cast<int>(waited.count());
    if (seconds <= asked) continue;  // another signal: the second is not up
    asked = seconds;
    if (!every_second(seconds)) return 32;
  }
  return 0;
}

int File::unlock(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return 6;
  if (int e = injected(FileOp::kLock, path_); e != 0) return dos_error_from_errno(e);
  return set_range_lock(fd_, F_UNLCK, offset, length);
}

int File::test(std::uint64_t offset, std::uint64_t length, bool write, LockHolder* holder) {
  if (fd_ < 0) return 6;
  if (int e = injected(FileOp::kLock, path_); e != 0) return dos_error_from_errno(e);
  struct flock probe {};
  probe.l_type = write ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset);
  probe.l_len = static_cast<off_t>(length);
  if (fcntl(fd_, F_OFD_GETLK, &probe) != 0) return dos_error_from_errno(errno);
  if (probe.l_type == F_UNLCK) return 0;
  if (holder != nullptr) {
    holder->write = probe.l_type == F_WRLCK;
    holder->start = static_cast<std::uint64_t>(probe.l_start);
    holder->length = static_cast<std::uint64_t>(probe.l_len);
  }
  return 32;
}

int remove_file(const std::string& name) {
  std::string actual = resolve_name(name);
  if (actual.empty()) return 2;
  if (::unlink(actual.c_str()) != 0) return dos_error_from_errno(errno);
  observe(FileEvent::kRemove, actual);
  return 0;
}

int rename_file(const std::string& from, const std::string& to) {
  std::string actual = resolve_name(from);
  if (actual.empty()) return 2;
  if (::rename(actual.c_str(), to.c_str()) != 0) return dos_error_from_errno(errno);
  observe(FileEvent::kRename, actual, 0, nullptr, 0, to);
  return 0;
}

int sync_directory_of(const std::string& name) {
  std::string folder = folder_of(name);
  if (folder.empty()) folder = ".";
  if (int e = injected(FileOp::kSync, folder); e != 0) return dos_error_from_errno(e);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno);
  int rc = ::fsync(fd) == 0 ? 0 : dos_error_from_errno(errno);
  ::close(fd);
  if (rc == 0) observe(FileEvent::kSyncFolder, folder);
  return rc;
}

void set_file_observer(FileObserver observer) {
  g_observer = observer;
}

bool fault_hook_set() {
  return g_fault_hook != nullptr;
}

void set_fault_hook(FaultHook hook) {
  g_fault_hook = hook;
}

}  // namespace guild::host
