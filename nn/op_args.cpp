// The op and kernel tables' arguments of a node, as Net::Run has always passed them.
#include "nn/op_args.h"

#include "nn/op_registry.h"

namespace fxnn {

ops::View ViewOf(Net& net, int32_t t) {
  const TensorDef& d = net.tensors[t];
  return {net.Data(t), net.Count(t), d.h, d.w, d.c};
}

ConvArgs ConvArgsOf(Net& net, const Net::Node& node) {
  const NodeDef& d = node.def;
  const TensorDef& in = net.tensors[d.in0];
  const TensorDef& out = net.tensors[d.out];
  ConvArgs c{};
  c.in = net.Data(d.in0);
  const NodeFusion& fusion = node.fusion;
  c.out = net.Data(fusion.store >= 0 ? fusion.store : d.out);
  for (int32_t k = 0; k < fusion.fusedCount; ++k) {
    const FusedStep& f = fusion.fused[k];
    c.stages[k] = {static_cast<Stage::Op>(FindOp(f.op)->stage), f.other >= 0 ? net.Data(f.other) : nullptr,
                   f.otherFirst};
  }
  c.stageCount = fusion.fusedCount;
  c.weights = node.params->weights.data();
  c.bias = node.params->bias.data();
  c.inH = in.h;
  c.inW = in.w;
  // Depthwise: channel multiplier 1, so the input's pixel stride is Cout.
  c.cin = FindOp(d.op)->weights == Weights::kDepthwise ? out.c : in.c;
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

ops::PoolArgs PoolArgsOf(const Net& net, const NodeDef& d) {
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

ops::ResizeArgs ResizeArgsOf(const NodeDef& d) { return {d.args[kAlignCorners], d.args[kHalfPixel], d.args[kNearest]}; }

}  // namespace fxnn
