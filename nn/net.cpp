// Load turns a model descriptor into runnable form (buffers, node copies, decoded weights); Run calls each node's
// op (nn/op_registry.h). All allocation happens in Load.
#include "nn/net.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "nn/arena_plan.h"
#include "nn/fusion.h"
#include "nn/half.h"
#include "nn/kernels.h"
#include "nn/model_facts.h"
#include "nn/op_args.h"
#include "nn/op_registry.h"
#include "nn/ops/op_table.h"

namespace fxnn {
namespace {

// Decodes a weighted node's weights and bias from the binary16 blob. Conv weights are transposed from
// [Cout][kH][kW][Cin] to [kH][kW][Cin][Cout] so that the Cout weights one input value multiplies lie side by side.
std::shared_ptr<const NodeWeights> DecodeWeights(const ModelDef& model, const NodeDef& d, Weights layout, int32_t cin,
                                                 int32_t cout) {
  const int64_t taps = static_cast<int64_t>(d.args[kKernelH]) * d.args[kKernelW];
  const int64_t count = taps * cin * cout;
  if (count < 0 || cout < 0) throw std::length_error("fxnn: negative weight count");
  const uint16_t* src = model.weights + d.args[kWeightOffset];
  auto decoded = std::make_shared<NodeWeights>();
  std::vector<float>& w = decoded->weights;
  w.resize(static_cast<size_t>(count));
  if (layout == Weights::kConv) {
    const int64_t perOut = taps * cin;  // [kH][kW][Cin] block of one output channel
    for (int64_t co = 0; co < cout; ++co) {
      for (int64_t j = 0; j < perOut; ++j) w[j * cout + co] = HalfToFloat(src[co * perOut + j]);
    }
  } else {
    HalfToFloat(src, w.data(), static_cast<size_t>(count));
  }
  decoded->bias.assign(static_cast<size_t>(cout), 0.0f);
  if (d.args[kBiasOffset] >= 0) {
    HalfToFloat(model.weights + d.args[kBiasOffset], decoded->bias.data(), decoded->bias.size());
  }
  return decoded;
}

// What a node's decoded weights are made from: the same blob words, read in the same layout and shape.
struct WeightsKey {
  const uint16_t* blob;
  int32_t weightOffset, biasOffset, kernelH, kernelW, cin, cout;
  Weights layout;
  bool operator<(const WeightsKey& o) const {
    return std::tie(blob, weightOffset, biasOffset, kernelH, kernelW, cin, cout, layout) <
           std::tie(o.blob, o.weightOffset, o.biasOffset, o.kernelH, o.kernelW, o.cin, o.cout, o.layout);
  }
};

// The decoded weights of every network loaded in the process, by what they are made from: the first network of a
// model decodes them, every later one reads them, and they stay until the module is unloaded (a cache of at most
// the embedded models' size, so that instances made and dropped one after another do not decode them each time).
// Networks may load on several threads at once; a load that finds them decoded takes them at once.
class SharedWeights {
 public:
  std::shared_ptr<const NodeWeights> Get(const ModelDef& model, const NodeDef& d, Weights layout, int32_t cin,
                                         int32_t cout) {
    const WeightsKey key{model.weights,      d.args[kWeightOffset], d.args[kBiasOffset], d.args[kKernelH],
                         d.args[kKernelW], cin,                   cout,                layout};
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<const NodeWeights>& slot = decoded_[key];
    if (!slot) slot = DecodeWeights(model, d, layout, cin, cout);
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<WeightsKey, std::shared_ptr<const NodeWeights>> decoded_;
};

// Never destroyed: a host that exits with instances still open runs the module's static destructors while their
// analysis threads may be loading a network.
SharedWeights& Shared() {
  static SharedWeights& shared = *new SharedWeights;
  return shared;
}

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
  zeroed.clear();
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
    const OpInfo* info = FindOp(node.def.op);
    const Weights layout = info != nullptr ? info->weights : Weights::kNone;
    if (layout != Weights::kNone) {
      const int32_t cin = layout == Weights::kDepthwise ? 1 : tensors[node.def.in0].c;
      node.params = Shared().Get(model, node.def, layout, cin, tensors[node.def.out].c);
    }
    nodes.push_back(std::move(node));
  }
  if (mode == Memory::kArena) {
    ArenaPlan plan = PlanArena(tensors, own, defs, fusion);
    offsets = std::move(plan.offsets);
    // Only what a run may read before writing is zeroed: the rest of the arena is first touched by the run that
    // writes it (tens of megabytes for the finder, which would otherwise be written twice, the first time here).
    arena.resize(static_cast<size_t>(plan.size));
    for (const ArenaRange& r : plan.zeroed) std::fill_n(arena.data() + r.offset, r.count, 0.0f);
    zeroed = std::move(plan.zeroed);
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
  for (const Node& n : nodes) {
    if (n.params) bytes += (n.params->weights.size() + n.params->bias.size()) * sizeof(float);
  }
  return bytes;
}

float* Net::Data(int32_t t) { return Places().Data(t); }

TensorPlaces Net::Places() {
  return {.shapes = tensors.data(),
          .counts = counts.data(),
          .offsets = offsets.data(),
          .bufs = bufs.data(),
          .arena = arena.data()};
}

OpContext Net::ContextOf(const Node& node) {
  const NodeWeights* w = node.params.get();
  return {.def = node.def,
          .fusion = node.fusion,
          .weights = w ? w->weights.data() : nullptr,
          .bias = w ? w->bias.data() : nullptr,
          .tensors = Places(),
          .kernels = *kernels,
          .opTable = *opTable};
}

void Net::Run() {
  for (Node& node : nodes) RunNode(node);
}

void Net::RunNode(Node& node) {
  if (node.fusion.absorbed) return;  // another node's kernel did this one's work
  const OpInfo* info = FindOp(node.def.op);
  if (info != nullptr) info->run(ContextOf(node));  // an unknown op does nothing: its output keeps its contents
}

void Net::Conv(Node& node) { FindOp(kConv)->run(ContextOf(node)); }

void Net::DwConv(Node& node) { FindOp(kDwConv)->run(ContextOf(node)); }

void Net::TConv(Node& node) { FindOp(kTConv)->run(ContextOf(node)); }

}  // namespace fxnn
