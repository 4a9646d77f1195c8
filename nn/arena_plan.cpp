// Lifetimes come from the node order alone: a tensor lives from the node that first writes it to the last node that
// reads it. Tensors whose old contents could be read (read before written, or written only in part) keep memory of
// their own for the whole run, so that what the separate layout would show them holding is what they hold here.
#include "nn/arena_plan.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "nn/buffer_placement.h"
#include "nn/model_facts.h"
#include "nn/op_registry.h"

namespace fxnn {
namespace {

// Whether the node writes every element of its output on every run; otherwise the rest keeps whatever was there.
bool WritesWhole(const std::vector<TensorDef>& ts, const NodeDef& d) {
  if (ElementCount(ts[d.out]) == 0) return true;
  const OpInfo* info = FindOp(d.op);
  return info != nullptr && info->writesWhole(ts, d);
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
    r[0] = inner[0], r[1] = FindOp(f.inner.op)->inner == Inner::kOperands ? inner[1] : r[1];
  }
  for (int32_t k = 0; k < f.fusedCount; ++k) r.push_back(f.fused[k].other);  // -1 for a one-operand step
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
    if (f.hasInner && FindOp(f.inner.op)->inner == Inner::kRowByRow) {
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
    const InPlace inPlace = FindOp(d.op)->inPlace;
    int32_t candidates[2] = {-1, -1};
    if (inPlace == InPlace::kIn0 || inPlace == InPlace::kIn0Prefix) {
      candidates[0] = d.in0;
    } else if (inPlace == InPlace::kEither && d.in0 != d.in1) {
      candidates[0] = d.in0, candidates[1] = d.in1;
    }
    for (int32_t x : candidates) {
      if (!inArena(x) || x == w || persistent[x] || last[x] != i) continue;
      const bool prefix = inPlace == InPlace::kIn0Prefix;
      const int64_t need = prefix ? ElementCount(tensors[w]) : ElementCount(tensors[x]);
      if (prefix ? ElementCount(tensors[x]) < need : ElementCount(tensors[w]) != need) continue;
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
    if (!inArena(static_cast<int32_t>(t))) continue;
    plan.offsets[t] = layout.offsets[bufferOf[root[t]]];
    if (persistent[t]) plan.zeroed.push_back({plan.offsets[t], perRoot[root[t]].size});
  }
  plan.size = layout.size;
  return plan;
}

}  // namespace fxnn
