#include "files/store_file.h"

#include <algorithm>
#include <cstring>

#include "files/write_log.h"

namespace guild::files {

int StoreFile::read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got) {
  const int rc = file_.read_at(offset, buffer, n, got);
  if (rc != 0 || log_ == nullptr || !log_->has_staged(id_)) return rc;
  log_->overlay(id_, offset, static_cast<std::uint8_t*>(buffer), n, got);
  return 0;
}

void StoreFile::lay_staged_over(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                                std::size_t& got) const {
  if (log_ != nullptr && log_->has_staged(id_)) log_->overlay(id_, offset, buffer, n, got);
}

int StoreFile::write_at(std::uint64_t offset, const void* buffer, std::size_t n) {
  if (log_ == nullptr || !log_->staging()) return write_through(offset, buffer, n);
  if (!file_.is_open()) return 6;
  if (file_.read_only()) return 5;
  log_->stage(id_, offset, buffer, n);
  return 0;
}

int StoreFile::write_through(std::uint64_t offset, const void* buffer, std::size_t n) {
  const int rc = file_.write_at(offset, buffer, n);
  if (rc == 0) {
    written_end_ = std::max(written_end_, offset + n);
    unsynced_ = true;
  }
  return rc;
}

const std::uint8_t* StoreFile::file_bytes(std::uint64_t offset, std::size_t n) {
  if (view_ == nullptr || !file_.is_open()) return nullptr;
  const std::uint8_t* bytes = view_->at(offset, n);
  if (bytes == nullptr) {
    // Writes of this process may have taken the file past what the view knew of it.
    view_->grew_to(written_end_);
    bytes = view_->at(offset, n);
  }
  return bytes;
}

int StoreFile::size(std::uint64_t& out) const {
  const int rc = file_.size(out);
  if (rc == 0 && log_ != nullptr && log_->has_staged(id_)) {
    out = std::max(out, log_->staged_end(id_));
  }
  return rc;
}

bool StoreFile::has_staged() const {
  return log_ != nullptr && log_->has_staged(id_);
}

bool StoreFile::has_staged(std::uint64_t offset, std::size_t n) const {
  return log_ != nullptr && log_->has_staged(id_) && log_->overlaps(id_, offset, n);
}

}  // namespace guild::files
