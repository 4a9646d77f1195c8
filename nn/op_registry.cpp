// The sixteen records, in code order, with each op's run function and its whole-output rule beside it. The run
// functions only gather arguments: the work is in the op table (nn/ops/op_table.h) and the kernel table
// (nn/kernels.h) the network picked for the CPU.
#include "nn/op_registry.h"

#include "nn/kernels.h"
#include "nn/model_facts.h"
#include "nn/net.h"
#include "nn/op_args.h"
#include "nn/ops/op_table.h"

namespace fxnn {
namespace {

// ---- Run ----

void RunConv(Net& net, NetNode& node) { net.Conv(node); }
void RunDwConv(Net& net, NetNode& node) { net.DwConv(node); }
void RunTConv(Net& net, NetNode& node) { net.TConv(node); }

void RunHardSwish(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->hardSwish(net.Data(d.in0), net.Data(d.out), net.Count(d.out));
}

void RunRelu(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->relu(net.Data(d.in0), net.Data(d.out), net.Count(d.out));
}

void RunRelu6(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->relu6(net.Data(d.in0), net.Data(d.out), net.Count(d.out));
}

void RunSigmoid(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  ops::Sigmoid(net.Data(d.in0), net.Data(d.out), net.Count(d.out));
}

void RunAdd(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->add(ViewOf(net, d.in0), ViewOf(net, d.in1), ViewOf(net, d.out), d.args[kAct]);
}

void RunMul(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->mul(ViewOf(net, d.in0), ViewOf(net, d.in1), ViewOf(net, d.out), d.args[kAct]);
}

void RunMean(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  if (!node.fusion.hasInner) {
    net.opTable->mean(ViewOf(net, d.in0), ViewOf(net, d.out));
    return;
  }
  // The mean of an Add's sums, read from the Add's operands in the sum's shape.
  ops::View left = ViewOf(net, d.in0), right = left;
  left.data = net.Data(node.fusion.inner.in0), right.data = net.Data(node.fusion.inner.in1);
  net.opTable->meanOfSum(left, right, ViewOf(net, d.out));
}

void RunAvgPool(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->avgPool(ViewOf(net, d.in0), ViewOf(net, d.out), PoolArgsOf(net, d));
}

void RunMaxPool(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->maxPool(ViewOf(net, d.in0), ViewOf(net, d.out), PoolArgsOf(net, d));
}

void RunResize(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->resize(ViewOf(net, d.in0), ViewOf(net, d.out), ResizeArgsOf(d), 0, net.tensors[d.out].h);
}

void RunPad(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  net.opTable->pad(ViewOf(net, d.in0), ViewOf(net, d.out), d.args[kPadTop], d.args[kPadLeft], d.args[kPadChanBefore]);
}

void RunReshape(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  ops::Reshape(ViewOf(net, d.in0), ViewOf(net, d.out));
}

void RunConcat(Net& net, NetNode& node) {
  const NodeDef& d = node.def;
  ops::Concat(ViewOf(net, d.in0), ViewOf(net, d.in1), ViewOf(net, d.out), d.args[kAxis]);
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
