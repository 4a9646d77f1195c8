// The fusion and arena planners' own rules, case by case on small node tables: which element-wise nodes a
// convolution does before it stores and in what order, which producer is done inside the one node that reads it,
// the order nodes then run in; which tensors share memory, which one writes over the operand it reads, and which
// keep memory of their own for the whole run. (The networks' outputs under these plans are compared with a buffer
// per tensor in arena_test.cpp.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nn/arena_plan.h"
#include "nn/fusion.h"
#include "nn/model.h"

namespace fxnn {
namespace {

// A node table over tensors of 1 x 4 x 4 x 8 unless said otherwise; `own` marks the input and the outputs.
struct Graph {
  // Parallel to own: entry t of both describes tensor t, and Tensor() appends to the two together.
  std::vector<TensorDef> tensors;
  std::vector<bool> own;
  std::vector<NodeDef> nodes;

  // The returned id is the tensor's position, counting from 0 in call order. The expected tables
  // quote these ids as plain numbers, so inserting a tensor into a case renumbers those after it.
  int32_t Tensor(bool ownBuffer = false, TensorDef shape = {1, 4, 4, 8}) {
    tensors.push_back(shape);
    own.push_back(ownBuffer);
    return static_cast<int32_t>(tensors.size()) - 1;
  }
  void Node(int32_t op, int32_t in0, int32_t in1, int32_t out, std::vector<int32_t> args = {}) {
    // Given args replace the defaults from the front, so setting the fourth, an Add's activation,
    // takes values for the three before it as well.
    NodeDef d = {op, in0, in1, out, {0, 0, 0, 0, 0, -1, 1, 1}};
    for (size_t i = 0; i < args.size(); ++i) d.args[i] = args[i];
    nodes.push_back(d);
  }
  // Convolutions with stride 1 and `kernel` x `kernel` taps.
  void Conv(int32_t op, int32_t in, int32_t out, int32_t kernel = 3) {
    Node(op, in, -1, out, {1, 1, kSame, kActNone, 0, -1, kernel, kernel});
  }
};

// ---- Fusion ----

struct FusedNode {
  int32_t node;
  std::vector<int32_t> steps;  // the ops it applies before storing, in order
  int32_t store;               // where it stores
};

// One graph and the plan expected for it. The node lists rise by node index, because the test
// collects them by walking the plan from node 0; order lists absorbed nodes too.
struct FusionCase {
  const char* name;
  Graph (*graph)();
  std::vector<FusedNode> fused;    // every node with fused steps
  std::vector<int32_t> absorbed;   // every node another node does
  std::vector<int32_t> withInner;  // every node that does its producer inside
  std::vector<int32_t> order;
};

void PrintTo(const FusionCase& c, std::ostream* os) { *os << c.name; }

const FusionCase kFusionCases[] = {
    {"ReluAddHardSwishIntoConvInOrder",
     [] {
       // Tensors in to out are 0 to 5. The convolution, node 0, does the work of nodes 1 to 3 and
       // stores straight into tensor 5, so a, b and c are never needed in memory.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), skip = g.Tensor(true), c = g.Tensor(),
                     out = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Node(kRelu, a, -1, b);
       g.Node(kAdd, b, skip, c);
       g.Node(kHardSwish, c, -1, out);
       return g;
     },
     {{0, {kRelu, kAdd, kHardSwish}, 5}}, {1, 2, 3}, {}, {0, 1, 2, 3}},
    {"AtMostThreeSteps",
     [] {
       Graph g;
       // first is tensor 1 and the four Relus write tensors 2 to 5. Node 0 takes the Relus of
       // nodes 1 to 3 and stores tensor 4, which node 4 then reads as an ordinary Relu.
       int32_t cur = g.Tensor(true);
       const int32_t first = g.Tensor();
       g.Conv(kDwConv, cur, first);
       cur = first;
       for (int i = 0; i < 4; ++i) {
         const int32_t next = g.Tensor(i == 3);
         g.Node(kRelu, cur, -1, next);
         cur = next;
       }
       return g;
     },
     {{0, {kRelu, kRelu, kRelu}, 4}}, {1, 2, 3}, {}, {0, 1, 2, 3, 4}},
    {"ValueReadTwiceIsStored",
     [] {
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), out = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Node(kRelu, a, -1, b);
       g.Node(kAdd, a, b, out);
       return g;
     },
     {}, {}, {}, {0, 1, 2}},
    {"OutputOfTheNetworkIsStored",
     [] {
       // a has a single reader, but it is marked own: its values are wanted outside the node table
       // and must reach memory before the Relu.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(true), out = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Node(kRelu, a, -1, out);
       return g;
     },
     {}, {}, {}, {0, 1}},
    {"OnlyReluHardSwishAndPlainAdd",
     [] {
       // Both convolution results have a single reader and are not outputs, so only the kind of op
       // and the Add's own activation keep them from fusing.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(true), c = g.Tensor(), d = g.Tensor(true),
                     skip = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Node(kSigmoid, a, -1, b);
       g.Conv(kConv, in, c);
       g.Node(kAdd, c, skip, d, {0, 0, 0, kActRelu});  // an Add with its own activation
       return g;
     },
     {}, {}, {}, {0, 1, 2, 3}},
    {"ProducerMovesNextToItsAdd",
     [] {
       // Node 0 takes the Add of node 3 and so reads later while it runs. That tensor is stored by
       // node 1, which has taken the Relu of node 2, so node 0 has to move behind them.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), later = g.Tensor(), x = g.Tensor(), out = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Conv(kDwConv, in, x);
       g.Node(kRelu, x, -1, later);
       g.Node(kAdd, a, later, out);
       return g;
     },
     {{0, {kAdd}, 4}, {1, {kRelu}, 2}}, {2, 3}, {}, {1, 2, 0, 3}},
    {"AddOfTwoProducersGoesToTheFirst",
     [] {
       // Either convolution could take the Add, but only one may. Node 0 does, and then reads b as
       // the other operand, so node 1 must run before it.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), out = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Conv(kDwConv, in, b);
       g.Node(kAdd, a, b, out);
       return g;
     },
     {{0, {kAdd}, 3}}, {2}, {}, {1, 0, 2}},
    {"ResizeInsideAPointwiseConv",
     [] {
       // A 1 x 1 convolution needs just one resized pixel per output pixel. The Resize shows up in
       // absorbed and withInner, not in fused, because it is done before its reader's work and not
       // after a producer's.
       Graph g;
       const int32_t in = g.Tensor(true, {1, 2, 2, 8}), up = g.Tensor(), out = g.Tensor(true, {1, 4, 4, 3});
       g.Node(kResize, in, -1, up, {0, 1, 0});
       g.Conv(kConv, up, out, 1);
       return g;
     },
     {}, {0}, {1}, {0, 1}},
    {"NoResizeInsideATapConv",
     [] {
       Graph g;
       const int32_t in = g.Tensor(true, {1, 2, 2, 8}), up = g.Tensor(), out = g.Tensor(true, {1, 4, 4, 3});
       g.Node(kResize, in, -1, up, {0, 1, 0});
       g.Conv(kConv, up, out, 3);
       return g;
     },
     {}, {}, {}, {0, 1}},
    {"AddInsideAMean",
     [] {
       Graph g;
       const int32_t in = g.Tensor(true), skip = g.Tensor(true), sum = g.Tensor(), out = g.Tensor(true, {1, 1, 1, 8});
       g.Node(kAdd, in, skip, sum);
       g.Node(kMean, sum, -1, out);
       return g;
     },
     {}, {0}, {1}, {0, 1}},
};

class FusionRule : public testing::TestWithParam<FusionCase> {};

TEST_P(FusionRule, FusesTheseNodesInThisOrder) {
  const FusionCase& c = GetParam();
  const Graph g = c.graph();
  const FusionPlan plan = PlanFusion(g.tensors, g.own, g.nodes);
  ASSERT_EQ(plan.nodes.size(), g.nodes.size());
  std::vector<FusedNode> fused;
  std::vector<int32_t> absorbed, withInner;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const NodeFusion& f = plan.nodes[i];
    const int32_t node = static_cast<int32_t>(i);
    if (f.fusedCount > 0) {
      FusedNode n{node, {}, f.store};
      for (int32_t k = 0; k < f.fusedCount; ++k) n.steps.push_back(f.fused[k].op);
      fused.push_back(n);
    }
    if (f.absorbed) absorbed.push_back(node);
    if (f.hasInner) withInner.push_back(node);
  }
  // Has to stop the test on a mismatch, since the loop below indexes c.fused by positions in
  // fused.
  ASSERT_EQ(fused.size(), c.fused.size());
  for (size_t i = 0; i < fused.size(); ++i) {
    EXPECT_EQ(fused[i].node, c.fused[i].node);
    EXPECT_EQ(fused[i].steps, c.fused[i].steps) << "node " << fused[i].node;
    EXPECT_EQ(fused[i].store, c.fused[i].store) << "node " << fused[i].node;
  }
  EXPECT_EQ(absorbed, c.absorbed);
  EXPECT_EQ(withInner, c.withInner);
  EXPECT_EQ(plan.order, c.order);
}

