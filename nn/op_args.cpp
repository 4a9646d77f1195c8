// The op tables' arguments of a node, as Net::Run has always passed them.
#include "nn/op_args.h"

namespace fxnn {

// A view has no batch size, so the count is passed beside h, w and c; the element-wise ops go by
// it alone.
ops::View ViewOf(const OpContext& c, int32_t t) {
  const TensorDef& d = c.tensors.shapes[t];
  return {c.tensors.Data(t), c.tensors.Count(t), d.h, d.w, d.c};
}

// The braces fill ops::PoolArgs by position: strides, kernel, leading padding, activation, with
// height before width in each pair.
ops::PoolArgs PoolArgsOf(const OpContext& c) {
  const NodeDef& d = c.def;
  const TensorDef& in = c.tensors.shapes[d.in0];
  const TensorDef& out = c.tensors.shapes[d.out];
  const int32_t* a = d.args;
  return {a[kStrideH],
          a[kStrideW],
          a[kKernelH],
          a[kKernelW],
          ops::PadBefore(a[kPadding], in.h, out.h, a[kStrideH], a[kKernelH]),
          ops::PadBefore(a[kPadding], in.w, out.w, a[kStrideW], a[kKernelW]),
          a[kAct]};
}

// Takes a record rather than a context because RunConv also calls it for an absorbed Resize, whose
// record is fusion.inner and not the context's def.
ops::ResizeArgs ResizeArgsOf(const NodeDef& d) { return {d.args[kAlignCorners], d.args[kHalfPixel], d.args[kNearest]}; }

}  // namespace fxnn
