// The arguments the op tables and the kernel tables take (nn/ops/op_table.h, nn/kernels.h), read off one node of a
// network: its tensors' buffers and shapes, its fused steps and its record's args. Shared by the engine's Run and
// the ops' run functions (nn/op_registry.h); called on the thread that runs the network.
#pragma once

#include <cstdint>

#include "nn/kernels.h"
#include "nn/model.h"
#include "nn/net.h"
#include "nn/ops/ops.h"

namespace fxnn {

// Tensor t's buffer and shape.
ops::View ViewOf(Net& net, int32_t t);
// A weighted node with its fused steps, storing where its fusion says.
ConvArgs ConvArgsOf(Net& net, const Net::Node& node);
ops::PoolArgs PoolArgsOf(const Net& net, const NodeDef& d);
ops::ResizeArgs ResizeArgsOf(const NodeDef& d);

}  // namespace fxnn
