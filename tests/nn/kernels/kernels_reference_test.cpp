// The kernels' arithmetic on small hand-worked cases, for every table this CPU runs (the scalar reference
// included): activation of NaN, signed zeros and out-of-range values, windows partly or wholly outside the input,
// empty kernels, subnormal values, and the transposed convolution's one-tap-per-output form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/nn/kernels/conv_case.h"

namespace fxnn {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kTiny = std::ldexp(1.0f, -140);  // subnormal

struct RefCase {
  std::string name;
  Op op;
  ConvArgs shape;  // all but the pointers
  std::vector<float> in, weights, bias, expected;
};

ConvArgs Shape(int32_t inH, int32_t inW, int32_t cin, int32_t outH, int32_t outW, int32_t cout, int32_t k,
               int32_t stride, int32_t pad, int32_t act) {
  ConvArgs a{};
  a.inH = inH, a.inW = inW, a.cin = cin, a.outH = outH, a.outW = outW, a.cout = cout;
  a.kernelH = a.kernelW = k, a.strideH = a.strideW = stride, a.padTop = a.padLeft = pad, a.act = act;
  return a;
}

RefCase Make(std::string name, Op op, ConvArgs shape, std::vector<float> in, std::vector<float> weights,
             std::vector<float> bias, std::vector<float> expected) {
  return {std::move(name), op, shape, std::move(in), std::move(weights), std::move(bias), std::move(expected)};
}

std::vector<float> Iota(int n, float from = 1.0f) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

std::vector<RefCase> Cases() {
  std::vector<RefCase> c;
  // One input channel, weight 1, bias -0: the output is the input itself, then activated.
  const std::vector<float> values = {7.5f, -0.5f, kNaN, -0.0f, kInf, -kInf, kTiny};
  c.push_back(Make("act_none", Op::kConv1x1, Shape(1, 7, 1, 1, 7, 1, 1, 1, 0, 0), values, {1.0f}, {-0.0f}, values));
  c.push_back(Make("act_relu", Op::kConv1x1, Shape(1, 7, 1, 1, 7, 1, 1, 1, 0, 1), values, {1.0f}, {-0.0f},
                   {7.5f, 0.0f, 0.0f, 0.0f, kInf, 0.0f, kTiny}));
  c.push_back(Make("act_relu6", Op::kConv1x1, Shape(1, 7, 1, 1, 7, 1, 1, 1, 0, 2), values, {1.0f}, {-0.0f},
                   {6.0f, 0.0f, 6.0f, -0.0f, 6.0f, 0.0f, kTiny}));
  c.push_back(
      Make("act_3_is_none", Op::kConv1x1, Shape(1, 7, 1, 1, 7, 1, 1, 1, 0, 3), values, {1.0f}, {-0.0f}, values));
  // A subnormal product is kept: 2^-140 * 0.5 = 2^-141, plus a subnormal bias.
  c.push_back(Make("subnormals_kept", Op::kConv1x1, Shape(1, 1, 1, 1, 1, 1, 1, 1, 0, 0), {kTiny}, {0.5f}, {kTiny},
                   {kTiny * 1.5f}));
  // SAME 3x3 stride 2 on 4x4 -> 2x2: total padding 1, all of it after; output (1, 1) sees rows and columns 2-3.
  c.push_back(Make("same_3x3_s2_padding_after", Op::kConv, Shape(4, 4, 1, 2, 2, 1, 3, 2, 0, 0), Iota(16),
                   std::vector<float>(9, 1.0f), {0.5f},
                   {0.5f + 1 + 2 + 3 + 5 + 6 + 7 + 9 + 10 + 11, 0.5f + 3 + 4 + 7 + 8 + 11 + 12,
                    0.5f + 9 + 10 + 11 + 13 + 14 + 15, 0.5f + 11 + 12 + 15 + 16}));
  // Window origin (1, 1) before the input: output (0, 0) sees only input rows and columns 0-1.
  c.push_back(Make("window_partly_outside", Op::kConv, Shape(3, 3, 1, 1, 1, 1, 3, 1, 1, 0), Iota(9),
                   std::vector<float>(9, 1.0f), {0.0f}, {1 + 2 + 4 + 5}));
  c.push_back(Make("window_wholly_outside_keeps_bias", Op::kConv, Shape(2, 2, 1, 1, 2, 2, 3, 1, 9, 1), Iota(4),
                   std::vector<float>(18, 1.0f), {-1.0f, 2.0f}, {0.0f, 2.0f, 0.0f, 2.0f}));
  c.push_back(Make("kernel_0_gives_bias", Op::kConv, Shape(2, 2, 1, 2, 2, 1, 0, 1, 0, 2), Iota(4), {}, {7.5f},
                   {6.0f, 6.0f, 6.0f, 6.0f}));
  c.push_back(Make("pointwise_stride_2", Op::kConv, Shape(3, 3, 1, 2, 2, 1, 1, 2, 0, 0), Iota(9), {2.0f}, {0.0f},
                   {2.0f, 6.0f, 14.0f, 18.0f}));
  // Depthwise, two channels with weights 1 and -1: the centre sums all nine taps, a corner four.
  {
    std::vector<float> in(18), w(18);
    for (int i = 0; i < 9; ++i) in[2 * i] = in[2 * i + 1] = static_cast<float>(i + 1), w[2 * i] = 1, w[2 * i + 1] = -1;
    c.push_back(Make("dwconv_same_3x3_corner_and_centre", Op::kDwConv, Shape(3, 3, 2, 3, 3, 2, 3, 1, 1, 0), in, w,
                     {0.0f, 0.0f}, {12, -12, 21, -21, 16, -16, 27, -27, 45, -45, 33, -33, 24, -24, 39, -39, 28, -28}));
  }
  // Transposed 2x2 stride 2, VALID: output (oy, ox) = bias + sum over ci of in(oy/2, ox/2, ci) * w(oy%2, ox%2, ci).
  c.push_back(Make("tconv_2x2_s2_one_tap_each", Op::kTConv, Shape(1, 2, 2, 2, 4, 1, 2, 2, 0, 0), {1, 2, 3, 4},
                   {1, 10, 2, 20, 3, 30, 4, 40}, {0.5f}, {21.5f, 42.5f, 43.5f, 86.5f, 63.5f, 84.5f, 129.5f, 172.5f}));
  return c;
}

const Isa kIsas[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512, Isa::kNeon};

class KernelsReferenceTest : public testing::TestWithParam<std::tuple<Isa, RefCase>> {};

TEST_P(KernelsReferenceTest, GivesTheWorkedResult) {
  const auto& [isa, c] = GetParam();
  const Kernels* k = KernelsFor(isa);
  if (!k) GTEST_SKIP() << "this CPU lacks the instruction set";
  std::vector<float> in = c.in, weights = c.weights, bias = c.bias, out(c.expected.size(), ConvData::Marker());
  ConvArgs a = c.shape;
  a.in = in.data(), a.weights = weights.data(), a.bias = bias.data(), a.out = out.data();
  RunKernel(*k, c.op, a);
  for (size_t i = 0; i < out.size(); ++i) {
    const bool same = Bits(out[i]) == Bits(c.expected[i]) || (std::isnan(out[i]) && std::isnan(c.expected[i]));
    EXPECT_TRUE(same) << k->name << " element " << i << ": " << out[i] << ", expected " << c.expected[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Worked, KernelsReferenceTest,
                         testing::Combine(testing::ValuesIn(kIsas), testing::ValuesIn(Cases())),
                         [](const testing::TestParamInfo<KernelsReferenceTest::ParamType>& info) {
                           return std::string(IsaName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace fxnn
