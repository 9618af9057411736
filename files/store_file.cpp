/*
 * Combines up to three sources of bytes into one view of a file: the host file, the pages kept of
 * it, and the writes its log still holds. A read takes the file's own bytes first, from kept pages
 * or the host, and the log's bytes then go on top. A write goes to the log while a change is
 * staging, otherwise through to the host file. That last path also updates the kept pages, the
 * known size and the written end, so they must change together. Results are 0 or a DOS error.
 */
#include "files/store_file.h"

#include <algorithm>
#include <cstring>

#include "files/write_log.h"

namespace guild::files {

// `got` can end past the file's own end. With 100 bytes in the file and 200 to 300 staged, a read
// of 300 from 0 gets 100, then zeros up to 200, then the staged bytes, and `got` is 300.
int StoreFile::read_at(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got) {
  const int rc = read_own(offset, buffer, n, got);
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
  // Staging touches no file, so a closed or read-only one is refused here, before the change can
  // be committed.
  if (!file_.is_open()) return 6;
  if (file_.read_only()) return 5;
  log_->stage(id_, offset, buffer, n);
  return 0;
}

// The commit compares staged bytes with these; with the log laid over them, no staged byte would
// differ and nothing would be logged.
int StoreFile::read_own(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got) {
  if (!keeps_pages_) return file_.read_at(offset, buffer, n, got);
  return read_pages(offset, static_cast<std::uint8_t*>(buffer), n, got);
}

// The pointer holds only until the pages are next dropped, which a later call may do when the
// limit is reached.
StoreFile::Page* StoreFile::page(std::uint64_t number, int& rc) {
  rc = 0;
  if (auto it = pages_.find(number); it != pages_.end()) return it->second.get();
  if (pages_.size() >= kMostPages) drop_pages();
  auto fresh = std::make_unique<Page>();
  if (rc = file_.read_at(number * kPageSize, fresh->bytes, kPageSize, fresh->length); rc != 0) {
    return nullptr;
  }
  if (fresh->length < kPageSize) short_pages_.push_back(number);
  Page* kept = fresh.get();
  pages_.emplace(number, std::move(fresh));
  return kept;
}

int StoreFile::read_pages(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                          std::size_t& got) {
  got = 0;
  while (got < n) {
    const std::uint64_t at = offset + got;
    int rc = 0;
    const Page* p = page(at / kPageSize, rc);
    // Bytes copied from earlier pages stay counted in `got` on an error.
    if (p == nullptr) return rc;
    const auto within = static_cast<std::size_t>(at % kPageSize);
    if (within >= p->length) break;  // the file ends here
    const std::size_t take = std::min(n - got, p->length - within);
    std::memcpy(buffer + got, p->bytes + within, take);
    got += take;
    if (p->length < kPageSize) break;
  }
  return 0;
}

void StoreFile::write_over_pages(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  const std::uint64_t end = offset + n;
  const std::uint64_t first_page = offset / kPageSize;
  // The write begins beyond these pages, so the file no longer ends in them. A page of length 100
  // gets zeros from 100 to 4095 when a write lands at 8192.
  for (std::size_t i = 0; i < short_pages_.size();) {
    const std::uint64_t number = short_pages_[i];
    if (number >= first_page) {
      ++i;
      continue;
    }
    Page& p = *pages_.at(number);
    std::memset(p.bytes + p.length, 0, kPageSize - p.length);
    p.length = kPageSize;
    // The last entry moves into slot i, so i stays put to examine it next.
    short_pages_[i] = short_pages_.back();
    short_pages_.pop_back();
  }
  for (std::uint64_t number = offset / kPageSize; number * kPageSize < end; ++number) {
    auto it = pages_.find(number);
    if (it == pages_.end()) continue;
    Page& p = *it->second;
    const std::uint64_t start = number * kPageSize;
    const std::uint64_t from = std::max(offset, start);
    const std::uint64_t to = std::min(end, start + kPageSize);
    // A write of 200 bytes at 4000 gives page 0 its bytes 4000 to 4095 and page 1 its first 104.
    const auto first = static_cast<std::size_t>(from - start);
    const auto last = static_cast<std::size_t>(to - start);
    // A write past the page's end leaves the bytes between as the file has them: zeros.
    if (first > p.length) std::memset(p.bytes + p.length, 0, first - p.length);
    std::memcpy(p.bytes + first, bytes + (from - offset), last - first);
    p.length = std::max(p.length, last);
  }
  // A short page the write filled to its end is whole now.
  for (std::size_t i = 0; i < short_pages_.size();) {
    if (pages_.at(short_pages_[i])->length == kPageSize) {
      short_pages_[i] = short_pages_.back();
      short_pages_.pop_back();
    } else {
      ++i;
    }
  }
}

int StoreFile::write_through(std::uint64_t offset, const void* buffer, std::size_t n) {
  const int rc = file_.write_at(offset, buffer, n);
  // Whatever part of a failed write went in is not known: the kept pages are dropped.
  if (rc != 0) {
    drop_pages();
  } else {
    if (keeps_pages_) write_over_pages(offset, static_cast<const std::uint8_t*>(buffer), n);
    known_size_ = std::max(known_size_, offset + n);
  }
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
  int rc = 0;
  if (size_known_) {
    out = known_size_;
  } else if (rc = file_.size(out); rc == 0) {
    known_size_ = out;
    // Only a file that keeps pages remembers its size; others ask the host each time.
    size_known_ = keeps_pages_;
  }
  if (rc == 0 && log_ != nullptr && log_->has_staged(id_)) {
    // The staged end stays out of known_size_, as an abandoned change never reaches the file.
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