INSTANTIATE_TEST_SUITE_P(Cases, FusionRule, testing::ValuesIn(kFusionCases),
                         [](const testing::TestParamInfo<FusionCase>& info) { return info.param.name; });

// ---- Arena ----

struct ArenaCase {
  const char* name;
  Graph (*graph)();
  std::vector<std::vector<int32_t>> shared;  // groups of tensors at the same offset
  std::vector<std::vector<int32_t>> apart;   // pairs of tensors whose memory must not overlap
  std::vector<int32_t> ownBuffers;           // tensors outside the arena
};

void PrintTo(const ArenaCase& c, std::ostream* os) { *os << c.name; }

const ArenaCase kArenaCases[] = {
    {"ElementWiseWritesOverTheOperandItReadsLast",
     [] {
       // a, b and c are tensors 1 to 3. Each is dead once its one reader has run, so every result
       // can go over its operand and the whole chain stays at a's offset.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), c = g.Tensor(), out = g.Tensor(true);
       g.Node(kPad, in, -1, a);
       g.Node(kHardSwish, a, -1, b);
       g.Node(kReshape, b, -1, c);
       g.Node(kSigmoid, c, -1, out);
       return g;
     },
     {{1, 2, 3}}, {}, {0, 4}},
    {"NotOverAnOperandReadLater",
     [] {
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), out = g.Tensor(true);
       g.Node(kPad, in, -1, a);
       g.Node(kRelu, a, -1, b);
       g.Node(kAdd, a, b, out);
       return g;
     },
     {}, {{1, 2}}, {0, 3}},
    {"AddWritesOverEitherOperand",
     [] {
       // Both operands die at the Mul, and the product, tensor 3, is expected in the first one's
       // place. a and b are alive together, so that place is clear of b.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), c = g.Tensor(), out = g.Tensor(true);
       g.Node(kPad, in, -1, a);
       g.Node(kPad, in, -1, b);
       g.Node(kMul, a, b, c);
       g.Node(kRelu, c, -1, out);
       return g;
     },
     {{1, 3}}, {{1, 2}, {2, 3}}, {0, 4}},
    {"DisjointLifetimesShareMemory",
     [] {
       // c can go back to a's offset because nothing reads a after node 1, so the chain alternates
       // between two places.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), b = g.Tensor(), c = g.Tensor(), out = g.Tensor(true);
       g.Conv(kConv, in, a);
       g.Conv(kConv, a, b);  // a dies here: b cannot take it while the kernel reads a
       g.Conv(kConv, b, c);
       g.Conv(kConv, c, out);
       return g;
     },
     {{1, 3}}, {{1, 2}, {2, 3}}, {0, 4}},
    {"ReadBeforeWrittenKeepsItsMemory",
     [] {
       // Judged by its write at node 1 and its read at node 2 alone, kept could take a's place
       // through the Relu. The read at node 0 rules that out: shared memory could hand the Add
       // another tensor's leftovers.
       Graph g;
       const int32_t in = g.Tensor(true), kept = g.Tensor(), a = g.Tensor(), b = g.Tensor(), out = g.Tensor(true);
       g.Node(kAdd, in, kept, a);  // reads `kept` before anything writes it: its zeros
       g.Node(kRelu, a, -1, kept);
       g.Node(kPad, kept, -1, b);
       g.Node(kRelu, b, -1, out);
       return g;
     },
     {}, {{1, 2}, {1, 3}}, {0, 4}},
    {"PartlyWrittenKeepsItsMemory",
     [] {
       // part holds 1 x 1 x 2 x 8 = 16 values and the Add reads them all. In shared memory, the 8
       // that the Mean does not write would show what another tensor left there.
       Graph g;
       const int32_t in = g.Tensor(true), a = g.Tensor(), part = g.Tensor(false, {1, 1, 2, 8}), b = g.Tensor(),
                     out = g.Tensor(true, {1, 1, 2, 8});
       g.Node(kPad, in, -1, a);
       g.Node(kMean, a, -1, part);  // 8 of its 16 values
       g.Node(kPad, in, -1, b);
       g.Node(kAdd, part, part, out);
       return g;
     },
     {}, {{1, 2}, {2, 3}}, {0, 4}},
};

