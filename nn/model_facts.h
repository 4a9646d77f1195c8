// What the loader, the planners and the benchmarks read off a model's records, said once: a tensor's element count,
// the tensors a node reads, and whether a convolution is pointwise.
#pragma once

#include <array>
#include <cstdint>

#include "nn/model.h"
#include "nn/op_registry.h"

namespace fxnn {

// n * h * w * c in 64-bit arithmetic (negative for a malformed shape).
inline int64_t ElementCount(const TensorDef& t) { return static_cast<int64_t>(t.n) * t.h * t.w * t.c; }

// An op with a record (nn/op_registry.h); a node with any other code does nothing and its output keeps its contents.
inline bool IsKnownOp(int32_t op) { return FindOp(op) != nullptr; }

// The tensors a node reads, -1 in a place it does not use.
inline std::array<int32_t, 2> TensorsRead(const NodeDef& d) {
  const OpInfo* info = FindOp(d.op);
  if (info == nullptr) return {-1, -1};
  return {d.in0, info->arity >= 2 ? d.in1 : -1};
}

// A Conv whose output pixel p reads input pixel p alone (one tap, stride 1, the same height and width in and out):
// the kernels' pointwise path.
inline bool IsPointwiseConv(const NodeDef& d, const TensorDef& in, const TensorDef& out) {
  return d.op == kConv && d.args[kKernelH] == 1 && d.args[kKernelW] == 1 && d.args[kStrideH] == 1 &&
         d.args[kStrideW] == 1 && in.h == out.h && in.w == out.w;
}

}  // namespace fxnn
