// The embedded networks against their published outline, written here independently of the tables: a small builder
// replays each network block by block (in the tables' execution order) and every node is compared with it: op,
// inputs (so skip connections), kernel, stride, SAME padding for windows above 1 x 1, output channels, and the
// op-specific parameters (resize flags, pad amounts, concat axes, the finder's fused activations and bias-free
// depthwise convolutions).
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "nn/model.h"
#include "nn/models/models.h"

namespace {

using fxnn::ModelDef;
using fxnn::NodeDef;

struct Expected {
  int32_t op, in0, in1;
  int32_t kernel = 0, stride = 0;                  // square windows; 0 = not a window op
  int32_t channels = 0;                            // output channels
  std::vector<std::pair<int, int32_t>> args = {};  // further (position, value) checks
};

// Appends expected nodes; each call returns the tensor the node writes (node i writes tensor i + 1).
class Outline {
 public:
  explicit Outline(int32_t inputChannels) : channels_{inputChannels} {}

  int32_t Conv(int32_t in, int32_t k, int32_t s, int32_t c) { return Add({fxnn::kConv, in, -1, k, s, c}); }
  int32_t Dw(int32_t in, int32_t k, int32_t s) { return Add({fxnn::kDwConv, in, -1, k, s, C(in)}); }
  int32_t TConv(int32_t in, int32_t k, int32_t s, int32_t c) { return Add({fxnn::kTConv, in, -1, k, s, c}); }
  int32_t MaxPool(int32_t in, int32_t k, int32_t s) { return Add({fxnn::kMaxPool, in, -1, k, s, C(in)}); }
  int32_t Unary(int32_t op, int32_t in) { return Add({op, in, -1, 0, 0, C(in)}); }
  int32_t Binary(int32_t op, int32_t a, int32_t b) { return Add({op, a, b, 0, 0, C(a) > C(b) ? C(a) : C(b)}); }
  int32_t Mean(int32_t in) { return Add({fxnn::kMean, in, -1, 0, 0, C(in)}); }
  // Bilinear, half-pixel centres, no corner alignment.
  int32_t Resize(int32_t in) {
    return Add(
        {fxnn::kResize, in, -1, 0, 0, C(in), {{fxnn::kAlignCorners, 0}, {fxnn::kHalfPixel, 1}, {fxnn::kNearest, 0}}});
  }
  // Zero channels appended after the existing ones, nothing else padded.
  int32_t PadChannels(int32_t in, int32_t growth) {
    return Add({fxnn::kPad,
                in,
                -1,
                0,
                0,
                C(in) + growth,
                {{fxnn::kPadTop, 0},
                 {fxnn::kPadBottom, 0},
                 {fxnn::kPadLeft, 0},
                 {fxnn::kPadRight, 0},
                 {fxnn::kPadChanBefore, 0},
                 {fxnn::kPadChanAfter, growth}}});
  }
  int32_t Reshape(int32_t in, int32_t c) { return Add({fxnn::kReshape, in, -1, 0, 0, c}); }
  // Convolutions with a fused activation (the person finder's), and a depthwise one without bias.
  int32_t ConvAct(int32_t in, int32_t k, int32_t s, int32_t c, int32_t act) {
    return Add({fxnn::kConv, in, -1, k, s, c, {{fxnn::kAct, act}}});
  }
  int32_t DwAct(int32_t in, int32_t k, int32_t s, int32_t act) {
    return Add({fxnn::kDwConv, in, -1, k, s, C(in), {{fxnn::kAct, act}}});
  }
  int32_t DwNoBias(int32_t in, int32_t k) {
    return Add({fxnn::kDwConv, in, -1, k, 1, C(in), {{fxnn::kAct, fxnn::kActNone}, {fxnn::kBiasOffset, -1}}});
  }
  int32_t JoinChannels(int32_t a, int32_t b) {
    return Add({fxnn::kConcat, a, b, 0, 0, C(a) + C(b), {{fxnn::kAxis, 3}}});
  }
  int32_t Append(int32_t a, int32_t b) { return Add({fxnn::kConcat, a, b, 0, 0, C(a), {{fxnn::kAxis, 1}}}); }

