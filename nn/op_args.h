// One node of a loaded network as its op's run function sees it (nn/op_registry.h), without Net: the node, where the
// network's tensors are and the tables that do the work; and the op tables' arguments read off it
// (nn/ops/op_table.h). Net::RunNode makes a context on the stack for each node it runs; it points into the network
// and is good until the network is loaded again. Used on the thread that runs the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/model.h"
#include "nn/node_fusion.h"
#include "nn/ops/ops.h"

namespace fxnn {

struct Kernels;
struct OpTable;

// A network's tensors: their shapes and element counts, and where each one's values are (Net::bufs, Net::arena and
// Net::offsets).
struct TensorPlaces {
  const TensorDef* shapes;
  const size_t* counts;
  const int64_t* offsets;  // floats into the arena, or -1: the tensor's own buffer in bufs
  std::vector<float>* bufs;
  float* arena;

  float* Data(int32_t t) const { return offsets[t] < 0 ? bufs[t].data() : arena + offsets[t]; }
  size_t Count(int32_t t) const { return counts[t]; }
};

// Everything of the network a run function reads or writes.
struct OpContext {
  const NodeDef& def;
  const NodeFusion& fusion;
  // The node's decoded weights and bias in its record's layout (nn/op_registry.h, Weights); null for an op without.
  const float* weights;
  const float* bias;
  TensorPlaces tensors;
  const Kernels& kernels;
  const OpTable& opTable;
};

// Tensor t's buffer and shape.
ops::View ViewOf(const OpContext& c, int32_t t);
ops::PoolArgs PoolArgsOf(const OpContext& c);
ops::ResizeArgs ResizeArgsOf(const NodeDef& d);

}  // namespace fxnn
