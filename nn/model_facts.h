// What the loader, the planners, the ops' records and the benchmarks read off a model's tables, said once: a
// tensor's element count and whether a convolution is pointwise. The facts that come from the ops' records (the
// tensors a node reads) are with the records (nn/op_registry.h).
#pragma once

#include <cstdint>

#include "nn/model.h"

namespace fxnn {

// n * h * w * c in 64-bit arithmetic (negative for a malformed shape).
inline int64_t ElementCount(const TensorDef& t) { return static_cast<int64_t>(t.n) * t.h * t.w * t.c; }

// A Conv whose output pixel p reads input pixel p alone (one tap, stride 1, the same height and width in and out):
// the kernels' pointwise path.
inline bool IsPointwiseConv(const NodeDef& d, const TensorDef& in, const TensorDef& out) {
  return d.op == kConv && d.args[kKernelH] == 1 && d.args[kKernelW] == 1 && d.args[kStrideH] == 1 &&
         d.args[kStrideW] == 1 && in.h == out.h && in.w == out.w;
}

}  // namespace fxnn
