/*
 * Wraps one descriptor that open() or create_new() sets and close() gives up; both close the
 * previous one first, and the other methods need it open. Reads and writes carry their own offset,
 * so there is no shared file position to keep. System failures come back as DOS error numbers.
 */
#include "runtime/host/sidecar_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/host/file.h"

namespace guild::host {
namespace {

// Serves setting, clearing and testing alike, and returns the plain errno so that lock() can tell
// a conflict from a final failure. l_pid has to be 0 for these commands, and a length of 0 reaches
// to the end of the file however far it grows.
int ofd_lock(int fd, int command, short type, std::uint64_t offset, std::uint64_t length,
             struct flock* out = nullptr) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  if (fcntl(fd, command, &lock) != 0) return errno;
  if (out != nullptr) *out = lock;
  return 0;
}

}  // namespace

int identity_of(const std::string& name, FileIdentity& out) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return dos_error_from_errno(errno);
  out.inode = st.st_ino;
  out.device = st.st_dev;
  out.mode = st.st_mode & 07777;
  return 0;
}

int SidecarFile::open(const std::string& name) {
  close();
  // O_NONBLOCK keeps the open from hanging on a special file before fstat() can refuse it, and
  // O_NOFOLLOW fails on a name that is a symbolic link. The flag is dropped again once the file is
  // known to be regular.
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return dos_error_from_errno(errno);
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
  fd_ = fd;
  return 0;
}

int SidecarFile::create_new(const std::string& name, unsigned mode) {
  close();
  // O_EXCL makes the check and the creation one step, so of two processes racing for the name only
  // one succeeds, and the unlink below removes only a file made here.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? kDosFileExists : dos_error_from_errno(errno);
  // The mode given, whatever the umask: the operators' group must be able to write it.
  if (fchmod(fd, mode & 07777) != 0) {
    const int rc = dos_error_from_errno(errno);
    ::close(fd);
    ::unlink(name.c_str());
    return rc;
  }
  fd_ = fd;
  return 0;
}

void SidecarFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Reaching the end of the file is no error: 100 bytes asked at offset 40 of a 64-byte file return
// 0 with `got` at 24, so callers must compare it with n.
int SidecarFile::read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, static_cast<char*>(buffer) + got, n - got,
                              static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return dos_error_from_errno(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return 0;
}

// Short writes are continued; after a failure the bytes already written stay in the file.
int SidecarFile::write_at(std::uint64_t offset, const void* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, static_cast<const char*>(buffer) + done, n - done,
                               static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return dos_error_from_errno(errno);
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int SidecarFile::size(std::uint64_t& out) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return dos_error_from_errno(errno);
  out = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int SidecarFile::sync() {
  return fdatasync(fd_) == 0 ? 0 : dos_error_from_errno(errno);
}

int SidecarFile::lock(std::uint64_t offset, std::uint64_t length, bool write) {
  const int e = ofd_lock(fd_, F_OFD_SETLK, write ? F_WRLCK : F_RDLCK, offset, length);
  if (e == 0) return 0;
  // Either value may report a conflicting lock.
  if (e == EAGAIN || e == EACCES) return 32;
  return dos_error_from_errno(e);
}

int SidecarFile::unlock(std::uint64_t offset, std::uint64_t length) {
  const int e = ofd_lock(fd_, F_OFD_SETLK, F_UNLCK, offset, length);
  return e == 0 ? 0 : dos_error_from_errno(e);
}

int SidecarFile::test(std::uint64_t offset, std::uint64_t length, bool& held) const {
  struct flock found {};
  const int e = ofd_lock(fd_, F_OFD_GETLK, F_WRLCK, offset, length, &found);
  if (e != 0) return dos_error_from_errno(e);
  // The kernel sets F_UNLCK when nothing stands in the way, else it describes one blocking lock; a
  // read lock counts too, since a write lock was asked about.
  held = found.l_type != F_UNLCK;
  return 0;
}

}  // namespace guild::host
