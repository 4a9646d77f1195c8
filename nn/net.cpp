// Load turns a model descriptor into runnable form (buffers, node copies, decoded weights); Run dispatches each
// node to its op. All allocation happens in Load.
#include "nn/net.h"

#include <numeric>
#include <stdexcept>

#include "nn/arena_plan.h"
#include "nn/fusion.h"
#include "nn/half.h"
#include "nn/kernels.h"
#include "nn/model_facts.h"
#include "nn/ops/op_table.h"
#include "nn/ops/ops.h"

namespace fxnn {
namespace {

// Decodes a weighted node's weights and bias from the binary16 blob. Conv weights are transposed from
// [Cout][kH][kW][Cin] to [kH][kW][Cin][Cout] so that the Cout weights one input value multiplies lie side by side.
void DecodeWeights(const ModelDef& model, Net::Node& node, int32_t cin, int32_t cout) {
  const NodeDef& d = node.def;
  const int64_t taps = static_cast<int64_t>(d.args[kKernelH]) * d.args[kKernelW];
  const int64_t count = taps * cin * cout;
  if (count < 0 || cout < 0) throw std::length_error("fxnn: negative weight count");
  const uint16_t* src = model.weights + d.args[kWeightOffset];
  node.weights.resize(static_cast<size_t>(count));
  if (d.op == kConv) {
    const int64_t perOut = taps * cin;  // [kH][kW][Cin] block of one output channel
    for (int64_t co = 0; co < cout; ++co) {
      for (int64_t j = 0; j < perOut; ++j) node.weights[j * cout + co] = HalfToFloat(src[co * perOut + j]);
    }
  } else {
    HalfToFloat(src, node.weights.data(), static_cast<size_t>(count));
  }
  node.bias.assign(static_cast<size_t>(cout), 0.0f);
  if (d.args[kBiasOffset] >= 0) HalfToFloat(model.weights + d.args[kBiasOffset], node.bias.data(), node.bias.size());
}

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
    c.stages[k] = {f.op == kAdd ? Stage::kAdd : (f.op == kRelu ? Stage::kRelu : Stage::kHardSwish),
                   f.op == kAdd ? net.Data(f.other) : nullptr, f.otherFirst};
  }
  c.stageCount = fusion.fusedCount;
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

}  // namespace

bool Net::Load(const ModelDef& model, Memory mode) {
  memory = mode;
  tensors.assign(model.tensors, model.tensors + model.tensorCount);
  input = model.input;
  out0 = model.outputs[0];
  out1 = model.outputCount >= 2 ? model.outputs[1] : model.outputs[0];
  counts.resize(tensors.size());
  for (size_t i = 0; i < tensors.size(); ++i) {
    const int64_t count = ElementCount(tensors[i]);
    if (count < 0) throw std::length_error("fxnn: negative tensor size");
    counts[i] = static_cast<size_t>(count);
  }
  // The input and the outputs always have buffers of their own, so callers reach them the same way in both layouts.
  std::vector<bool> own(tensors.size(), mode == Memory::kSeparate);
  own[input] = own[out0] = own[out1] = true;
  std::vector<float, CacheLineAllocator<float>>().swap(arena);
  offsets.assign(tensors.size(), -1);
  bufs.resize(tensors.size());
  for (size_t i = 0; i < tensors.size(); ++i) {
    if (own[i]) {
      bufs[i].assign(counts[i], 0.0f);
    } else {
      std::vector<float>().swap(bufs[i]);
    }
  }
  const std::vector<NodeDef> defs(model.nodes, model.nodes + model.nodeCount);
  FusionPlan fusion;
  if (mode == Memory::kArena) {
    fusion = PlanFusion(tensors, own, defs);
  } else {  // every node runs as written, in the model's order
    fusion.order.resize(defs.size());
    std::iota(fusion.order.begin(), fusion.order.end(), 0);
    fusion.nodes.assign(defs.size(), NodeFusion{});
  }
  nodes.clear();
  nodes.reserve(defs.size());
  for (int32_t i : fusion.order) {
    Node node;
    node.def = defs[i];
    node.fusion = fusion.nodes[i];
    const int32_t op = node.def.op;
    if (op == kConv || op == kDwConv || op == kTConv) {
      const int32_t cin = op == kDwConv ? 1 : tensors[node.def.in0].c;
      DecodeWeights(model, node, cin, tensors[node.def.out].c);
    }
    nodes.push_back(std::move(node));
  }
  if (mode == Memory::kArena) {
    ArenaPlan plan = PlanArena(tensors, own, defs, fusion);
    offsets = std::move(plan.offsets);
    arena.assign(static_cast<size_t>(plan.size), 0.0f);
  }
  kernels = KernelsFor(BestIsa());
  opTable = OpsFor(BestIsa());
  return true;
}

