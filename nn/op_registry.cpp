// The sixteen records, in code order, with each op's run function and its whole-output rule beside it. The run
// functions only gather arguments from the node's context (nn/op_args.h): the work is in the op table
// (nn/ops/op_table.h) and the kernel table (nn/kernels.h) the network picked for the CPU.
#include "nn/op_registry.h"

#include "nn/kernels.h"
#include "nn/model_facts.h"
#include "nn/op_args.h"
#include "nn/ops/op_table.h"

namespace fxnn {
namespace {

// ---- Run: the weighted ops ----

// A weighted node with its fused steps, storing where its fusion says. Beside the records rather than in
// nn/op_args.h because it reads them: the node's weight layout and its fused steps' stages.
ConvArgs ConvArgsOf(const OpContext& c) {
  const NodeDef& d = c.def;
  const TensorDef& in = c.tensors.shapes[d.in0];
  const TensorDef& out = c.tensors.shapes[d.out];
  ConvArgs a{};
  a.in = c.tensors.Data(d.in0);
  const NodeFusion& fusion = c.fusion;
  a.out = c.tensors.Data(fusion.store >= 0 ? fusion.store : d.out);
  for (int32_t k = 0; k < fusion.fusedCount; ++k) {
    const FusedStep& f = fusion.fused[k];
    a.stages[k] = {static_cast<Stage::Op>(FindOp(f.op)->stage), f.other >= 0 ? c.tensors.Data(f.other) : nullptr,
                   f.otherFirst};
  }
  a.stageCount = fusion.fusedCount;
  a.weights = c.weights;
  a.bias = c.bias;
  a.inH = in.h;
  a.inW = in.w;
  // Depthwise: channel multiplier 1, so the input's pixel stride is Cout.
  a.cin = FindOp(d.op)->weights == Weights::kDepthwise ? out.c : in.c;
  a.outH = out.h;
  a.outW = out.w;
  a.cout = out.c;
  a.strideH = d.args[kStrideH];
  a.strideW = d.args[kStrideW];
  a.kernelH = d.args[kKernelH];
  a.kernelW = d.args[kKernelW];
  if (d.op == kTConv) {  // the kernel derives its padding from the shapes; no fused activation
    a.padTop = a.padLeft = 0;
    a.act = 0;
  } else {
    a.padTop = ops::PadBefore(d.args[kPadding], in.h, out.h, a.strideH, a.kernelH);
    a.padLeft = ops::PadBefore(d.args[kPadding], in.w, out.w, a.strideW, a.kernelW);
    a.act = d.args[kAct];
  }
  return a;
}

void RunConv(const OpContext& c) {
  const ConvArgs a = ConvArgsOf(c);
  if (!c.fusion.hasInner) {
    const bool pointwise = IsPointwiseConv(c.def, c.tensors.shapes[c.def.in0], c.tensors.shapes[c.def.out]);
    (pointwise ? c.kernels.conv1x1 : c.kernels.conv)(a);
    return;
  }
  // A pointwise Conv of a Resize: each row of the resized tensor is made in the one-row buffer of the Resize's
  // output tensor, then convolved into its row of the output (the fused steps' operands offset alike).
  const NodeDef& r = c.fusion.inner;
  const ops::View from = ViewOf(c, r.in0);
  const ops::View row = {c.tensors.Data(r.out), static_cast<size_t>(a.inW) * a.cin, a.inH, a.inW, a.cin};
  const int64_t rowOut = static_cast<int64_t>(a.outW) * a.cout;
  ConvArgs line = a;
  line.inH = line.outH = 1;
  for (int32_t y = 0; y < a.inH; ++y) {
    c.opTable.resize(from, row, ResizeArgsOf(r), y, y + 1);
    line.out = a.out + y * rowOut;
    for (int32_t k = 0; k < a.stageCount; ++k) {
      if (a.stages[k].other != nullptr) line.stages[k].other = a.stages[k].other + y * rowOut;
    }
    c.kernels.conv1x1(line);
  }
}

void RunDwConv(const OpContext& c) { c.kernels.dwconv(ConvArgsOf(c)); }
void RunTConv(const OpContext& c) { c.kernels.tconv(ConvArgsOf(c)); }

// ---- Run: the ops of the op table ----

void RunHardSwish(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.hardSwish(c.tensors.Data(d.in0), c.tensors.Data(d.out), c.tensors.Count(d.out));
}

void RunRelu(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.relu(c.tensors.Data(d.in0), c.tensors.Data(d.out), c.tensors.Count(d.out));
}

void RunRelu6(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.relu6(c.tensors.Data(d.in0), c.tensors.Data(d.out), c.tensors.Count(d.out));
}

void RunSigmoid(const OpContext& c) {
  const NodeDef& d = c.def;
  ops::Sigmoid(c.tensors.Data(d.in0), c.tensors.Data(d.out), c.tensors.Count(d.out));
}

void RunAdd(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.add(ViewOf(c, d.in0), ViewOf(c, d.in1), ViewOf(c, d.out), d.args[kAct]);
}

void RunMul(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.mul(ViewOf(c, d.in0), ViewOf(c, d.in1), ViewOf(c, d.out), d.args[kAct]);
}

void RunMean(const OpContext& c) {
  const NodeDef& d = c.def;
  if (!c.fusion.hasInner) {
    c.opTable.mean(ViewOf(c, d.in0), ViewOf(c, d.out));
    return;
  }
  // The mean of an Add's sums, read from the Add's operands in the sum's shape.
  ops::View left = ViewOf(c, d.in0), right = left;
  left.data = c.tensors.Data(c.fusion.inner.in0), right.data = c.tensors.Data(c.fusion.inner.in1);
  c.opTable.meanOfSum(left, right, ViewOf(c, d.out));
}

void RunAvgPool(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.avgPool(ViewOf(c, d.in0), ViewOf(c, d.out), PoolArgsOf(c));
}

void RunMaxPool(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.maxPool(ViewOf(c, d.in0), ViewOf(c, d.out), PoolArgsOf(c));
}

void RunResize(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.resize(ViewOf(c, d.in0), ViewOf(c, d.out), ResizeArgsOf(d), 0, c.tensors.shapes[d.out].h);
}

void RunPad(const OpContext& c) {
  const NodeDef& d = c.def;
  c.opTable.pad(ViewOf(c, d.in0), ViewOf(c, d.out), d.args[kPadTop], d.args[kPadLeft], d.args[kPadChanBefore]);
}

void RunReshape(const OpContext& c) {
  const NodeDef& d = c.def;
  ops::Reshape(ViewOf(c, d.in0), ViewOf(c, d.out));
}

void RunConcat(const OpContext& c) {
  const NodeDef& d = c.def;
  ops::Concat(ViewOf(c, d.in0), ViewOf(c, d.in1), ViewOf(c, d.out), d.args[kAxis]);
}

// ---- Whole output ----

bool Always(const std::vector<TensorDef>&, const NodeDef&) { return true; }

// The weighted kernels write h * w * c elements.
bool OneBatch(const std::vector<TensorDef>& ts, const NodeDef& d) { return ts[d.out].n == 1; }

// Per-pixel windows and resizes write h * w * c elements of the input's channel count.
bool OneBatchSameChannels(const std::vector<TensorDef>& ts, const NodeDef& d) {
  return ts[d.out].n == 1 && ts[d.out].c == ts[d.in0].c;
}

bool MeanWholly(const std::vector<TensorDef>& ts, const NodeDef& d) { return ElementCount(ts[d.out]) == ts[d.in0].c; }

bool ReshapeWholly(const std::vector<TensorDef>& ts, const NodeDef& d) {
  return ElementCount(ts[d.in0]) >= ElementCount(ts[d.out]);
}

bool ConcatWholly(const std::vector<TensorDef>& ts, const NodeDef& d) {
  const TensorDef &a = ts[d.in0], &b = ts[d.in1];
  const int64_t n = ElementCount(ts[d.out]);
  if (d.args[kAxis] != 3) return ElementCount(a) + ElementCount(b) == n;
  if (a.c <= 0 || ElementCount(a) < a.c) return false;
  return ElementCount(a) / a.c * (a.c + b.c) == n;
}

// ---- The table ----

// Fields left out keep their defaults: no weights, never in place, no fusion.
const OpInfo kOps[] = {
    {},  // code 0 is no op
    {.op = kConv,
     .name = "Conv",
     .arity = 1,
     .weights = Weights::kConv,
     .writesWhole = OneBatch,
     .takesSteps = true,
     .takesInner = Inner::kRowByRow,
     .run = RunConv},
    {.op = kDwConv,
     .name = "DwConv",
     .arity = 1,
     .weights = Weights::kDepthwise,
     .writesWhole = OneBatch,
     .takesSteps = true,
     .run = RunDwConv},
    {.op = kHardSwish,
     .name = "HardSwish",
     .arity = 1,
     .inPlace = InPlace::kIn0,
     .writesWhole = Always,
     .stage = Stage::kHardSwish,
     .run = RunHardSwish},
    {.op = kRelu,
     .name = "Relu",
     .arity = 1,
     .inPlace = InPlace::kIn0,
     .writesWhole = Always,
     .stage = Stage::kRelu,
     .run = RunRelu},
    {.op = kRelu6, .name = "Relu6", .arity = 1, .inPlace = InPlace::kIn0, .writesWhole = Always, .run = RunRelu6},
    {.op = kSigmoid, .name = "Sigmoid", .arity = 1, .inPlace = InPlace::kIn0, .writesWhole = Always, .run = RunSigmoid},
    {.op = kAdd,
     .name = "Add",
     .arity = 2,
     .inPlace = InPlace::kEither,
     .writesWhole = Always,
     .stage = Stage::kAdd,
     .inner = Inner::kOperands,
     .run = RunAdd},
    {.op = kMul, .name = "Mul", .arity = 2, .inPlace = InPlace::kEither, .writesWhole = Always, .run = RunMul},
    {.op = kMean,
     .name = "Mean",
     .arity = 1,
     .writesWhole = MeanWholly,
     .takesInner = Inner::kOperands,
     .run = RunMean},
    {.op = kAvgPool, .name = "AvgPool", .arity = 1, .writesWhole = OneBatchSameChannels, .run = RunAvgPool},
    {.op = kMaxPool, .name = "MaxPool", .arity = 1, .writesWhole = OneBatchSameChannels, .run = RunMaxPool},
    {.op = kResize,
     .name = "Resize",
     .arity = 1,
     .writesWhole = OneBatchSameChannels,
     .inner = Inner::kRowByRow,
     .run = RunResize},
    {.op = kPad, .name = "Pad", .arity = 1, .writesWhole = Always, .run = RunPad},
    {.op = kReshape,
     .name = "Reshape",
     .arity = 1,
     .inPlace = InPlace::kIn0Prefix,
     .writesWhole = ReshapeWholly,
     .run = RunReshape},
    {.op = kConcat, .name = "Concat", .arity = 2, .writesWhole = ConcatWholly, .run = RunConcat},
    {.op = kTConv,
     .name = "TConv",
     .arity = 1,
     .weights = Weights::kAsStored,
     .writesWhole = OneBatch,
     .run = RunTConv},
};

}  // namespace

const OpInfo* FindOp(int32_t op) {
  return op >= kConv && op < static_cast<int32_t>(sizeof kOps / sizeof kOps[0]) ? &kOps[op] : nullptr;
}

}  // namespace fxnn
