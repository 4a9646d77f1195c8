// Lifetimes come from the node order alone: a tensor lives from the node that first writes it to the last node that
// reads it. Tensors whose old contents could be read (read before written, or written only in part) keep memory of
// their own for the whole run, so that what the separate layout would show them holding is what they hold here.
#include "nn/shared_memory.h"

#include <algorithm>
#include <numeric>

namespace fxnn {
namespace {

int64_t Elements(const TensorDef& t) { return static_cast<int64_t>(t.n) * t.h * t.w * t.c; }

bool IsUnary(int32_t op) { return op >= kHardSwish && op <= kSigmoid; }

// The tensors a node reads (-1 where it reads none).
void Reads(const NodeDef& d, int32_t r[2]) {
  const bool real = d.op >= kConv && d.op <= kTConv;
  r[0] = real ? d.in0 : -1;
  r[1] = (d.op == kAdd || d.op == kMul || d.op == kConcat) ? d.in1 : -1;
}

// Whether the node writes every element of its output on every run (the ops' definitions in nn/ops/ops.h and the
// kernels'); otherwise the rest keeps whatever was there.
bool WritesWhole(const std::vector<TensorDef>& ts, const NodeDef& d) {
  const TensorDef& out = ts[d.out];
  const TensorDef& in = ts[d.in0];
  const int64_t n = Elements(out);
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
      return Elements(in) >= n;
    case kConcat: {
      const TensorDef& b = ts[d.in1];
      if (d.args[kAxis] != 3) return Elements(in) + Elements(b) == n;
      if (in.c <= 0 || Elements(in) < in.c) return false;
      return Elements(in) / in.c * (in.c + b.c) == n;
    }
    default:
      return false;
  }
}

// The tensor a node writes, after fusion.
int32_t Written(const Net::Node& node) { return node.store >= 0 ? node.store : node.def.out; }

}  // namespace

