// A data, memo or key file as the record operations reach it: the host file, whose writes
// during a change are staged in the data file's write-ahead log (write_log.h) and reach the
// file only after the change has committed, and whose reads see those staged writes.
//
// Outside a change (and for a file bound to no log) every call goes straight to the host
// file. The size is the file's own or the end of the last staged write, whichever is
// greater, so a change that appends can read back what it appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/host/file.h"

namespace guild::files {

class WriteLog;

class StoreFile {
 public:
  int open(const std::string& name, host::Access access,
           host::Share share = host::Share::kDenyWrite) {
    written_end_ = 0;
    unsynced_ = false;
    drop_pages();
    keeps_pages_ = share == host::Share::kShared;
    return file_.open(name, access, share);
  }
  int create(const std::string& name, host::Share share = host::Share::kDenyWrite) {
    written_end_ = 0;
    unsynced_ = false;
    drop_pages();
    keeps_pages_ = share == host::Share::kShared;
    return file_.create(name, share);
  }
  void close() {
    drop_pages();
    file_.close();
  }
  bool is_open() const { return file_.is_open(); }

  int read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got);
  // The host file's own bytes, without the log's writes laid over them.
  int read_own(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got);
  // A file opened shared is not mapped, and a read system call per node or record made a
  // shared save half as slow again as an unshared one. Such a file keeps the pages it read
  // (and what this program wrote over them) between operations, until the header compare
  // finds that another operator changed the table (shared_op.h) and drops them: every
  // change of another operator changes the data file's header. The file's size is kept
  // the same way.
  void drop_pages() {
    pages_.clear();
    short_pages_.clear();
    size_known_ = false;
  }
  // Lays the writes the log holds of [offset, offset + n) over `buffer`, which holds `got`
  // bytes of the file read some other way (a mapping); `got` grows to the end of the last.
  void lay_staged_over(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                       std::size_t& got) const;
  int write_at(std::uint64_t offset, const void* buffer, std::size_t n);
  int size(std::uint64_t& out) const;
  int sync() {
    const int rc = file_.sync();
    if (rc == 0) unsynced_ = false;
    return rc;
  }
  // Whether a write reached the host file since its last flush; mark_written() says one
  // did through another handle.
  bool needs_sync() const { return unsynced_; }
  void mark_written() { unsynced_ = true; }

  int fd() const { return file_.fd(); }
  const std::string& path() const { return file_.path(); }
  bool read_only() const { return file_.read_only(); }
  host::File& host() { return file_; }
  const host::File& host() const { return file_; }

  // Binds the file to `log` as its file number `id` (kept across open and close).
  void attach(WriteLog* log, std::uint8_t id) {
    log_ = log;
    id_ = id;
  }
  WriteLog* log() const { return log_; }
  std::uint8_t number() const { return id_; }
  // Whether the log holds writes of this file not yet on it (of [offset, offset + n)).
  bool has_staged() const;
  bool has_staged(std::uint64_t offset, std::size_t n) const;
  // The write of a committed change, straight to the host file (the log's own call).
  int write_through(std::uint64_t offset, const void* buffer, std::size_t n);
  // The end of the furthest write that reached the host file since it was opened.
  std::uint64_t written_end() const { return written_end_; }
  // A read-only mapping of the host file (its owner's, mapped while no other program may
  // write the file), through which file_bytes() reads without a system call; null for none.
  void read_through(host::FileView* view) { view_ = view; }
  // The host file's own bytes [offset, offset + n) from the mapping (the log's writes not
  // laid over them), or nullptr where the mapping does not hold them.
  const std::uint8_t* file_bytes(std::uint64_t offset, std::size_t n);
  // True when the host file is known to end at or before `offset` (it is mapped, so no
  // other program writes it): a read there gives nothing but what the log holds.
  bool ends_before(std::uint64_t offset) const {
    return view_ != nullptr && view_->mapped() && offset >= view_->known_size() &&
           offset >= written_end_;
  }

 private:
  struct Page {
    std::size_t length = 0;  // the file's bytes in it; less than a page at the file's end
    std::uint8_t bytes[4096];
  };
  static constexpr std::uint64_t kPageSize = 4096;
  // A few MiB a file: past it the pages are dropped and read again as they are needed.
  static constexpr std::size_t kMostPages = 1024;
  int read_pages(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t& got);
  Page* page(std::uint64_t number, int& rc);
  void write_over_pages(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n);

  host::File file_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Page>> pages_;
  // The kept pages the file ended in or before when they were read: a write further on
  // fills them up with the zeros the file then has.
  std::vector<std::uint64_t> short_pages_;
  bool keeps_pages_ = false;
  mutable std::uint64_t known_size_ = 0;
  mutable bool size_known_ = false;
  WriteLog* log_ = nullptr;
  host::FileView* view_ = nullptr;
  std::uint8_t id_ = 0;
  std::uint64_t written_end_ = 0;
  bool unsynced_ = false;
};

}  // namespace guild::files
