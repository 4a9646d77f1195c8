// Internal to the network (net.cpp, net_bands.cpp): views of a node's tensors and the argument records of its op,
// for the whole output or, after narrowing, for a band of output rows.
#pragma once

#include "nn/kernels.h"
#include "nn/net.h"
#include "nn/ops/ops.h"

namespace fxnn {

inline ops::View ViewOf(Net& net, int32_t t) {
  const TensorDef& d = net.tensors[t];
  std::vector<float>& b = net.bufs[t];
  return {b.data(), b.size(), d.h, d.w, d.c};
}

// Rows [rowBegin, rowEnd) of a batch-1 tensor as a tensor of its own.
inline ops::View RowsOf(const ops::View& v, int32_t rowBegin, int32_t rowEnd) {
  const size_t row = static_cast<size_t>(v.w) * v.c;
  return {v.data + row * rowBegin, row * (rowEnd - rowBegin), rowEnd - rowBegin, v.w, v.c};
}

inline ConvArgs ConvArgsOf(Net& net, const Net::Node& node) {
  const NodeDef& d = node.def;
  const TensorDef& in = net.tensors[d.in0];
  const TensorDef& out = net.tensors[d.out];
  ConvArgs c;
  c.in = net.bufs[d.in0].data();
  c.out = net.bufs[d.out].data();
  c.weights = node.weights.data();
  c.bias = node.bias.data();
  c.inH = in.h;
  c.inW = in.w;
  c.cin = d.op == kDwConv ? out.c : in.c;  // channel multiplier 1: the input's pixel stride is Cout
  c.outH = out.h;
  c.outW = out.w;
  c.cout = out.c;
  c.strideH = d.args[kStrideH];
  c.strideW = d.args[kStrideW];
  c.kernelH = d.args[kKernelH];
  c.kernelW = d.args[kKernelW];
  if (d.op == kTConv) {  // the kernel derives its padding from the shapes; no fused activation
    c.padTop = c.padLeft = 0;
    c.act = 0;
  } else {
    c.padTop = ops::PadBefore(d.args[kPadding], in.h, out.h, c.strideH, c.kernelH);
    c.padLeft = ops::PadBefore(d.args[kPadding], in.w, out.w, c.strideW, c.kernelW);
    c.act = d.args[kAct];
  }
  return c;
}

// The pointwise path reads input pixel p for output pixel p, so it needs equal sizes as well.
inline bool IsPointwise(const ConvArgs& c) {
  return c.kernelH == 1 && c.kernelW == 1 && c.strideH == 1 && c.strideW == 1 && c.inH == c.outH && c.inW == c.outW;
}

inline ops::PoolArgs PoolArgsOf(const Net& net, const NodeDef& d) {
  const TensorDef& in = net.tensors[d.in0];
  const TensorDef& out = net.tensors[d.out];
  const int32_t* a = d.args;
  return {a[kStrideH],
          a[kStrideW],
          a[kKernelH],
          a[kKernelW],
          ops::PadBefore(a[kPadding], in.h, out.h, a[kStrideH], a[kKernelH]),
          ops::PadBefore(a[kPadding], in.w, out.w, a[kStrideW], a[kKernelW]),
          a[kAct]};
}

inline ops::ResizeArgs ResizeArgsOf(const NodeDef& d) {
  return {d.args[kAlignCorners], d.args[kHalfPixel], d.args[kNearest]};
}

}  // namespace fxnn