void FuseNodes(const std::vector<TensorDef>& tensors, const std::vector<bool>& own, std::vector<Net::Node>& nodes) {
  const size_t nt = tensors.size();
  const int32_t count = static_cast<int32_t>(nodes.size());
  std::vector<int32_t> writers(nt, 0), firstWriter(nt, -1), readers(nt, 0), reader(nt, -1), firstRead(nt, count);
  for (int32_t j = 0; j < count; ++j) {
    const NodeDef& d = nodes[j].def;
    if (d.op < kConv || d.op > kTConv) continue;
    int32_t r[2];
    Reads(d, r);
    for (int32_t t : r) {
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
    Net::Node& p = nodes[i];
    if (p.absorbed || (p.def.op != kConv && p.def.op != kDwConv)) continue;
    int32_t cur = p.def.out;
    while (p.fusedCount < 3) {
      // The value in `cur` goes to exactly one later node and nowhere else, so it need never be stored.
      if (own[cur] || writers[cur] != 1 || readers[cur] != 1 || reader[cur] <= i || tensors[cur].n != 1) break;
      const int32_t j = reader[cur];
      Net::Node& q = nodes[j];
      const NodeDef& e = q.def;
      const int32_t s = e.out;
      // That node's output may be written earlier only if nothing reads it before, and it must be written whole.
      if (s == cur || writers[s] != 1 || firstRead[s] <= j || Elements(tensors[s]) != Elements(tensors[cur]) ||
          tensors[s].n != 1) {
        break;
      }
      Net::FusedStep step{};
      if (e.op == kRelu || e.op == kHardSwish) {
        step = {e.op, -1, 0};
      } else if (e.op == kAdd && e.args[kAct] == 0 && (e.in0 == cur) != (e.in1 == cur)) {
        const int32_t other = e.in0 == cur ? e.in1 : e.in0;
        if (Elements(tensors[other]) != Elements(tensors[s]) || !settled(other, j)) break;
        // An operand made after the producer: the producer then runs just before the Add, its input unchanged.
        if (!settled(other, i)) {
          if (!settled(p.def.in0, i)) break;
          before[i] = j;
        }
        step = {kAdd, other, e.in0 == other ? 1 : 0};
      } else {
        break;
      }
      p.fused[p.fusedCount++] = step;
      p.store = s;
      q.absorbed = true;
      cur = s;
    }
  }

  // A Resize whose output only a pointwise Conv reads, and an Add whose sum only a Mean reads, into that node.
  for (int32_t j = 0; j < count; ++j) {
    Net::Node& c = nodes[j];
    const NodeDef& d = c.def;
    if (c.absorbed || d.in0 < 0 || !passesOnlyTo(d.in0, j)) continue;
    Net::Node& p = nodes[firstWriter[d.in0]];
    const NodeDef& e = p.def;
    if (p.absorbed || !settled(e.in0, firstWriter[d.in0])) continue;
    const TensorDef &t = tensors[d.in0], &out = tensors[d.out];
    if (d.op == kConv && e.op == kResize) {
      const bool pointwise = d.args[kKernelH] == 1 && d.args[kKernelW] == 1 && d.args[kStrideH] == 1 &&
                             d.args[kStrideW] == 1 && t.h == out.h && t.w == out.w && out.n == 1;
      if (!pointwise || t.c != tensors[e.in0].c) continue;
    } else if (d.op == kMean && e.op == kAdd) {
      if (e.args[kAct] != 0 || !settled(e.in1, firstWriter[d.in0]) || Elements(tensors[e.in0]) != Elements(t) ||
          Elements(tensors[e.in1]) != Elements(t)) {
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
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  const auto key = [&](int32_t i) { return before[i] >= 0 ? 2 * before[i] - 1 : 2 * i; };
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
  std::vector<Net::Node> sorted;
  sorted.reserve(nodes.size());
  for (int32_t i : order) sorted.push_back(std::move(nodes[i]));
  nodes.swap(sorted);
}

int64_t PlanArena(const std::vector<TensorDef>& tensors, const std::vector<bool>& own,
                  const std::vector<Net::Node>& nodes, std::vector<int64_t>& offsets) {
  const size_t nt = tensors.size();
  const int32_t count = static_cast<int32_t>(nodes.size());
  offsets.assign(nt, -1);
  std::vector<int32_t> firstWrite(nt, -1), firstRead(nt, -1), last(nt, -1);
  std::vector<bool> persistent(nt, false);
  const auto runs = [](const Net::Node& n) { return !n.absorbed && n.def.op >= kConv && n.def.op <= kTConv; };
  // A node with an inner node reads the inner node's operands instead of its output.
  const auto reads = [](const Net::Node& n, std::vector<int32_t>& r) {
    int32_t two[2];
    Reads(n.def, two);
    r.assign(two, two + 2);
    if (n.hasInner) {
      Reads(n.inner, two);
      r[0] = two[0], r[1] = n.def.op == kMean ? two[1] : r[1];
    }
    for (int32_t k = 0; k < n.fusedCount; ++k) r.push_back(n.fused[k].op == kAdd ? n.fused[k].other : -1);
  };
  // The output of a Resize streamed into a Conv holds one row, made and used by the Conv.
  std::vector<bool> oneRow(nt, false);
  std::vector<int32_t> r;
  for (int32_t i = 0; i < count; ++i) {
    const Net::Node& n = nodes[i];
    if (!runs(n)) continue;
    reads(n, r);
    for (int32_t t : r) {
      if (t < 0) continue;
      if (firstRead[t] < 0) firstRead[t] = i;
      last[t] = i;
    }
    if (n.hasInner && n.def.op == kConv) {
      const int32_t row = n.inner.out;
      oneRow[row] = true;
      firstWrite[row] = firstRead[row] = last[row] = i;
    }
    const int32_t w = Written(n);
    if (!WritesWhole(tensors, n.def)) persistent[w] = true;
    if (firstWrite[w] < 0) firstWrite[w] = i;
    last[w] = std::max(last[w], i);
  }
  for (size_t t = 0; t < nt; ++t) {
    const bool readEarly = !oneRow[t] && firstRead[t] >= 0 && (firstWrite[t] < 0 || firstRead[t] <= firstWrite[t]);
    if (last[t] >= 0 && readEarly) persistent[t] = true;
  }
  const auto shared = [&](int32_t t) { return t >= 0 && !own[t] && last[t] >= 0; };

  // In place: an element-wise node's output takes the memory of the operand it reads element by element, when that
  // operand dies at this node. (Not for fused kernels: the reference kernels accumulate in the output.)
  std::vector<int32_t> root(nt);
  std::iota(root.begin(), root.end(), 0);
  for (int32_t i = 0; i < count; ++i) {
    const Net::Node& n = nodes[i];
    const NodeDef& d = n.def;
    const int32_t w = Written(n);
    if (!runs(n) || n.fusedCount > 0 || !shared(w) || persistent[w] || firstWrite[w] != i) continue;
    int32_t candidates[2] = {-1, -1};
    if (IsUnary(d.op) || d.op == kReshape) {
      candidates[0] = d.in0;
    } else if ((d.op == kAdd || d.op == kMul) && d.in0 != d.in1) {
      candidates[0] = d.in0, candidates[1] = d.in1;
    }
    for (int32_t x : candidates) {
      if (!shared(x) || x == w || persistent[x] || last[x] != i) continue;
      const int64_t need = d.op == kReshape ? Elements(tensors[w]) : Elements(tensors[x]);
      if (d.op == kReshape ? Elements(tensors[x]) < need : Elements(tensors[w]) != need) continue;
      root[w] = root[x];  // x's root is its own root: joins happen in node order
      break;
    }
  }

  // One block per root: the union of its members' lifetimes, the largest member's size in whole cache lines.
  struct Block {
    int32_t start, end;
    int64_t size, offset;
  };
  std::vector<Block> blocks(nt, Block{count, -1, 0, -1});
  for (size_t t = 0; t < nt; ++t) {
    if (!shared(static_cast<int32_t>(t))) continue;
    Block& b = blocks[root[t]];
    b.start = std::min(b.start, persistent[t] ? 0 : firstWrite[t]);
    b.end = std::max(b.end, persistent[t] ? count : last[t]);
    const int64_t size = oneRow[t] ? static_cast<int64_t>(tensors[t].w) * tensors[t].c : Elements(tensors[t]);
    b.size = std::max(b.size, (size + 15) / 16 * 16);
  }
  std::vector<int32_t> order;
  for (size_t t = 0; t < nt; ++t) {
    if (blocks[t].end >= 0) order.push_back(static_cast<int32_t>(t));
  }
  // Largest first, each at the lowest offset clear of every placed block whose lifetime meets its own.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return blocks[a].size > blocks[b].size; });
  std::vector<int32_t> placed, clash;
  int64_t total = 0;
  for (int32_t g : order) {
    Block& b = blocks[g];
    clash.clear();
    for (int32_t h : placed) {
      if (blocks[h].start <= b.end && b.start <= blocks[h].end) clash.push_back(h);
    }
    std::sort(clash.begin(), clash.end(), [&](int32_t x, int32_t y) { return blocks[x].offset < blocks[y].offset; });
    int64_t at = 0;
    for (int32_t h : clash) {
      if (at + b.size <= blocks[h].offset) break;
      at = std::max(at, blocks[h].offset + blocks[h].size);
    }
    b.offset = at;
    total = std::max(total, at + b.size);
    placed.push_back(g);
  }
  for (size_t t = 0; t < nt; ++t) {
    if (shared(static_cast<int32_t>(t))) offsets[t] = blocks[root[t]].offset;
  }
  return total;
}

}  // namespace fxnn
