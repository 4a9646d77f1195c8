// Where each tensor of a network loaded with an arena (Memory::kArena) lives: how long each tensor holds a live value
// in the order the nodes run, which element-wise nodes write over the operand they read, and, from those lifetimes
// alone, each tensor's offset in the one arena (nn/buffer_placement.h). Computed once at Load after the fusion plan
// (nn/fusion.h); Run only follows it. Pure computation on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/fusion.h"
#include "nn/model.h"

namespace fxnn {

// Floats [offset, offset + count) of the arena.
struct ArenaRange {
  int64_t offset, count;
};

struct ArenaPlan {
  // Per tensor: its offset in floats into the arena, a multiple of 16 (64 bytes); -1 for a tensor with a buffer of
  // its own, or one nothing reads or writes.
  std::vector<int64_t> offsets;
  int64_t size = 0;  // the arena's size in floats
  // The memory of the tensors whose old contents a run may read (read before written, or written only in part),
  // which must hold zeros before the first run, as a buffer of their own would. A run writes every other float of
  // the arena before it reads it.
  std::vector<ArenaRange> zeroed;
};

// Offsets for every tensor not in `own`, such that two tensors share memory only when no node accesses both while
// both hold live values (an element-wise node may write over the operand it reads last). `nodes` is the model's node
// table; `fusion` says what each node does and the order they run in.
ArenaPlan PlanArena(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                    const std::vector<NodeDef>& nodes, const FusionPlan& fusion);

}  // namespace fxnn