// Whether [offset, offset + size) of two tensors overlap in the arena.
bool Overlap(const std::vector<TensorDef>& ts, const ArenaPlan& plan, int32_t a, int32_t b) {
  // Counted in values, the unit the offsets are compared in. Two default tensors of 128 values at
  // offsets 0 and 128 touch but do not overlap, since 128 < 0 + 128 is false.
  const auto size = [&](int32_t t) { return static_cast<int64_t>(ts[t].n) * ts[t].h * ts[t].w * ts[t].c; };
  return plan.offsets[a] < plan.offsets[b] + size(b) && plan.offsets[b] < plan.offsets[a] + size(a);
}

class ArenaRule : public testing::TestWithParam<ArenaCase> {};

TEST_P(ArenaRule, PlacesTheseTensorsSoAndNoOthers) {
  const ArenaCase& c = GetParam();
  const Graph g = c.graph();
  const FusionPlan fusion = PlanFusion(g.tensors, g.own, g.nodes);
  const ArenaPlan plan = PlanArena(g.tensors, g.own, g.nodes, fusion);
  ASSERT_EQ(plan.offsets.size(), g.tensors.size());
  for (int32_t t : c.ownBuffers) {
    EXPECT_EQ(plan.offsets[t], -1) << "tensor " << t;
  }
  for (const std::vector<int32_t>& group : c.shared) {
    for (int32_t t : group) {
      // Without this check, two tensors left outside the arena would both have -1 and pass as
      // sharing.
      ASSERT_GE(plan.offsets[t], 0) << "tensor " << t;
      EXPECT_EQ(plan.offsets[t], plan.offsets[group[0]]) << "tensors " << group[0] << " and " << t;
    }
  }
  for (const std::vector<int32_t>& pair : c.apart) {
    ASSERT_GE(plan.offsets[pair[0]], 0);
    ASSERT_GE(plan.offsets[pair[1]], 0);
    EXPECT_FALSE(Overlap(g.tensors, plan, pair[0], pair[1])) << "tensors " << pair[0] << " and " << pair[1];
  }
  for (int64_t offset : plan.offsets) {
    // Tensors outside the arena must be skipped, because -1 % 16 is -1 in C++.
    if (offset >= 0) {
      EXPECT_EQ(offset % 16, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaRule, testing::ValuesIn(kArenaCases),
                         [](const testing::TestParamInfo<ArenaCase>& info) { return info.param.name; });

}  // namespace
}  // namespace fxnn
