// The embedded tables as the engine relies on them: descriptors, numbering, shapes that agree with every op's
// parameters, weight blocks laid out back to back, and the buffer memory a loaded network needs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include "nn/half.h"
#include "nn/model.h"
#include "nn/models/models.h"

namespace {

using fxnn::ModelDef;
using fxnn::NodeDef;
using fxnn::TensorDef;

// What one embedded network must look like, stated apart from its descriptor so that the two can
// be compared. The table pointers are there for their addresses, the counts and shapes for their
// values.
struct ModelCase {
  const char* name;
  const ModelDef* model;
  const TensorDef* tensors;
  const NodeDef* nodes;
  const uint16_t* weights;
  int32_t tensorCount, nodeCount, weightCount;
  // An unused second slot holds -1, and its entry in outputShapes stays zero and is not compared.
  int32_t outputs[2];
  int32_t outputCount;
  TensorDef inputShape;
  TensorDef outputShapes[2];
  std::map<int32_t, int> opCounts;
  // Sums all tensors, the input and the outputs included. Four bytes each make 4214248 elements
  // 16856992 bytes.
  int64_t bufferElements;  // float32 elements of one buffer per tensor
  // The person finder's graph keeps TensorFlow's fused Relu/Relu6 on its convolutions, and its separable
  // convolutions' depthwise halves carry no bias (bias offset -1).
  bool fusedActivations = false;
};

// The fields are filled by position, so a new member in the middle of ModelCase shifts every
// entry. In each entry the op counts add up to nodeCount, for example 21 + 16 + 17 + 16 + 3 + 11 +
// 4 + 2 = 90 for face_sr. That model lists tensor 90 before tensor 89, and the order matters
// because outputs are compared slot by slot.
const ModelCase kModels[] = {
    {"seg_land",
     &fxnn::seg_land_model,
     fxnn::seg_land_tensors,
     fxnn::seg_land_nodes,
     fxnn::seg_land_weights,
     137,
     136,
     106401,
     {136, -1},
     1,
     {1, 144, 256, 3},
     {{1, 144, 256, 1}, {}},
     {{fxnn::kConv, 43},
      {fxnn::kDwConv, 11},
      {fxnn::kHardSwish, 11},
      {fxnn::kRelu, 22},
      {fxnn::kSigmoid, 11},
      {fxnn::kAdd, 14},
      {fxnn::kMul, 10},
      {fxnn::kMean, 10},
      {fxnn::kResize, 3},
      {fxnn::kTConv, 1}},
     4214248},
    {"seg_sq",
     &fxnn::seg_sq_model,
     fxnn::seg_sq_tensors,
     fxnn::seg_sq_nodes,
     fxnn::seg_sq_weights,
     137,
     136,
     106401,
     {136, -1},
     1,
     {1, 256, 256, 3},
     {{1, 256, 256, 1}, {}},
     {{fxnn::kConv, 43},
      {fxnn::kDwConv, 11},
      {fxnn::kHardSwish, 11},
      {fxnn::kRelu, 22},
      {fxnn::kSigmoid, 11},
      {fxnn::kAdd, 14},
      {fxnn::kMul, 10},
      {fxnn::kMean, 10},
      {fxnn::kResize, 3},
      {fxnn::kTConv, 1}},
     7490024},
    {"face_sr",
     &fxnn::face_sr_model,
     fxnn::face_sr_tensors,
     fxnn::face_sr_nodes,
     fxnn::face_sr_weights,
     91,
     90,
     101390,
     {90, 89},
     2,
     {1, 128, 128, 3},
     {{1, 1, 896, 16}, {1, 1, 896, 1}},
     {{fxnn::kConv, 21},
      {fxnn::kDwConv, 16},
      {fxnn::kRelu, 17},
      {fxnn::kAdd, 16},
      {fxnn::kMaxPool, 3},
      {fxnn::kPad, 11},
      {fxnn::kReshape, 4},
      {fxnn::kConcat, 2}},
     2474624},
    {"finder_wide",
     &fxnn::finder_wide_model,
     fxnn::finder_wide_tensors,
     fxnn::finder_wide_nodes,
     fxnn::finder_weights,
     99,
     98,
     4717432,
     {82, 98},
     2,
     {1, 256, 448, 3},
     {{1, 64, 112, 1}, {1, 64, 112, 55}},
     {{fxnn::kConv, 52},
      {fxnn::kDwConv, 25},
      {fxnn::kAdd, 13},
      {fxnn::kResize, 3},
      {fxnn::kSigmoid, 2},
      {fxnn::kConcat, 3}},
     31229184,
     true},
    {"finder_tall",
     &fxnn::finder_tall_model,
     fxnn::finder_tall_tensors,
     fxnn::finder_tall_nodes,
     fxnn::finder_weights,
     99,
     98,
     4717432,
     {82, 98},
     2,
     {1, 352, 448, 3},
     {{1, 88, 112, 1}, {1, 88, 112, 55}},
     {{fxnn::kConv, 52},
      {fxnn::kDwConv, 25},
      {fxnn::kAdd, 13},
      {fxnn::kResize, 3},
      {fxnn::kSigmoid, 2},
      {fxnn::kConcat, 3}},
     42940128,
     true},
};

std::string CaseName(const testing::TestParamInfo<ModelCase>& info) { return info.param.name; }

bool SameShape(const TensorDef& a, const TensorDef& b) { return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c; }

std::string Text(const TensorDef& t) {
  return std::to_string(t.n) + "x" + std::to_string(t.h) + "x" + std::to_string(t.w) + "x" + std::to_string(t.c);
}

// The fixture gives each test the expectations as c_ and the descriptor under test as m_. Both are
// references to objects that outlive the fixture, so nothing is copied per test.
class ModelTables : public testing::TestWithParam<ModelCase> {
 protected:
  const ModelCase& c_ = GetParam();
  const ModelDef& m_ = *GetParam().model;
  // Does no range check: i must lie in 0 to tensorCount - 1, which is why the tests never pass it
  // the -1 of an absent input or output.
  const TensorDef& T(int32_t i) const { return m_.tensors[i]; }
};

// The addresses matter as much as the counts: both segmentation models have 137 tensors, 136 nodes
// and 106401 words, so a descriptor pointing at the other model's tables would pass on counts
// alone.
TEST_P(ModelTables, DescriptorNamesItsTables) {
  EXPECT_EQ(m_.tensors, c_.tensors);
  EXPECT_EQ(m_.nodes, c_.nodes);
  EXPECT_EQ(m_.weights, c_.weights);
  EXPECT_EQ(m_.tensorCount, c_.tensorCount);
  EXPECT_EQ(m_.nodeCount, c_.nodeCount);
  EXPECT_EQ(m_.weightCount, c_.weightCount);
}

TEST_P(ModelTables, InputAndOutputs) {
  EXPECT_EQ(m_.input, 0);
  EXPECT_TRUE(SameShape(T(0), c_.inputShape)) << Text(T(0));
  ASSERT_EQ(m_.outputCount, c_.outputCount);
  // Both slots are compared, so the -1 of an unused one is checked too; the shape loop below stops
  // at outputCount because -1 is no tensor index.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(m_.outputs[i], c_.outputs[i]) << "output " << i;
  for (int i = 0; i < m_.outputCount; ++i) {
    EXPECT_TRUE(SameShape(T(m_.outputs[i]), c_.outputShapes[i])) << "output " << i << ": " << Text(T(m_.outputs[i]));
  }
}

// Map equality works in both directions: an op missing from the graph fails, and so does one that
// the expectations don't list. An op that does not occur must therefore be left out, not listed
// with 0.
TEST_P(ModelTables, OpCounts) {
  std::map<int32_t, int> counts;
  for (int32_t i = 0; i < m_.nodeCount; ++i) ++counts[m_.nodes[i].op];
  EXPECT_EQ(counts, c_.opCounts);
}

// Tensor 0 is the input, node i writes tensor i + 1, and every input was produced before it is read.
TEST_P(ModelTables, NodesWriteTensorsInProductionOrder) {
  ASSERT_EQ(m_.tensorCount, m_.nodeCount + 1);
  for (int32_t i = 0; i < m_.nodeCount; ++i) {
    const NodeDef& n = m_.nodes[i];
    SCOPED_TRACE("node " + std::to_string(i));
    EXPECT_EQ(n.out, i + 1);
    EXPECT_GE(n.in0, 0);
    // Node i may read at most tensor i, the one written by node i - 1; a larger index would be its
    // own output or a later one.
    EXPECT_LE(n.in0, i);
    const bool binary = n.op == fxnn::kAdd || n.op == fxnn::kMul || n.op == fxnn::kConcat;
    if (binary) {
      EXPECT_GE(n.in1, 0);
      EXPECT_LE(n.in1, i);
    } else {
      EXPECT_EQ(n.in1, -1);
    }
  }
}

// A batch of one is what lets the Reshape and Concat checks in ShapesAgreeWithParameters multiply
// only h, w and c.
TEST_P(ModelTables, TensorsAreBatchOneAndNonEmpty) {
  for (int32_t i = 0; i < m_.tensorCount; ++i) {
    EXPECT_EQ(T(i).n, 1) << i;
    EXPECT_GT(T(i).h, 0) << i;
    EXPECT_GT(T(i).w, 0) << i;
    EXPECT_GT(T(i).c, 0) << i;
  }
}

// Unused parameters are 0, so that a consumer reading a field an op does not define sees no stray value.
TEST_P(ModelTables, UnusedArgsAreZero) {
  // One flag per args position, 1 where the op may hold a value. Pools have 0 at positions 4 and
  // 5, where weighted ops keep their weight and bias offsets. Mean is exempt throughout because
  // the square model keeps its pooling window there. Ops without a row, such as Relu and Reshape,
  // must have all eight at 0.
  const std::map<int32_t, std::array<bool, 8>> used = {
      {fxnn::kConv, {1, 1, 1, 1, 1, 1, 1, 1}},    {fxnn::kDwConv, {1, 1, 1, 1, 1, 1, 1, 1}},
      {fxnn::kTConv, {1, 1, 1, 1, 1, 1, 1, 1}},   {fxnn::kMaxPool, {1, 1, 1, 1, 0, 0, 1, 1}},
      {fxnn::kAvgPool, {1, 1, 1, 1, 0, 0, 1, 1}}, {fxnn::kAdd, {0, 0, 0, 1, 0, 0, 0, 0}},
      {fxnn::kMul, {0, 0, 0, 1, 0, 0, 0, 0}},     {fxnn::kResize, {1, 1, 1, 0, 0, 0, 0, 0}},
      {fxnn::kPad, {1, 1, 1, 1, 1, 1, 0, 0}},     {fxnn::kConcat, {1, 0, 0, 0, 0, 0, 0, 0}},
      {fxnn::kMean, {1, 1, 1, 1, 1, 1, 1, 1}}};
  for (int32_t i = 0; i < m_.nodeCount; ++i) {
    const NodeDef& n = m_.nodes[i];
    const auto it = used.find(n.op);
    for (int a = 0; a < 8; ++a) {
      if (it == used.end() || !it->second[a]) {
        EXPECT_EQ(n.args[a], 0) << "node " << i << " arg " << a;
      }
    }
  }
}

// No node asks for a fused activation: activations are nodes of their own. The finder's convolutions may ask for
// Relu or Relu6, nothing else, and its other nodes for none.
TEST_P(ModelTables, NoFusedActivations) {
  for (int32_t i = 0; i < m_.nodeCount; ++i) {
    const NodeDef& n = m_.nodes[i];
    // The position has to be read by op: in a Pad node the same slot holds a pad amount, so
    // testing it on every node would give false failures.
    if (n.op == fxnn::kConv || n.op == fxnn::kDwConv || n.op == fxnn::kAdd || n.op == fxnn::kMul) {
      const bool fusable = c_.fusedActivations && (n.op == fxnn::kConv || n.op == fxnn::kDwConv);
      if (fusable) {
        EXPECT_TRUE(n.args[fxnn::kAct] == fxnn::kActNone || n.args[fxnn::kAct] == fxnn::kActRelu ||
                    n.args[fxnn::kAct] == fxnn::kActRelu6)
            << "node " << i;
      } else {
        EXPECT_EQ(n.args[fxnn::kAct], fxnn::kActNone) << "node " << i;
      }
    }
  }
}

// SAME rounds in / stride up and ignores the kernel; any other padding value counts as VALID,
// which takes only whole windows. With in 256, kernel 3 and stride 2, SAME gives 257 / 2 = 128 and
// VALID gives 255 / 2 = 127. The stride must be positive, and for VALID the kernel must not exceed
// the input.
int32_t WindowOut(int32_t in, int32_t kernel, int32_t stride, int32_t padding) {
  return padding == fxnn::kSame ? (in + stride - 1) / stride : (in - kernel + stride) / stride;
}

// Every output shape follows from the input shapes and the op's parameters, as the engine assumes.
TEST_P(ModelTables, ShapesAgreeWithParameters) {
  for (int32_t i = 0; i < m_.nodeCount; ++i) {
    const NodeDef& n = m_.nodes[i];
    const TensorDef &in = T(n.in0), &out = T(n.out);
    const int32_t* a = n.args;
    SCOPED_TRACE("node " + std::to_string(i) + " op " + std::to_string(n.op) + ": " + Text(in) + " -> " + Text(out));
    switch (n.op) {
      case fxnn::kConv:
      case fxnn::kDwConv:
      case fxnn::kMaxPool:
      case fxnn::kAvgPool:
        EXPECT_EQ(out.h, WindowOut(in.h, a[fxnn::kKernelH], a[fxnn::kStrideH], a[fxnn::kPadding]));
        EXPECT_EQ(out.w, WindowOut(in.w, a[fxnn::kKernelW], a[fxnn::kStrideW], a[fxnn::kPadding]));
        // Only a full convolution may change the channel count; its output channels are tied to
        // the weight block sizes in WeightBlocksFollowEachOther.
        if (n.op != fxnn::kConv) {
          EXPECT_EQ(out.c, in.c);
        }
        break;
      case fxnn::kTConv:
        // The untrimmed size: 72 rows at stride 2 with a kernel of 2 give 71 * 2 + 2 = 144. It
        // equals in * stride only because kernel and stride are the same here.
        EXPECT_EQ(out.h, (in.h - 1) * a[fxnn::kStrideH] + a[fxnn::kKernelH]);
        EXPECT_EQ(out.w, (in.w - 1) * a[fxnn::kStrideW] + a[fxnn::kKernelW]);
        break;
      case fxnn::kHardSwish:
      case fxnn::kRelu:
      case fxnn::kRelu6:
      case fxnn::kSigmoid:
        EXPECT_TRUE(SameShape(in, out));
        break;
      case fxnn::kAdd:
      case fxnn::kMul:
        // Either operand may be the broadcast one, a 1 x 1 tensor with one value per channel, such
        // as the 1x1x128 gate multiplied into a 9x16x128 branch.
        for (int32_t t : {n.in0, n.in1}) {
          const TensorDef& s = T(t);
          EXPECT_TRUE(SameShape(s, out) || (s.h == 1 && s.w == 1 && s.c == out.c)) << Text(s);
        }
        break;
      case fxnn::kMean:
        EXPECT_EQ(out.h, 1);
        EXPECT_EQ(out.w, 1);
        EXPECT_EQ(out.c, in.c);
        break;
      // A Resize node has flags but no target size, so its output tensor is the only place that
      // states height and width, and just the channels can be checked.
      case fxnn::kResize:
        EXPECT_EQ(out.c, in.c);
        break;
      case fxnn::kPad:
        EXPECT_EQ(out.h, in.h + a[fxnn::kPadTop] + a[fxnn::kPadBottom]);
        EXPECT_EQ(out.w, in.w + a[fxnn::kPadLeft] + a[fxnn::kPadRight]);
        EXPECT_EQ(out.c, in.c + a[fxnn::kPadChanBefore] + a[fxnn::kPadChanAfter]);
        break;
      case fxnn::kReshape:
        // A reshape keeps the number of elements, not the layout: 16 x 16 x 2 scores become 1 x
        // 512 x 1.
        EXPECT_EQ(in.h * in.w * in.c, out.h * out.w * out.c);
        break;
      // The braces are needed because a reference initialised in one case may not be in scope at
      // the default label. For an axis other than channels only the totals are compared: 512 + 384
      // = 896 rows.
      case fxnn::kConcat: {
        const TensorDef& b = T(n.in1);
        if (a[fxnn::kAxis] == 3) {
          EXPECT_EQ(in.c + b.c, out.c);
        } else {
          EXPECT_EQ(in.h * in.w * in.c + b.h * b.w * b.c, out.h * out.w * out.c);
        }
        break;
      }
      default:
        ADD_FAILURE() << "unexpected op";
    }
  }
}

// Weights then bias per weighted node, the blocks in node order from word 0 without gaps, ending at weightCount.
TEST_P(ModelTables, WeightBlocksFollowEachOther) {
  // The cursor is the word where the next block must begin. The first segmentation convolution, 3
  // x 3 from 3 to 16 channels, has 432 weights from word 0 and 16 biases from word 432, so the
  // next block starts at 448.
  int64_t cursor = 0;
  for (int32_t i = 0; i < m_.nodeCount; ++i) {
    const NodeDef& n = m_.nodes[i];
    if (n.op != fxnn::kConv && n.op != fxnn::kDwConv && n.op != fxnn::kTConv) continue;
    SCOPED_TRACE("node " + std::to_string(i));
    const int64_t cin = T(n.in0).c, cout = T(n.out).c;
    const int64_t window = int64_t{n.args[fxnn::kKernelH]} * n.args[fxnn::kKernelW];
    // A depthwise convolution has one window per output channel; the other two connect every input
    // channel with every output channel.
    const int64_t weights = n.op == fxnn::kDwConv ? window * cout : window * cin * cout;
    EXPECT_EQ(n.args[fxnn::kWeightOffset], cursor);
    // A missing bias is accepted only on depthwise nodes of models with fusedActivations set;
    // elsewhere -1 fails the comparison in the other branch.
    if (c_.fusedActivations && n.op == fxnn::kDwConv && n.args[fxnn::kBiasOffset] == -1) {  // no bias
      // The cursor continues from the stored offset, not from the expected one, so a single
      // shifted block is reported where it occurs and does not make all later nodes fail.
      cursor = int64_t{n.args[fxnn::kWeightOffset]} + weights;
    } else {
      EXPECT_EQ(n.args[fxnn::kBiasOffset], n.args[fxnn::kWeightOffset] + weights);
      cursor = int64_t{n.args[fxnn::kBiasOffset]} + cout;
    }
    ASSERT_LE(cursor, m_.weightCount);
  }
  // Equality here also catches words left over after the last block, which the bound inside the
  // loop lets through.
  EXPECT_EQ(cursor, m_.weightCount);
}

// A conversion that read the wrong bytes shows up as infinities or NaNs among the weights.
TEST_P(ModelTables, WeightsAreFinite) {
  for (int32_t i = 0; i < m_.weightCount; ++i) {
    // ASSERT stops at the first bad word; a misread blob could otherwise report a failure for each
    // of up to 4717432 words.
    ASSERT_TRUE(std::isfinite(fxnn::HalfToFloat(m_.weights[i]))) << "word " << i << " = " << m_.weights[i];
  }
}

TEST_P(ModelTables, BufferMemory) {
  int64_t total = 0;
  // The first factor is widened so that the whole product is computed in 64 bits.
  for (int32_t i = 0; i < m_.tensorCount; ++i) total += int64_t{T(i).n} * T(i).h * T(i).w * T(i).c;
  EXPECT_EQ(total, c_.bufferElements);
}

// ValuesIn reads kModels during static initialisation. The array holds maps and is itself built
// then, so it must stay defined above this line in the same file.
INSTANTIATE_TEST_SUITE_P(Models, ModelTables, testing::ValuesIn(kModels), CaseName);

// The two segmentation models are one network at two input sizes: the same nodes and channel counts, apart from the
// parameters of their Mean nodes, which the engine does not read.
TEST(SegmentationModels, ShareTheirNodesAndChannels) {
  const ModelDef &land = fxnn::seg_land_model, &sq = fxnn::seg_sq_model;
  // The loop indexes both node tables with one counter, so unequal counts must end the test here.
  ASSERT_EQ(land.nodeCount, sq.nodeCount);
  for (int32_t i = 0; i < land.nodeCount; ++i) {
    const NodeDef &a = land.nodes[i], &b = sq.nodes[i];
    EXPECT_EQ(a.op, b.op) << i;
    EXPECT_EQ(a.in0, b.in0) << i;
    EXPECT_EQ(a.in1, b.in1) << i;
    // Mean arguments differ by design: the landscape model has zeros, while the square one stores
    // the input's side as kernel and stride, 64 for a 64 x 64 input.
    if (a.op != fxnn::kMean) {
      for (int k = 0; k < 8; ++k) EXPECT_EQ(a.args[k], b.args[k]) << i << " arg " << k;
    }
  }
  for (int32_t i = 0; i < land.tensorCount; ++i) EXPECT_EQ(land.tensors[i].c, sq.tensors[i].c) << i;
}

// The finder's two sizes are one network over one weight blob: the same nodes, arguments and channels.
TEST(FinderModels, ShareNodesChannelsAndWeights) {
  const ModelDef &wide = fxnn::finder_wide_model, &tall = fxnn::finder_tall_model;
  // Compares addresses, not contents: both descriptors must point at the same array, so the blob
  // exists once.
  EXPECT_EQ(wide.weights, tall.weights);
  ASSERT_EQ(wide.nodeCount, tall.nodeCount);
  for (int32_t i = 0; i < wide.nodeCount; ++i) {
    const NodeDef &a = wide.nodes[i], &b = tall.nodes[i];
    EXPECT_EQ(a.op, b.op) << i;
    EXPECT_EQ(a.in0, b.in0) << i;
    EXPECT_EQ(a.in1, b.in1) << i;
    // No op is excepted, as this network has no Mean nodes. The arguments include the weight and
    // bias offsets, so equal arguments over one blob mean equal weights at every node.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a.args[k], b.args[k]) << i << " arg " << k;
  }
  for (int32_t i = 0; i < wide.tensorCount; ++i) EXPECT_EQ(wide.tensors[i].c, tall.tensors[i].c) << i;
  // Exact equality is sound because the constant is 1028 * 2^-17, which a float holds without
  // rounding.
  EXPECT_EQ(fxnn::finder_input_scale, 0.007843017578125f);
}

// Everything else about the two models agrees, so only this test notices one blob embedded under
// both names. Some words may coincide by chance, hence a threshold and not full inequality: of
// 106401 words, at least 53201 must differ.
TEST(SegmentationModels, CarryDifferentWeights) {
  int differing = 0;
  for (int32_t i = 0; i < fxnn::seg_land_model.weightCount; ++i) {
    differing += fxnn::seg_land_weights[i] != fxnn::seg_sq_weights[i];
  }
  EXPECT_GT(differing, fxnn::seg_land_model.weightCount / 2);
}

}  // namespace
