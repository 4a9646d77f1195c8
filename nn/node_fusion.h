// What one node of a network does beyond its own record when it is loaded with an arena: the record the fusion
// planner makes per node (nn/fusion.h) and the ops' run functions follow (nn/op_args.h). Constant after Load.
#pragma once

#include <cstdint>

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

}  // namespace fxnn
