// The shared-memory layout of a loaded network (Memory::kShared): which element-wise nodes the producing kernel
// does on its way to the store, which run in place, and where each tensor lives in the one arena. Computed once at
// Load from the node order; Run only follows it.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/net.h"

namespace fxnn {

// Decides which nodes other nodes do on their way (Net::Node's fused steps, store, inner node; the nodes done so
// are marked absorbed) and puts the nodes in the order they will run: a producer whose fused Add reads a tensor
// made after it runs just before that Add. `own[t]` marks tensors with buffers of their own (the input and the
// outputs), which are always written as they are.
void FuseNodes(const std::vector<TensorDef>& tensors, const std::vector<bool>& own, std::vector<Net::Node>& nodes);

// Offsets (in floats, multiples of 16) into one arena for every tensor not in `own`, such that two tensors share
// memory only when no node accesses both while both hold live values (an element-wise node may write over the
// operand it reads last); -1 for tensors nothing touches. Returns the arena's size in floats.
int64_t PlanArena(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                  const std::vector<Net::Node>& nodes, std::vector<int64_t>& offsets);

}  // namespace fxnn
