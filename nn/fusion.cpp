// A node is done inside another only when nothing else ever sees its output: the output is read by that one node,
// written once before it, and has no buffer of its own. The results are the same operations on the same values.
#include "nn/fusion.h"

#include <algorithm>
#include <numeric>

#include "nn/model_facts.h"
#include "nn/op_registry.h"

namespace fxnn {

FusionPlan PlanFusion(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                      const std::vector<NodeDef>& nodes) {
  const size_t nt = tensors.size();
  const int32_t count = static_cast<int32_t>(nodes.size());
  FusionPlan plan;
  plan.nodes.assign(nodes.size(), NodeFusion{});
  std::vector<int32_t> writers(nt, 0), firstWriter(nt, -1), readers(nt, 0), reader(nt, -1), firstRead(nt, count);
  for (int32_t j = 0; j < count; ++j) {
    const NodeDef& d = nodes[j];
    if (!IsKnownOp(d.op)) continue;
    for (int32_t t : TensorsRead(d)) {
      if (t < 0) continue;
      ++readers[t];
      reader[t] = j;
      firstRead[t] = std::min(firstRead[t], j);
    }
    if (writers[d.out]++ == 0) firstWriter[d.out] = j;
  }
  // Holds the same value from before node `i` to the end of the run: written at most once, before i.
  const auto settled = [&](int32_t t, int32_t i) { return writers[t] == 0 || (writers[t] == 1 && firstWriter[t] < i); };
  // Read by node j alone, written once before it, and not a buffer of its own: nothing else ever sees it.
  const auto passesOnlyTo = [&](int32_t t, int32_t j) {
    return !own[t] && writers[t] == 1 && readers[t] == 1 && reader[t] == j && firstWriter[t] < j && tensors[t].n == 1;
  };
  std::vector<int32_t> before(static_cast<size_t>(count), -1);  // run node i just before node before[i]

  // Element-wise nodes into the store of the Conv or DwConv that produces their input.
  for (int32_t i = 0; i < count; ++i) {
    NodeFusion& p = plan.nodes[i];
    const NodeDef& pd = nodes[i];
    const OpInfo* producer = FindOp(pd.op);
    if (p.absorbed || producer == nullptr || !producer->takesSteps) continue;
    int32_t cur = pd.out;
    while (p.fusedCount < 3) {
      // The value in `cur` goes to exactly one later node and nowhere else, so it need never be stored.
      if (own[cur] || writers[cur] != 1 || readers[cur] != 1 || reader[cur] <= i || tensors[cur].n != 1) break;
      const int32_t j = reader[cur];
      NodeFusion& q = plan.nodes[j];
      // An Add of two producers' values goes to the first: the second then stores its value for it.
      if (q.absorbed) break;
      const NodeDef& e = nodes[j];
      const int32_t s = e.out;
      // That node's output may be written earlier only if nothing reads it before, and it must be written whole.
      if (s == cur || writers[s] != 1 || firstRead[s] <= j || ElementCount(tensors[s]) != ElementCount(tensors[cur]) ||
          tensors[s].n != 1) {
        break;
      }
      const OpInfo* info = FindOp(e.op);
      if (info == nullptr || info->stage == 0) break;
      FusedStep step{};
      if (info->arity == 1) {
        step = {e.op, -1, 0};
      } else if (e.args[kAct] == 0 && (e.in0 == cur) != (e.in1 == cur)) {
        const int32_t other = e.in0 == cur ? e.in1 : e.in0;
        if (ElementCount(tensors[other]) != ElementCount(tensors[s]) || !settled(other, j)) break;
        // An operand made after the producer: the producer then runs just before the Add, its input unchanged.
        if (!settled(other, i)) {
          if (!settled(pd.in0, i)) break;
          before[i] = j;
        }
        step = {e.op, other, e.in0 == other ? 1 : 0};
      } else {
        break;
      }
      p.fused[p.fusedCount++] = step;
      p.store = s;
      q.absorbed = true;
      cur = s;
    }
  }

  // A producer whose output only one node reads, into that node when the two records name the same way (a Resize
  // into a pointwise Conv, an Add into a Mean).
  for (int32_t j = 0; j < count; ++j) {
    NodeFusion& c = plan.nodes[j];
    const NodeDef& d = nodes[j];
    if (c.absorbed || d.in0 < 0 || !passesOnlyTo(d.in0, j)) continue;
    const int32_t i = firstWriter[d.in0];
    NodeFusion& p = plan.nodes[i];
    const NodeDef& e = nodes[i];
    if (p.absorbed || !settled(e.in0, i)) continue;
    const TensorDef &t = tensors[d.in0], &out = tensors[d.out];
    const OpInfo *innerOp = FindOp(e.op), *readerOp = FindOp(d.op);
    if (innerOp == nullptr || readerOp == nullptr || innerOp->inner != readerOp->takesInner) continue;
    if (innerOp->inner == Inner::kRowByRow) {
      if (!IsPointwiseConv(d, t, out) || out.n != 1 || t.c != tensors[e.in0].c) continue;
    } else if (innerOp->inner == Inner::kOperands) {
      if (e.args[kAct] != 0 || !settled(e.in1, i) || ElementCount(tensors[e.in0]) != ElementCount(t) ||
          ElementCount(tensors[e.in1]) != ElementCount(t)) {
        continue;
      }
    } else {
      continue;
    }
    c.inner = e;
    c.hasInner = true;
    p.absorbed = true;
  }

  // Producers moved next to their Add.
  plan.order.resize(static_cast<size_t>(count));
  std::iota(plan.order.begin(), plan.order.end(), 0);
  const auto key = [&](int32_t i) { return before[i] >= 0 ? 2 * before[i] - 1 : 2 * i; };
  std::stable_sort(plan.order.begin(), plan.order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
  return plan;
}

}  // namespace fxnn
