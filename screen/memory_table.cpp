// Memory tables: entries are byte copies of the row buffer's variables, held in a vector so
// that get and put are direct and insert before entry 1 (the line-up step) is one move.
#include "screen/memory_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/error.h"

namespace guild::screen {
namespace {

// Both counters are shared by every table. They count entry bytes only, not the vectors' own
// overhead.
std::size_t g_limit = std::numeric_limits<std::size_t>::max();
std::size_t g_in_use = 0;

}  // namespace

MemoryTable::MemoryTable(std::span<const Var> layout) {
  set_layout(layout);
}

MemoryTable::MemoryTable(std::initializer_list<Var> layout) {
  set_layout(std::span<const Var>(layout.begin(), layout.size()));
}

MemoryTable::~MemoryTable() {
  free();
}

void MemoryTable::set_layout(std::span<const Var> layout) {
  // Must run before entry_size_ changes: free() works out the bytes to give back from the old
  // entry size.
  free();
  layout_.clear();
  entry_size_ = 0;
  for (const Var& var : layout) {
    // An element count of 0 means a plain variable and counts as 1: size 4 gives 4 bytes with 0
    // elements, 12 with 3.
    const std::size_t size =
        static_cast<std::size_t>(var.size) * std::max<std::uint16_t>(1, var.elements);
    if (var.data == nullptr || size == 0) continue;
    // Only the address is kept, so the variable must outlive its use by this table.
    layout_.push_back({var.data, size});
    entry_size_ += size;
  }
}

void MemoryTable::capture(std::vector<std::uint8_t>& out) const {
  out.resize(entry_size_);
  std::size_t at = 0;
  for (const Segment& s : layout_) {
    std::memcpy(out.data() + at, s.data, s.size);
    at += s.size;
  }
}

bool MemoryTable::store_at(std::size_t at) {
  // The first test keeps the subtraction from wrapping below zero. With a limit of 100, 90 in use
  // and entries of 20, 90 > 80 refuses.
  if (entry_size_ > g_limit || g_in_use > g_limit - entry_size_) return false;
  try {
    std::vector<std::uint8_t> entry;
    capture(entry);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Counted only after the insert succeeded, so a failed allocation leaves the total and the
  // current entry alone.
  g_in_use += entry_size_;
  current_ = static_cast<int>(at) + 1;
  return true;
}

void MemoryTable::release(std::size_t bytes) {
  g_in_use = bytes > g_in_use ? 0 : g_in_use - bytes;
}

void MemoryTable::append() {
  set_error_code(store_at(entries_.size()) ? kOk : kInsufficientMemory);
}

void MemoryTable::insert(int position) {
  // With 3 entries, position 1 gives index 0, while 0 or 4 gives index 3, the end.
  const std::size_t at = position <= 0 || position > count()
                             ? entries_.size()
                             : static_cast<std::size_t>(position - 1);
  set_error_code(store_at(at) ? kOk : kInsufficientMemory);
}

void MemoryTable::get(int position) {
  if (position < 1 || position > count()) {
    // Dropping the current entry makes a remove() after a failed get do nothing but set its error.
    current_ = 0;
    set_error_code(kEntryNotFound);
    return;
  }
  const std::vector<std::uint8_t>& entry = entries_[static_cast<std::size_t>(position - 1)];
  std::size_t at = 0;
  for (const Segment& s : layout_) {
    std::memcpy(s.data, entry.data() + at, s.size);
    at += s.size;
  }
  current_ = position;
  set_error_code(kOk);
}

void MemoryTable::put() {
  if (current_ < 1 || current_ > count()) {
    set_error_code(kEntryNotAvailable);
    return;
  }
  // The entry already has entry_size_ bytes, so it is overwritten in place and g_in_use stays
  // right.
  capture(entries_[static_cast<std::size_t>(current_ - 1)]);
  set_error_code(kOk);
}

void MemoryTable::remove() {
  if (current_ < 1 || current_ > count()) {
    set_error_code(kEntryNotAvailable);
    return;
  }
  entries_.erase(entries_.begin() + (current_ - 1));
  release(entry_size_);
  current_ = 0;
  set_error_code(kOk);
}

void MemoryTable::free() {
  // Needs the entry count, so it comes before the clear.
  release(entries_.size() * entry_size_);
  entries_.clear();
  entries_.shrink_to_fit();
  current_ = 0;
}

std::span<const std::uint8_t> MemoryTable::entry_bytes(int position) const {
  if (position < 1 || position > count()) return {};
  return entries_[static_cast<std::size_t>(position - 1)];
}

void MemoryTable::set_memory_limit(std::size_t bytes) {
  // A limit below the present use drops no entries; it only refuses new ones.
  g_limit = bytes;
}
std::size_t MemoryTable::memory_limit() {
  return g_limit;
}
std::size_t MemoryTable::memory_in_use() {
  return g_in_use;
}

}  // namespace guild::screen
