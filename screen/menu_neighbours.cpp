// Neighbours are computed once per menu when its screen opens: first from the items on the
// same row (left, right) and from the items that overlap horizontally (up, down), then, for
// whatever is still missing, from a distance that scales rows to the screen's aspect.
#include "screen/menu_neighbours.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace guild::screen {
namespace {

int last_col(const ItemRecord& item) {
  return item.col + std::max(1, item.width) - 1;
}

// B overlaps A horizontally: A's first or last column lies within B, or B lies within A.
bool overlaps(const ItemRecord& a, const ItemRecord& b) {
  const int c = a.col, e = last_col(a), cb = b.col, eb = last_col(b);
  return (c >= cb && c <= eb) || (e >= cb && e <= eb) || (cb >= c && eb <= e);
}

// Right and left among the items on the same row: the nearest on that side, or else the
// farthest on the other side (so the row wraps round).
void same_row_neighbours(std::span<ItemRecord> items, int a) {
  ItemRecord& item = items[a];
  int best_right = 0, best_left = 0;
  // A positive difference beats any negative one; within one sign the smaller value wins.
  auto better = [](int d, int best, bool have) {
    if (!have) return true;
    if ((d > 0) != (best > 0)) return d > 0;
    return d < best;
  };
  for (int b = 0; b < static_cast<int>(items.size()); ++b) {
    if (b == a || items[b].row != item.row) continue;
    const int d = items[b].col - item.col;
    if (d == 0) continue;
    if (better(d, best_right, item.right >= 0)) item.right = b, best_right = d;
    if (better(-d, best_left, item.left >= 0)) item.left = b, best_left = -d;
  }
}

// Up and down among the items that overlap horizontally.
void column_neighbours(std::span<ItemRecord> items, int a, bool wrap) {
  ItemRecord& item = items[a];
  const int n = static_cast<int>(items.size());
  // Picks the item with the smallest key among those that `take`; ties go to the smaller
  // column distance, then to the side `prefer_right` names.
  auto pick = [&](auto take, auto key, bool prefer_right) {
    int best = -1, best_key = 0, best_dc = 0;
    for (int b = 0; b < n; ++b) {
      if (b == a || !overlaps(item, items[b]) || !take(items[b])) continue;
      const int k = key(items[b]);
      const int dc = std::abs(items[b].col - item.col);
      bool wins = best < 0 || k < best_key || (k == best_key && dc < best_dc);
      if (!wins && best >= 0 && k == best_key && dc == best_dc) {
        wins = prefer_right ? items[b].col > items[best].col : items[b].col < items[best].col;
      }
      if (wins) best = b, best_key = k, best_dc = dc;
    }
    return best;
  };
  const int r = item.row;
  auto below = [r](const ItemRecord& b) { return b.row > r; };
  auto above = [r](const ItemRecord& b) { return b.row < r; };
  item.down = pick(
      below, [r](const ItemRecord& b) { return b.row - r; }, true);
  if (item.down < 0 && wrap)
    item.down = pick(
        above, [](const ItemRecord& b) { return b.row; }, true);
  item.up = pick(
      above, [r](const ItemRecord& b) { return r - b.row; }, false);
  if (item.up < 0 && wrap)
    item.up = pick(
        below, [](const ItemRecord& b) { return -b.row; }, false);
}

// The distance pass for whatever is still missing. Rows count 80/25 columns each; on an
// 80 x 25 screen the sum never leaves 16 bits.
void distance_neighbours(std::span<ItemRecord> items, int a) {
  ItemRecord& item = items[a];
  if (item.up >= 0 && item.down >= 0 && item.left >= 0 && item.right >= 0) return;
  const bool need_up = item.up < 0, need_down = item.down < 0;
  const bool need_left = item.left < 0, need_right = item.right < 0;
  unsigned up_d = 0, down_d = 0, left_d = 0, right_d = 0, any_d = 0;
  int up = -1, down = -1, left = -1, right = -1, any = -1;
  for (int b = 0; b < static_cast<int>(items.size()); ++b) {
    if (b == a) continue;
    const ItemRecord& other = items[b];
    const int dr = (item.row - other.row) * 80 / 25;
    const int dc = item.col - other.col;
    const auto d = static_cast<std::uint16_t>(dr * dr + dc * dc);
    auto take = [&](bool wanted, bool side, int& best, unsigned& best_d) {
      if (wanted && side && (best < 0 || d < best_d)) best = b, best_d = d;
    };
    take(need_up, other.row < item.row, up, up_d);
    take(need_down, other.row > item.row, down, down_d);
    take(need_left, other.col < item.col, left, left_d);
    take(need_right, other.col > item.col, right, right_d);
    take(true, true, any, any_d);
  }
  if (need_up) item.up = up;
  if (need_down) item.down = down;
  if (need_left) item.left = left >= 0 ? left : any;
  if (need_right) item.right = right >= 0 ? right : any;
}

}  // namespace

void compute_neighbours(std::span<ItemRecord> items, bool wrap) {
  for (ItemRecord& item : items) item.up = item.down = item.left = item.right = -1;
  for (int a = 0; a < static_cast<int>(items.size()); ++a) {
    same_row_neighbours(items, a);
    column_neighbours(items, a, wrap);
    distance_neighbours(items, a);
  }
}

}  // namespace guild::screen