  // Squeeze-excite: Mean, 1x1 E->R, Relu, 1x1 R->E, Sigmoid, then x times that gate.
  int32_t SqueezeExcite(int32_t x, int32_t r) {
    const int32_t gate = Unary(fxnn::kSigmoid, Conv(Unary(fxnn::kRelu, Conv(Mean(x), 1, 1, r)), 1, 1, C(x)));
    return Binary(fxnn::kMul, x, gate);
  }

  const std::vector<Expected>& nodes() const { return nodes_; }

 private:
  int32_t C(int32_t t) const { return channels_[static_cast<size_t>(t)]; }
  int32_t Add(Expected e) {
    nodes_.push_back(e);
    channels_.push_back(e.channels);
    return static_cast<int32_t>(nodes_.size());
  }

  std::vector<int32_t> channels_;
  std::vector<Expected> nodes_;
};

Outline Segmentation() {
  Outline o(3);
  const int32_t hs = fxnn::kHardSwish, relu = fxnn::kRelu;
  const int32_t s1 = o.Unary(hs, o.Conv(0, 3, 2, 16));
  // Block 1.
  int32_t x = o.Unary(relu, o.Dw(o.Unary(relu, o.Conv(s1, 1, 1, 16)), 3, 2));
  const int32_t s2 = o.Conv(o.SqueezeExcite(x, 8), 1, 1, 16);
  // Blocks 2 and 3.
  const int32_t b2 = o.Conv(o.Unary(relu, o.Dw(o.Unary(relu, o.Conv(s2, 1, 1, 72)), 3, 2)), 1, 1, 24);
  x = o.Conv(o.Unary(relu, o.Dw(o.Unary(relu, o.Conv(b2, 1, 1, 88)), 3, 1)), 1, 1, 24);
  const int32_t s3 = o.Binary(fxnn::kAdd, x, b2);
  // Block 4, then the residual blocks 5 to 8.
  x = o.Unary(hs, o.Dw(o.Unary(hs, o.Conv(s3, 1, 1, 96)), 5, 2));
  int32_t s4 = o.Conv(o.SqueezeExcite(x, 24), 1, 1, 32);
  for (int32_t e : {128, 128, 96, 96}) {
    x = o.Unary(hs, o.Dw(o.Unary(hs, o.Conv(s4, 1, 1, e)), 5, 1));
    x = o.Conv(o.SqueezeExcite(x, e / 4), 1, 1, 32);
    s4 = o.Binary(fxnn::kAdd, x, s4);
  }
  // Head: a 1x1 branch gated by a global one.
  const int32_t mean = o.Mean(s4);
  const int32_t a = o.Conv(s4, 1, 1, 128), b = o.Conv(mean, 1, 1, 128);
  const int32_t ra = o.Unary(relu, a), sb = o.Unary(fxnn::kSigmoid, b);
  x = o.Binary(fxnn::kMul, ra, sb);
  // Up-stages with the skips S3, S2, S1.
  for (const auto& [skip, c] : {std::pair<int32_t, int32_t>{s3, 24}, {s2, 16}, {s1, 16}}) {
    const int32_t u = o.Conv(o.Resize(x), 1, 1, c);
    const int32_t g = o.Binary(fxnn::kAdd, skip, u);
    const int32_t gate = o.Unary(fxnn::kSigmoid, o.Conv(o.Unary(relu, o.Conv(o.Mean(g), 1, 1, c)), 1, 1, c));
    const int32_t f = o.Binary(fxnn::kAdd, o.Binary(fxnn::kMul, skip, gate), u);
    const int32_t r = o.Unary(relu, o.Conv(f, 1, 1, c));
    x = o.Binary(fxnn::kAdd, r, o.Unary(relu, o.Dw(r, 3, 1)));
  }
  o.Unary(fxnn::kSigmoid, o.TConv(x, 2, 2, 1));
  return o;
}

Outline FaceShortRange() {
  Outline o(3);
  int32_t x = o.Unary(fxnn::kRelu, o.Conv(0, 5, 2, 24));
  struct Block {
    int32_t in, out, stride;
  };
  const Block blocks[] = {{24, 24, 1}, {24, 28, 1}, {28, 32, 2}, {32, 36, 1}, {36, 42, 1}, {42, 48, 2},
                          {48, 56, 1}, {56, 64, 1}, {64, 72, 1}, {72, 80, 1}, {80, 88, 1}, {88, 96, 2},
                          {96, 96, 1}, {96, 96, 1}, {96, 96, 1}, {96, 96, 1}};
  int32_t f16 = -1;
  for (size_t i = 0; i < std::size(blocks); ++i) {
    const Block& b = blocks[i];
    const int32_t dw = o.Dw(x, 3, b.stride);
    int32_t shortcut = b.stride == 2 ? o.MaxPool(x, 2, 2) : x;
    const int32_t conv = o.Conv(dw, 1, 1, b.out);
    if (b.out > b.in) shortcut = o.PadChannels(shortcut, b.out - b.in);
    x = o.Unary(fxnn::kRelu, o.Binary(fxnn::kAdd, shortcut, conv));
    if (i == 10) f16 = x;
  }
  const int32_t f8 = x;
  const int32_t scores16 = o.Conv(f16, 1, 1, 2), scores8 = o.Conv(f8, 1, 1, 6);
  const int32_t boxes16 = o.Conv(f16, 1, 1, 32), boxes8 = o.Conv(f8, 1, 1, 96);
  const int32_t r0 = o.Reshape(scores16, 1), r1 = o.Reshape(scores8, 1);
  const int32_t r2 = o.Reshape(boxes16, 16), r3 = o.Reshape(boxes8, 16);
  o.Append(r0, r1);
  o.Append(r2, r3);
  return o;
}

// The person finder: a MobileNetV2 (width 1.5) backbone, a feature pyramid climbing back from 1/32 to 1/4 with the
// features at 1/16, 1/8 and 1/4 added in, and five heads on the 1/4 grid: centre (with its sigmoid), box size, box
// offset, keypoint heatmap (with its sigmoid) and keypoint regression, the last four joined along the channels.
Outline Finder() {
  Outline o(3);
  const int32_t relu6 = fxnn::kActRelu6, relu = fxnn::kActRelu, none = fxnn::kActNone;
  int32_t x = o.ConvAct(0, 3, 2, 48, relu6);
  x = o.ConvAct(o.DwAct(x, 3, 1, relu6), 1, 1, 24, none);
  // Inverted residual stages, expansion 6: output channels, blocks, the first block's stride. A block adds its
  // input back when it keeps the size and the channels.
  struct Stage {
    int32_t c, blocks, stride;
  };
  const Stage stages[] = {{40, 2, 2}, {48, 3, 2}, {96, 4, 2}, {144, 3, 1}, {240, 3, 2}, {480, 1, 1}};
  int32_t channels = 24;
  std::vector<int32_t> ends;  // each stage's result
  for (const Stage& st : stages) {
    for (int32_t b = 0; b < st.blocks; ++b) {
      const int32_t expanded = o.ConvAct(x, 1, 1, 6 * channels, relu6);
      const int32_t depthwise = o.DwAct(expanded, 3, b == 0 ? st.stride : 1, relu6);
      const int32_t projected = o.ConvAct(depthwise, 1, 1, st.c, none);
      x = b == 0 ? projected : o.Binary(fxnn::kAdd, x, projected);
      channels = st.c;
    }
    ends.push_back(x);
  }
  int32_t top = o.ConvAct(o.ConvAct(x, 1, 1, 1280, relu6), 1, 1, 64, none);
  // The pyramid: up, add the lateral 1x1 of the finer feature, a depthwise 3x3 without bias, a 1x1 with Relu.
  const std::pair<int32_t, int32_t> laterals[] = {{ends[2], 32}, {ends[1], 24}, {ends[0], 24}};
  int32_t topChannels = 64;
  for (const auto& [feature, c] : laterals) {
    const int32_t up = o.Resize(top);
    const int32_t lateral = o.ConvAct(feature, 1, 1, topChannels, none);
    top = o.ConvAct(o.DwNoBias(o.Binary(fxnn::kAdd, up, lateral), 3), 1, 1, c, relu);
    topChannels = c;
  }
  const auto head = [&](int32_t c) { return o.ConvAct(o.ConvAct(o.DwNoBias(top, 3), 1, 1, 96, relu), 1, 1, c, none); };
  o.Unary(fxnn::kSigmoid, head(1));
  const int32_t scale = head(2);
  const int32_t boxes = o.JoinChannels(scale, head(2));
  const int32_t heatmap = o.JoinChannels(boxes, o.Unary(fxnn::kSigmoid, head(17)));
  o.JoinChannels(heatmap, head(34));
  return o;
}

struct OutlineCase {
  const char* name;
  const ModelDef* model;
  std::function<Outline()> outline;
};

class ModelOutline : public testing::TestWithParam<OutlineCase> {};

TEST_P(ModelOutline, EveryNodeMatches) {
  const ModelDef& m = *GetParam().model;
  const Outline outline = GetParam().outline();
  const std::vector<Expected>& want = outline.nodes();
  ASSERT_EQ(static_cast<size_t>(m.nodeCount), want.size());
  for (int32_t i = 0; i < m.nodeCount; ++i) {
    const NodeDef& n = m.nodes[i];
    const Expected& e = want[static_cast<size_t>(i)];
    SCOPED_TRACE("node " + std::to_string(i));
    ASSERT_EQ(n.op, e.op);
    EXPECT_EQ(n.in0, e.in0);
    EXPECT_EQ(n.in1, e.in1);
    EXPECT_EQ(m.tensors[n.out].c, e.channels);
    if (e.kernel > 0) {
      EXPECT_EQ(n.args[fxnn::kKernelH], e.kernel);
      EXPECT_EQ(n.args[fxnn::kKernelW], e.kernel);
      EXPECT_EQ(n.args[fxnn::kStrideH], e.stride);
      EXPECT_EQ(n.args[fxnn::kStrideW], e.stride);
      if (e.kernel > 1 && (n.op == fxnn::kConv || n.op == fxnn::kDwConv)) {
        EXPECT_EQ(n.args[fxnn::kPadding], fxnn::kSame);
      }
    }
    for (const auto& [position, value] : e.args) EXPECT_EQ(n.args[position], value) << "arg " << position;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelOutline,
                         testing::Values(OutlineCase{"seg_land", &fxnn::seg_land_model, Segmentation},
                                         OutlineCase{"seg_sq", &fxnn::seg_sq_model, Segmentation},
                                         OutlineCase{"face_sr", &fxnn::face_sr_model, FaceShortRange},
                                         OutlineCase{"finder_wide", &fxnn::finder_wide_model, Finder},
                                         OutlineCase{"finder_tall", &fxnn::finder_tall_model, Finder}),
                         [](const testing::TestParamInfo<OutlineCase>& info) { return info.param.name; });

// Spatial sizes as fractions of the input: the encoder's results S1..S4 at 1/2, 1/4, 1/8 and 1/16, the decoder
// climbing back, the transposed convolution restoring the full size.
struct SizeCase {
  const char* name;
  const ModelDef* model;
  int32_t tensor, h, w;
};

class TensorSize : public testing::TestWithParam<SizeCase> {};

TEST_P(TensorSize, IsAsOutlined) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(c.model->tensors[c.tensor].h, c.h);
  EXPECT_EQ(c.model->tensors[c.tensor].w, c.w);
}

INSTANTIATE_TEST_SUITE_P(Places, TensorSize,
                         testing::Values(SizeCase{"LandStemHalf", &fxnn::seg_land_model, 2, 72, 128},
                                         SizeCase{"LandBlock1Quarter", &fxnn::seg_land_model, 13, 36, 64},
                                         SizeCase{"LandBlock3Eighth", &fxnn::seg_land_model, 24, 18, 32},
                                         SizeCase{"LandBlock8Sixteenth", &fxnn::seg_land_model, 83, 9, 16},
                                         SizeCase{"LandLastStageHalf", &fxnn::seg_land_model, 134, 72, 128},
                                         SizeCase{"LandOutputFull", &fxnn::seg_land_model, 136, 144, 256},
                                         SizeCase{"SquareStemHalf", &fxnn::seg_sq_model, 2, 128, 128},
                                         SizeCase{"SquareBlock8Sixteenth", &fxnn::seg_sq_model, 83, 16, 16},
                                         SizeCase{"SquareOutputFull", &fxnn::seg_sq_model, 136, 256, 256},
                                         SizeCase{"FaceStem", &fxnn::face_sr_model, 2, 64, 64},
                                         SizeCase{"FaceBlock3", &fxnn::face_sr_model, 17, 32, 32},
                                         SizeCase{"FaceFeature16", &fxnn::face_sr_model, 58, 16, 16},
                                         SizeCase{"FaceFeature8", &fxnn::face_sr_model, 80, 8, 8},
                                         SizeCase{"FinderWideStemHalf", &fxnn::finder_wide_model, 1, 128, 224},
                                         SizeCase{"FinderWideQuarter", &fxnn::finder_wide_model, 10, 64, 112},
                                         SizeCase{"FinderWideEighth", &fxnn::finder_wide_model, 21, 32, 56},
                                         SizeCase{"FinderWideSixteenth", &fxnn::finder_wide_model, 36, 16, 28},
                                         SizeCase{"FinderWideThirtySecond", &fxnn::finder_wide_model, 63, 8, 14},
                                         SizeCase{"FinderWideCentre", &fxnn::finder_wide_model, 82, 64, 112},
                                         SizeCase{"FinderTallThirtySecond", &fxnn::finder_tall_model, 63, 11, 14},
                                         SizeCase{"FinderTallBoxes", &fxnn::finder_tall_model, 89, 88, 112},
                                         SizeCase{"FinderTallKeypoints", &fxnn::finder_tall_model, 98, 88, 112}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// The Mean nodes: the landscape model's come from a mean over height and width and carry no parameters; the
// square model's come from an average pool over the whole input and keep that window (padding VALID).
TEST(MeanNodes, LandscapeCarryNoParameters) {
  for (int32_t i = 0; i < fxnn::seg_land_model.nodeCount; ++i) {
    const NodeDef& n = fxnn::seg_land_nodes[i];
    if (n.op != fxnn::kMean) continue;
    for (int a = 0; a < 8; ++a) EXPECT_EQ(n.args[a], 0) << "node " << i << " arg " << a;
  }
}

TEST(MeanNodes, SquareCarryTheWholeInputWindow) {
  int means = 0;
  for (int32_t i = 0; i < fxnn::seg_sq_model.nodeCount; ++i) {
    const NodeDef& n = fxnn::seg_sq_nodes[i];
    if (n.op != fxnn::kMean) continue;
    ++means;
    const fxnn::TensorDef& in = fxnn::seg_sq_tensors[n.in0];
    ASSERT_EQ(in.h, in.w);
    for (int a : {fxnn::kStrideW, fxnn::kStrideH, fxnn::kKernelH, fxnn::kKernelW}) {
      EXPECT_EQ(n.args[a], in.h) << "node " << i << " arg " << a;
    }
    EXPECT_EQ(n.args[fxnn::kPadding], fxnn::kValid) << "node " << i;
  }
  EXPECT_EQ(means, 10);
}

// The final transposed convolution: 2 x 2 at stride 2, so that its windows tile the output exactly and no
// padding arises (the file marks it SAME, which here is the same as VALID).
TEST(TransposedConvolution, DoublesTheSizeWithoutOverlap) {
  for (const ModelDef* m : {&fxnn::seg_land_model, &fxnn::seg_sq_model}) {
    const NodeDef& n = m->nodes[134];
    ASSERT_EQ(n.op, fxnn::kTConv);
    EXPECT_EQ(m->tensors[n.out].h, 2 * m->tensors[n.in0].h);
    EXPECT_EQ(m->tensors[n.out].w, 2 * m->tensors[n.in0].w);
    EXPECT_EQ(n.args[fxnn::kKernelH], n.args[fxnn::kStrideH]);
    EXPECT_EQ(n.args[fxnn::kKernelW], n.args[fxnn::kStrideW]);
  }
}

// The face detector's rows of anchors: 16 x 16 cells with 2 anchors, then 8 x 8 cells with 6.
TEST(FaceHeads, FlattenIntoRowsOfAnchors) {
  const fxnn::TensorDef* t = fxnn::face_sr_tensors;
  const struct {
    int32_t tensor, w, c;
  } rows[] = {{85, 512, 1}, {86, 384, 1}, {87, 512, 16}, {88, 384, 16}, {89, 896, 1}, {90, 896, 16}};
  for (const auto& r : rows) {
    EXPECT_EQ(t[r.tensor].h, 1) << r.tensor;
    EXPECT_EQ(t[r.tensor].w, r.w) << r.tensor;
    EXPECT_EQ(t[r.tensor].c, r.c) << r.tensor;
  }
}

}  // namespace
