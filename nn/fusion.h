// Which nodes of a model other nodes do on their way, for networks loaded with an arena (Memory::kArena): element-wise
// nodes applied by the convolution that produces their input before it stores, a producer done inside the one node
// that reads its output, and the order the nodes then run in. Decided once at Load from the node table alone; where
// the tensors live is planned afterwards (nn/arena_plan.h). Pure computation on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/model.h"
#include "nn/node_fusion.h"

namespace fxnn {

struct FusionPlan {
  std::vector<int32_t> order;     // the model's node indices in the order they run
  std::vector<NodeFusion> nodes;  // one per node, by the model's index
};

// `own[t]` marks tensors with buffers of their own (the input and the outputs), which are always written as they
// are. A producer whose fused Add reads a tensor made after it runs just before that Add.
FusionPlan PlanFusion(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                      const std::vector<NodeDef>& nodes);

}  // namespace fxnn