size_t Net::ActivationBytes() const {
  size_t bytes = arena.size() * sizeof(float);
  for (const std::vector<float>& b : bufs) bytes += b.size() * sizeof(float);
  return bytes;
}

size_t Net::WeightBytes() const {
  size_t bytes = 0;
  for (const Node& n : nodes) bytes += (n.weights.size() + n.bias.size()) * sizeof(float);
  return bytes;
}

void Net::Run() {
  for (Node& node : nodes) RunNode(node);
}

void Net::RunNode(Node& node) {
  const NodeDef& d = node.def;
  const int32_t* a = d.args;
  if (node.fusion.absorbed) return;  // another node's kernel did this one's work
  switch (d.op) {
    case kConv:
      Conv(node);
      break;
    case kDwConv:
      DwConv(node);
      break;
    case kHardSwish:
      opTable->hardSwish(Data(d.in0), Data(d.out), Count(d.out));
      break;
    case kRelu:
      opTable->relu(Data(d.in0), Data(d.out), Count(d.out));
      break;
    case kRelu6:
      opTable->relu6(Data(d.in0), Data(d.out), Count(d.out));
      break;
    case kSigmoid:
      ops::Sigmoid(Data(d.in0), Data(d.out), Count(d.out));
      break;
    case kAdd:
      opTable->add(ViewOf(*this, d.in0), ViewOf(*this, d.in1), ViewOf(*this, d.out), a[kAct]);
      break;
    case kMul:
      opTable->mul(ViewOf(*this, d.in0), ViewOf(*this, d.in1), ViewOf(*this, d.out), a[kAct]);
      break;
    case kMean:
      if (node.fusion.hasInner) {  // the mean of an Add's sums, read from the Add's operands in the sum's shape
        ops::View left = ViewOf(*this, d.in0), right = left;
        left.data = Data(node.fusion.inner.in0), right.data = Data(node.fusion.inner.in1);
        opTable->meanOfSum(left, right, ViewOf(*this, d.out));
      } else {
        opTable->mean(ViewOf(*this, d.in0), ViewOf(*this, d.out));
      }
      break;
    case kAvgPool:
      opTable->avgPool(ViewOf(*this, d.in0), ViewOf(*this, d.out), PoolArgsOf(*this, d));
      break;
    case kMaxPool:
      opTable->maxPool(ViewOf(*this, d.in0), ViewOf(*this, d.out), PoolArgsOf(*this, d));
      break;
    case kResize:
      opTable->resize(ViewOf(*this, d.in0), ViewOf(*this, d.out), ResizeArgsOf(d), 0, tensors[d.out].h);
      break;
    case kPad:
      opTable->pad(ViewOf(*this, d.in0), ViewOf(*this, d.out), a[kPadTop], a[kPadLeft], a[kPadChanBefore]);
      break;
    case kReshape:
      ops::Reshape(ViewOf(*this, d.in0), ViewOf(*this, d.out));
      break;
    case kConcat:
      ops::Concat(ViewOf(*this, d.in0), ViewOf(*this, d.in1), ViewOf(*this, d.out), a[kAxis]);
      break;
    case kTConv:
      TConv(node);
      break;
    default:
      break;  // no operation: the output keeps its contents
  }
}

void Net::Conv(Node& node) {
  const ConvArgs c = ConvArgsOf(*this, node);
  if (!node.fusion.hasInner) {
    const bool pointwise = IsPointwiseConv(node.def, tensors[node.def.in0], tensors[node.def.out]);
    (pointwise ? kernels->conv1x1 : kernels->conv)(c);
    return;
  }
  // A pointwise Conv of a Resize: each row of the resized tensor is made in the one-row buffer of the Resize's
  // output tensor, then convolved into its row of the output (the fused steps' operands offset alike).
  const NodeDef& r = node.fusion.inner;
  const ops::View from = ViewOf(*this, r.in0);
  const ops::View row = {Data(r.out), static_cast<size_t>(c.inW) * c.cin, c.inH, c.inW, c.cin};
  const int64_t rowOut = static_cast<int64_t>(c.outW) * c.cout;
  ConvArgs line = c;
  line.inH = line.outH = 1;
  for (int32_t y = 0; y < c.inH; ++y) {
    opTable->resize(from, row, ResizeArgsOf(r), y, y + 1);
    line.out = c.out + y * rowOut;
    for (int32_t k = 0; k < c.stageCount; ++k) {
      if (c.stages[k].other != nullptr) line.stages[k].other = c.stages[k].other + y * rowOut;
    }
    kernels->conv1x1(line);
  }
}

void Net::DwConv(Node& node) { kernels->dwconv(ConvArgsOf(*this, node)); }

void Net::TConv(Node& node) { kernels->tconv(ConvArgsOf(*this, node)); }

}  // namespace fxnn
