// Places buffers in one arena by their lifetimes alone: each buffer has a size and the first and last step that use
// it; two buffers share memory only when no step uses both. Knows nothing of tensors or operators: what shares a
// buffer, what lives how long and what runs in place is decided by the caller (nn/arena_plan.h for the engine).
// Pure computation on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

namespace fxnn {

// One buffer to place. Steps count from 0; both uses are inclusive, so a buffer last used at the step that first uses
// another is live beside it there.
struct ArenaBuffer {
  int64_t size;  // in elements, at least 0
  int32_t firstUse;
  int32_t lastUse;  // at least firstUse
};

struct ArenaLayout {
  std::vector<int64_t> offsets;  // one per buffer, in elements from the arena's start, each a multiple of alignment
  int64_t size = 0;              // the arena's size in elements: the end of the furthest buffer
};

// Every buffer's size rounded up to `alignment` elements (at least 1); the largest first (in given order among
// equals), each at the lowest offset clear of every buffer already placed whose lifetime meets its own.
ArenaLayout PlaceInArena(const std::vector<ArenaBuffer>& buffers, int64_t alignment);

}  // namespace fxnn
