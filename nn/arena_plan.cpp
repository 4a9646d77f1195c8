// Lifetimes come from the node order alone: a tensor lives from the node that first writes it to the last node that
// reads it. Tensors whose old contents could be read (read before written, or written only in part) keep memory of
// their own for the whole run, so that what the separate layout would show them holding is what they hold here.
#include "nn/arena_plan.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "nn/buffer_placement.h"
#include "nn/model_facts.h"

namespace fxnn {
namespace {

bool IsUnary(int32_t op) { return op >= kHardSwish && op <= kSigmoid; }

// Whether the node writes every element of its output on every run (the ops' definitions in nn/ops/ops.h and the
// kernels'); otherwise the rest keeps whatever was there.
bool WritesWhole(const std::vector<TensorDef>& ts, const NodeDef& d) {
  const TensorDef& out = ts[d.out];
  const TensorDef& in = ts[d.in0];
  const int64_t n = ElementCount(out);
  if (n == 0) return true;
  switch (d.op) {
    case kConv:
    case kDwConv:
    case kTConv:
      return out.n == 1;  // the kernels write h * w * c elements
    case kHardSwish:
    case kRelu:
    case kRelu6:
    case kSigmoid:
    case kAdd:
    case kMul:
    case kPad:
      return true;
    case kMean:
      return n == in.c;
    case kAvgPool:
    case kMaxPool:
    case kResize:
      return out.n == 1 && out.c == in.c;
    case kReshape:
      return ElementCount(in) >= n;
    case kConcat: {
      const TensorDef& b = ts[d.in1];
      if (d.args[kAxis] != 3) return ElementCount(in) + ElementCount(b) == n;
      if (in.c <= 0 || ElementCount(in) < in.c) return false;
      return ElementCount(in) / in.c * (in.c + b.c) == n;
    }
    default:
      return false;
  }
}

// The tensor a node writes, after fusion.
int32_t Written(const NodeDef& d, const NodeFusion& f) { return f.store >= 0 ? f.store : d.out; }

// The tensors a node reads, after fusion: a node with an inner node reads the inner node's operands instead of its
// output, and a fused Add reads its other operand.
void ReadAfterFusion(const NodeDef& d, const NodeFusion& f, std::vector<int32_t>& r) {
  const std::array<int32_t, 2> read = TensorsRead(d);
  r.assign(read.begin(), read.end());
  if (f.hasInner) {
    const std::array<int32_t, 2> inner = TensorsRead(f.inner);
    r[0] = inner[0], r[1] = d.op == kMean ? inner[1] : r[1];
  }
  for (int32_t k = 0; k < f.fusedCount; ++k) r.push_back(f.fused[k].op == kAdd ? f.fused[k].other : -1);
}

}  // namespace

ArenaPlan PlanArena(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                    const std::vector<NodeDef>& nodes, const FusionPlan& fusion) {
  const size_t nt = tensors.size();
  const int32_t count = static_cast<int32_t>(fusion.order.size());
  // The node that runs at step i.
  const auto def = [&](int32_t i) -> const NodeDef& { return nodes[fusion.order[i]]; };
  const auto fused = [&](int32_t i) -> const NodeFusion& { return fusion.nodes[fusion.order[i]]; };
  const auto runs = [&](int32_t i) { return !fused(i).absorbed && IsKnownOp(def(i).op); };
  std::vector<int32_t> firstWrite(nt, -1), firstRead(nt, -1), last(nt, -1);
  std::vector<bool> persistent(nt, false);
  // The output of a Resize streamed into a Conv holds one row, made and used by the Conv.
  std::vector<bool> oneRow(nt, false);
  std::vector<int32_t> r;
  for (int32_t i = 0; i < count; ++i) {
    if (!runs(i)) continue;
    const NodeDef& d = def(i);
    const NodeFusion& f = fused(i);
    ReadAfterFusion(d, f, r);
    for (int32_t t : r) {
      if (t < 0) continue;
      if (firstRead[t] < 0) firstRead[t] = i;
      last[t] = i;
    }
    if (f.hasInner && d.op == kConv) {
      const int32_t row = f.inner.out;
      oneRow[row] = true;
      firstWrite[row] = firstRead[row] = last[row] = i;
    }
    const int32_t w = Written(d, f);
    if (!WritesWhole(tensors, d)) persistent[w] = true;
    if (firstWrite[w] < 0) firstWrite[w] = i;
    last[w] = std::max(last[w], i);
  }
  for (size_t t = 0; t < nt; ++t) {
    const bool readEarly = !oneRow[t] && firstRead[t] >= 0 && (firstWrite[t] < 0 || firstRead[t] <= firstWrite[t]);
    if (last[t] >= 0 && readEarly) persistent[t] = true;
  }
  const auto inArena = [&](int32_t t) { return t >= 0 && !own[t] && last[t] >= 0; };

  // In place: an element-wise node's output takes the memory of the operand it reads element by element, when that
  // operand dies at this node. (Not for fused kernels: the reference kernels accumulate in the output.)
  std::vector<int32_t> root(nt);
  std::iota(root.begin(), root.end(), 0);
  for (int32_t i = 0; i < count; ++i) {
    const NodeDef& d = def(i);
    const int32_t w = Written(d, fused(i));
    if (!runs(i) || fused(i).fusedCount > 0 || !inArena(w) || persistent[w] || firstWrite[w] != i) continue;
    int32_t candidates[2] = {-1, -1};
    if (IsUnary(d.op) || d.op == kReshape) {
      candidates[0] = d.in0;
    } else if ((d.op == kAdd || d.op == kMul) && d.in0 != d.in1) {
      candidates[0] = d.in0, candidates[1] = d.in1;
    }
    for (int32_t x : candidates) {
      if (!inArena(x) || x == w || persistent[x] || last[x] != i) continue;
      const int64_t need = d.op == kReshape ? ElementCount(tensors[w]) : ElementCount(tensors[x]);
      if (d.op == kReshape ? ElementCount(tensors[x]) < need : ElementCount(tensors[w]) != need) continue;
      root[w] = root[x];  // x's root is its own root: joins happen in node order
      break;
    }
  }

  // One buffer per root: the union of its members' lifetimes (a persistent member's is the whole run), the largest
  // member's size.
  std::vector<ArenaBuffer> perRoot(nt, ArenaBuffer{0, count, -1});
  for (size_t t = 0; t < nt; ++t) {
    if (!inArena(static_cast<int32_t>(t))) continue;
    ArenaBuffer& b = perRoot[root[t]];
    b.firstUse = std::min(b.firstUse, persistent[t] ? 0 : firstWrite[t]);
    b.lastUse = std::max(b.lastUse, persistent[t] ? count : last[t]);
    const int64_t size = oneRow[t] ? static_cast<int64_t>(tensors[t].w) * tensors[t].c : ElementCount(tensors[t]);
    b.size = std::max(b.size, size);
  }
  std::vector<ArenaBuffer> buffers;
  std::vector<int32_t> bufferOf(nt, -1);
  for (size_t t = 0; t < nt; ++t) {
    if (perRoot[t].lastUse < 0) continue;
    bufferOf[t] = static_cast<int32_t>(buffers.size());
    buffers.push_back(perRoot[t]);
  }
  const ArenaLayout layout = PlaceInArena(buffers, 16);

  ArenaPlan plan;
  plan.offsets.assign(nt, -1);
  for (size_t t = 0; t < nt; ++t) {
    if (inArena(static_cast<int32_t>(t))) plan.offsets[t] = layout.offsets[bufferOf[root[t]]];
  }
  plan.size = layout.size;
  return plan;
}

}  // namespace fxnn
