// Which nodes of a model other nodes do on their way, for networks loaded with an arena (Memory::kArena): element-wise
// nodes applied by the convolution that produces their input before it stores, a producer done inside the one node
// that reads its output, and the order the nodes then run in. Decided once at Load from the node table alone; where
// the tensors live is planned afterwards (nn/arena_plan.h). Pure computation on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/model.h"

namespace fxnn {

// An element-wise node done by the kernel of the node that produces its input.
struct FusedStep {
  int32_t op;          // an op whose record names a stage (nn/op_registry.h): kRelu, kHardSwish or kAdd
  int32_t other;       // a two-operand step (kAdd): the other operand's tensor; -1 for one operand
  int32_t otherFirst;  // a two-operand step: non-zero when the other operand is the node's in0
};

// What one node does beyond its own record. The zeroed record: it runs as written.
struct NodeFusion {
  // A Conv or DwConv may apply up to three later element-wise nodes to each value before storing it into `store`,
  // the last of those nodes' output; those nodes are `absorbed` and Run passes them over.
  FusedStep fused[3] = {};
  int32_t fusedCount = 0;
  int32_t store = -1;  // -1: the node's own out
  bool absorbed = false;
  // The earlier node whose output this node alone reads, done here on the fly instead (a Resize before a pointwise
  // Conv, a row at a time through a one-row buffer; an Add before a Mean). That node is absorbed.
  NodeDef inner = {};
  bool hasInner = false;
};

struct FusionPlan {
  std::vector<int32_t> order;     // the model's node indices in the order they run
  std::vector<NodeFusion> nodes;  // one per node, by the model's index
};

// `own[t]` marks tensors with buffers of their own (the input and the outputs), which are always written as they
// are. A producer whose fused Add reads a tensor made after it runs just before that Add.
FusionPlan PlanFusion(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                      const std::vector<NodeDef>& nodes);

}  // namespace fxnn
