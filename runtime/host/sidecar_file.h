// A small file of the program's own that several processes share (the operator list): opened
// with no sharing lock at all, read and written at offsets, and locked a byte range at a time
// with open-file-description locks (F_OFD_SETLK), so two openings conflict even within one
// process and a lock goes only when its description is closed. Locks are never waited for
// here: the caller retries. ENOLCK, EINVAL or EIO from a lock call is final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace guild::host {

// What identifies a file on its file system.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  unsigned mode = 0;  // permission bits
};
// 0, or the DOS error (2 when it is not there).
int identity_of(const std::string& name, FileIdentity& out);

class SidecarFile {
 public:
  SidecarFile() = default;
  SidecarFile(const SidecarFile&) = delete;
  SidecarFile& operator=(const SidecarFile&) = delete;
  ~SidecarFile() { close(); }

  // Opens an existing regular file for reading and writing. 0 or the DOS error.
  int open(const std::string& name);
  // Makes a new file (never one that is there: 80, "file exists") with exactly `mode` (the
  // umask does not narrow it), opened for reading and writing.
  int create_new(const std::string& name, unsigned mode);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  int read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got);
  int write_at(std::uint64_t offset, const void* buffer, std::size_t n);
  int size(std::uint64_t& out) const;
  int sync();

  // Locks [offset, offset + length) without waiting: 0 granted, 32 another description
  // holds a conflicting lock, else the DOS error of a final failure.
  int lock(std::uint64_t offset, std::uint64_t length, bool write);
  int unlock(std::uint64_t offset, std::uint64_t length);
  // Whether another description holds a lock conflicting with a write lock on the range:
  // 0 with `held` set, else the DOS error.
  int test(std::uint64_t offset, std::uint64_t length, bool& held) const;

 private:
  int fd_ = -1;
};

inline constexpr int kDosFileExists = 80;

}  // namespace guild::host
