// A print job's bytes, kept in an unnamed temporary file for as long as the job lasts, so
// that a printout can be sent again whole after a failure and a slow reader never holds the
// program up. The file lives in TMPDIR (else /tmp) and vanishes when closed or when the
// program dies.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace guild::host {

class Spool {
 public:
  Spool() = default;
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Adds bytes at the end, making the file on first use: 0, or the errno of the failure
  // (nothing of them is kept then).
  int append(const std::uint8_t* data, std::size_t n);
  // Up to n bytes from `offset`: the count (0 at the end), or -1 with errno set.
  ssize_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Every byte, for the renderers (a job is read whole once).
  std::string contents() const;
  // Forgets the job and closes the file.
  void clear();

 private:
  int open_file();

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace guild::host
