// Memory tables: ordered lists of fixed-layout entries kept in memory. Each entry is a copy of
// the bytes of a group of variables (the row buffer); a scrolling table keeps one entry per
// visible row, in key order.
//
// Every operation sets the error code: 0 on success, 30 (ENTRY NOT FOUND) for a get outside
// 1..count, 31 (ENTRY NOT AVAILABLE) for a put or remove without a current entry, 8
// (INSUFFICIENT MEMORY) when an entry cannot be stored. A failed operation changes nothing
// but the current entry (a failed get leaves none). The page algorithm relies on this: it
// trims the table with "get count - rows, remove", which does nothing while the table is
// not over-full.
//
// Invariants: 0 <= current <= count; every entry is exactly entry_size() bytes; the bytes of
// all tables together never exceed the memory limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "runtime/values.h"

namespace guild::screen {

class MemoryTable {
 public:
  MemoryTable() = default;
  // The layout: the storage of these variables, laid end to end in an entry (a GROUP brings
  // all its members at once; a dimensioned variable all its elements).
  explicit MemoryTable(std::span<const Var> layout);
  MemoryTable(std::initializer_list<Var> layout);
  ~MemoryTable();
  MemoryTable(const MemoryTable&) = delete;
  MemoryTable& operator=(const MemoryTable&) = delete;

  // Replaces the layout; the table is freed first.
  void set_layout(std::span<const Var> layout);

  // Appends a copy of the row buffer; it becomes the current entry.
  void append();
  // Inserts a copy of the row buffer before entry `position`; a position <= 0 or beyond the
  // count appends. The new entry becomes the current one.
  void insert(int position);
  // Copies entry `position` into the row buffer and makes it current; outside 1..count: 30,
  // the buffer unchanged and no current entry.
  void get(int position);
  // Writes the row buffer over the current entry; 31 without one.
  void put();
  // Deletes the current entry (after a successful get, append or insert); 31 otherwise.
  // Afterwards there is no current entry.
  void remove();
  // Deletes every entry and returns their memory.
  void free();

  int count() const { return static_cast<int>(entries_.size()); }
  // The current entry's position, 0 when there is none.
  int current() const { return current_; }
  std::size_t entry_size() const { return entry_size_; }
  // The stored bytes of entry `position` (1-based), empty outside 1..count; for tests.
  std::span<const std::uint8_t> entry_bytes(int position) const;

  // The memory all tables together may use (bytes of entries); beyond it an append or insert
  // gives 8. Unlimited at start; tests set a small limit to run out of memory.
  static void set_memory_limit(std::size_t bytes);
  static std::size_t memory_limit();
  static std::size_t memory_in_use();

 private:
  struct Segment {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  // Stores the row buffer as a new entry at index `at` (0-based); false when out of memory.
  bool store_at(std::size_t at);
  void capture(std::vector<std::uint8_t>& out) const;
  void release(std::size_t bytes);

  std::vector<Segment> layout_;
  std::size_t entry_size_ = 0;
  std::vector<std::vector<std::uint8_t>> entries_;
  int current_ = 0;
};

}  // namespace guild::screen
