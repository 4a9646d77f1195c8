/*
 * Greedy first fit: each buffer, largest first, goes into the lowest gap left by the placed
 * buffers it overlaps in time, or past them all, which may grow the arena.
 */
#include "nn/buffer_placement.h"

#include <algorithm>
#include <numeric>

namespace fxnn {

ArenaLayout PlaceInArena(const std::vector<ArenaBuffer>& buffers, int64_t alignment) {
  const size_t count = buffers.size();
  std::vector<int64_t> sizes(count);
  // Offsets are sums of these rounded sizes, so they stay aligned too; with alignment 16, 20
  // becomes 32 and 0 stays 0.
  for (size_t i = 0; i < count; ++i) sizes[i] = (buffers[i].size + alignment - 1) / alignment * alignment;
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });

  ArenaLayout layout;
  layout.offsets.assign(count, -1);
  std::vector<size_t> placed, clash;
  for (size_t i : order) {
    const ArenaBuffer& b = buffers[i];
    clash.clear();
    for (size_t h : placed) {
      if (buffers[h].firstUse <= b.lastUse && b.firstUse <= buffers[h].lastUse) clash.push_back(h);
    }
    std::sort(clash.begin(), clash.end(), [&](size_t x, size_t y) { return layout.offsets[x] < layout.offsets[y]; });
    // The first gap between the clashing buffers, in offset order, that holds this one.
    int64_t at = 0;
    for (size_t h : clash) {
      if (at + sizes[i] <= layout.offsets[h]) break;
      // Clashing buffers may share memory with each other: after one at 0 to 64, one at 0 to 32
      // must not pull the position back.
      at = std::max(at, layout.offsets[h] + sizes[h]);
    }
    layout.offsets[i] = at;
    layout.size = std::max(layout.size, at + sizes[i]);
    placed.push_back(i);
  }
  return layout;
}

}  // namespace fxnn
