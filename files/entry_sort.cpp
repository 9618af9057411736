/*
 * Sorts places instead of entries. sort_entries numbers them 0 upward and sort_range loads eight
 * value bytes into each item's word, sorts by it, and calls itself on each run of equal words for
 * the next eight. Items enter every range in ascending place order, and both sorting branches keep
 * that order among equal words, so ties need no final pass. The scratch vector is indexed like the
 * order vector, so a nested range uses only its own stretch.
 */
#include "files/entry_sort.h"

#include <algorithm>
#include <array>

namespace guild::files {

namespace {

class EntrySort {
 public:
  EntrySort(const std::uint8_t* entries, std::size_t es, std::size_t kl,
            std::vector<SortItem>& order, std::vector<SortItem>& scratch)
      : entries_(entries), es_(es), kl_(kl), order_(order), scratch_(scratch) {}

  // Sorts order_[begin, end), whose items are in place order, by the value from byte
  // `offset` on.
  void sort_range(std::size_t begin, std::size_t end, std::size_t offset) {
    for (std::size_t i = begin; i < end; ++i) {
      // Past the first eight bytes a group's entries may lie far apart, so the one 16 items ahead
      // is fetched early.
      if (offset > 0 && i + 16 < end) {
        __builtin_prefetch(entries_ + std::size_t{order_[i + 16].index} * es_ + 4 + offset);
      }
      order_[i].word = word_at(order_[i].index, offset);
    }
    // std::sort is not stable, hence the comparison by index; the radix branch relies on stability
    // instead.
    if (end - begin < 256) {
      std::sort(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                order_.begin() + static_cast<std::ptrdiff_t>(end),
                [](const SortItem& a, const SortItem& b) {
                  return a.word != b.word ? a.word < b.word : a.index < b.index;
                });
    } else {
      radix_sort(begin, end);
    }
    // With a 20-byte key the offsets run 0, 8, 16 and stop there, since 16 + 8 >= 20.
    if (offset + 8 >= kl_) return;
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i + 1;
      while (j < end && order_[j].word == order_[i].word) ++j;
      // The run's end j is found before the nested call overwrites the words in it.
      if (j - i > 1) sort_range(i, j, offset + 8);
      i = j;
    }
  }

 private:
  // The 8 value bytes at `offset` of an entry as a big-endian number, zero past the end.
  std::uint64_t word_at(std::uint32_t index, std::size_t offset) const {
    const std::uint8_t* v = entries_ + std::size_t{index} * es_ + 4 + offset;
    // Needs offset < kl_, or the subtraction wraps. For a 10-byte key at offset 8, n is 2 and
    // bytes 41 42 give 4142000000000000 hex.
    const std::size_t n = std::min<std::size_t>(8, kl_ - offset);
    std::uint64_t w = 0;
    for (std::size_t b = 0; b < 8; ++b) w = (w << 8) | (b < n ? v[b] : 0u);
    return w;
  }

  // Stable least-significant-byte-first radix sort of order_[begin, end) by the word;
  // passes over a byte that every item shares are skipped.
  void radix_sort(std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    // One pass counts all eight bytes, because reordering items does not change the counts.
    std::vector<std::array<std::uint32_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t w = order_[i].word;
      for (int b = 0; b < 8; ++b) ++counts[static_cast<std::size_t>(b)][(w >> (8 * b)) & 0xFF];
    }
    SortItem* from = order_.data() + begin;
    SortItem* to = scratch_.data() + begin;
    for (int b = 0; b < 8; ++b) {
      auto& c = counts[static_cast<std::size_t>(b)];
      if (std::any_of(c.begin(), c.end(), [n](std::uint32_t k) { return k == n; })) continue;
      std::uint32_t sum = 0;
      // Turns counts into starting positions: 2, 0, 3 becomes 0, 2, 2.
      for (auto& k : c) {
        const std::uint32_t here = k;
        k = sum;
        sum += here;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const SortItem& it = from[i];
        to[c[(it.word >> (8 * b)) & 0xFF]++] = it;
      }
      std::swap(from, to);
    }
    // After an odd number of passes the result lies in scratch and must be copied back.
    if (from != order_.data() + begin) std::copy(from, from + n, order_.data() + begin);
  }

  const std::uint8_t* entries_;
  std::size_t es_;
  std::size_t kl_;
  std::vector<SortItem>& order_;
  std::vector<SortItem>& scratch_;
};

}  // namespace

void sort_entries(const std::uint8_t* entries, std::size_t count, std::size_t entry_size,
                  std::size_t key_length, std::vector<SortItem>& order,
                  std::vector<SortItem>& scratch) {
  order.resize(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = SortItem{0, static_cast<std::uint32_t>(i)};
  scratch.resize(count);
  if (count > 1 && key_length > 0) {
    EntrySort(entries, entry_size, key_length, order, scratch).sort_range(0, count, 0);
  }
}

}  // namespace guild::files
