// What the loader, the planners and the benchmarks read off a model's records, said once: a tensor's element count,
// the tensors a node reads, and whether a convolution is pointwise.
#pragma once

#include <array>
#include <cstdint>

#include "nn/model.h"

namespace fxnn {

// n * h * w * c in 64-bit arithmetic (negative for a malformed shape).
inline int64_t ElementCount(const TensorDef& t) { return static_cast<int64_t>(t.n) * t.h * t.w * t.c; }

// Ops 1 to 16; a node with any other code does nothing and its output keeps its contents.
inline bool IsKnownOp(int32_t op) { return op >= kConv && op <= kTConv; }

// The tensors a node reads, -1 in a place it does not use.
inline std::array<int32_t, 2> TensorsRead(const NodeDef& d) {
  return {IsKnownOp(d.op) ? d.in0 : -1, (d.op == kAdd || d.op == kMul || d.op == kConcat) ? d.in1 : -1};
}

// A Conv whose output pixel p reads input pixel p alone (one tap, stride 1, the same height and width in and out):
// the kernels' pointwise path.
inline bool IsPointwiseConv(const NodeDef& d, const TensorDef& in, const TensorDef& out) {
  return d.op == kConv && d.args[kKernelH] == 1 && d.args[kKernelW] == 1 && d.args[kStrideH] == 1 &&
         d.args[kStrideW] == 1 && in.h == out.h && in.w == out.w;
}

}  // namespace fxnn
