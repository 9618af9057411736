#include "runtime/host/print/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace guild::host {

Spool::~Spool() {
  clear();
}

int Spool::open_file() {
  if (fd_ >= 0) return 0;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // An unnamed file where the file system has them; else a named one removed at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/guild-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::unlink(name.c_str());
  }
  // Store files never get descriptors 0, 1 or 2: move it up if it landed there.
  if (fd <= 2) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) return errno;
    fd = moved;
  }
  fd_ = fd;
  size_ = 0;
  return 0;
}

int Spool::append(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return 0;
  if (const int e = open_file(); e != 0) return e;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(size_ + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // What part of them reached the file is overwritten by the next append: the job
      // ends where it ended before.
      return r < 0 ? errno : ENOSPC;
    }
    done += static_cast<std::size_t>(r);
  }
  size_ += n;
  return 0;
}

ssize_t Spool::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  if (fd_ < 0 || offset >= size_) return 0;
  const std::uint64_t left = size_ - offset;
  if (n > left) n = static_cast<std::size_t>(left);
  for (;;) {
    const ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

std::string Spool::contents() const {
  std::string all;
  all.resize(static_cast<std::size_t>(size_));
  std::uint64_t at = 0;
  while (at < size_) {
    const ssize_t r = read_at(at, reinterpret_cast<std::uint8_t*>(all.data()) + at,
                              static_cast<std::size_t>(size_ - at));
    if (r <= 0) break;
    at += static_cast<std::uint64_t>(r);
  }
  all.resize(static_cast<std::size_t>(at));
  return all;
}

void Spool::clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

}  // namespace guild::host
