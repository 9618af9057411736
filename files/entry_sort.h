// The sort of a key's entries in memory, shared by BUILD's sort memory and its benchmark
// floor: entries by key value, equal values by their place among the entries (entries are
// taken in ascending record order, so that is record-number order).
//
// An entry is `entry_size` bytes: a 4-byte number, then the key value (`key_length` bytes).
// The sort moves small items, never the entries: the value's next eight bytes as a big-endian
// number and the entry's place. Eight bytes at a time, a stable radix sort of the word (its
// passes skipping bytes every item shares), then each group of equal words by the next eight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace guild::files {

struct SortItem {
  std::uint64_t word;  // value bytes [offset, offset + 8) being sorted on, big-endian
  std::uint32_t index;
};

// Fills `order` with the places 0 .. count - 1 of `entries` in key order; `scratch` is
// working room, resized as needed and left for the caller to free.
void sort_entries(const std::uint8_t* entries, std::size_t count, std::size_t entry_size,
                  std::size_t key_length, std::vector<SortItem>& order,
                  std::vector<SortItem>& scratch);

}  // namespace guild::files
