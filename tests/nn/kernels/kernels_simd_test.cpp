// Every vector table against the scalar reference, bit for bit, on shapes around the tiles' edges: channel counts
// around 4, 8, 16 and 32 lanes, pixel runs around 4, 8 and 16, borders of SAME and VALID windows, and the
// instruction sets' partial vectors. Tables this CPU cannot run (the other architecture's among them) are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "tests/nn/kernels/conv_case.h"

namespace fxnn {
namespace {

std::string Name(const char* op, int32_t h, int32_t w, int32_t cin, int32_t cout, int32_t k = 1, int32_t s = 1,
                 bool same = true, int32_t act = 0) {
  std::string n = std::string(op) + "_" + std::to_string(h) + "x" + std::to_string(w) + "_c" + std::to_string(cin) +
                  "to" + std::to_string(cout);
  if (k != 1 || s != 1) n += "_k" + std::to_string(k) + "s" + std::to_string(s) + (same ? "same" : "valid");
  if (act) n += "_act" + std::to_string(act);
  return n;
}

std::vector<ConvCase> Cases() {
  std::vector<ConvCase> cases;
  const int32_t channels[] = {1, 2, 3, 4, 6, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 48, 72, 88, 96, 128};
  // Pointwise: every channel count on 17 pixels (two tiles of 8 and a tail), and pixel runs around the tiles.
  for (int32_t co : channels) cases.push_back({Name("conv1x1", 1, 17, 5, co), Op::kConv1x1, 1, 17, 5, co, 1, 1, 1, 1});
  for (int32_t ci : {1, 3, 16, 24, 88}) {
    cases.push_back({Name("conv1x1", 3, 3, ci, 24), Op::kConv1x1, 3, 3, ci, 24, 1, 1, 1, 1});
  }
  for (int32_t w : {1, 3, 4, 5, 7, 8, 9, 16, 33}) {
    cases.push_back({Name("conv1x1", 2, w, 16, 16), Op::kConv1x1, 2, w, 16, 16, 1, 1, 1, 1});
  }
  cases.push_back({Name("conv1x1", 4, 4, 0, 9, 1, 1, true, 1), Op::kConv1x1, 4, 4, 0, 9, 1, 1, 1, 1, true, 1});
  for (int32_t act : {1, 2, 3}) {
    cases.push_back({Name("conv1x1", 5, 7, 24, 72, 1, 1, true, act) + "_specials", Op::kConv1x1, 5, 7, 24, 72, 1, 1, 1,
                     1, true, act, true});
  }
  // General convolution: the stems, other kernels and strides, outputs one pixel short of and past a tile.
  for (int32_t w : {1, 2, 13, 15, 16, 17, 18, 33}) {
    for (int32_t co : {16, 24}) cases.push_back({Name("conv", 5, w, 3, co, 3, 2), Op::kConv, 5, w, 3, co, 3, 3, 2, 2});
  }
  for (int32_t co : {1, 3, 17, 33})
    cases.push_back({Name("conv", 9, 20, 3, co, 5, 2), Op::kConv, 9, 20, 3, co, 5, 5, 2, 2});
  cases.push_back({Name("conv", 7, 19, 4, 8, 3, 1), Op::kConv, 7, 19, 4, 8, 3, 3, 1, 1});
  cases.push_back({Name("conv", 7, 19, 4, 8, 3, 1, false), Op::kConv, 7, 19, 4, 8, 3, 3, 1, 1, false});
  cases.push_back({Name("conv", 6, 21, 16, 20, 1, 2, false), Op::kConv, 6, 21, 16, 20, 1, 1, 2, 2, false});
  cases.push_back({Name("conv", 3, 4, 5, 6, 7, 1), Op::kConv, 3, 4, 5, 6, 7, 7, 1, 1});
  cases.push_back({"conv_6x19_c3to16_k2x3s1x2same", Op::kConv, 6, 19, 3, 16, 2, 3, 1, 2});
  cases.push_back({Name("conv", 2, 2, 3, 5, 1, 3), Op::kConv, 2, 2, 3, 5, 1, 1, 3, 3, true, 1});
  cases.push_back({"conv_4x9_c3to5_k0", Op::kConv, 4, 9, 3, 5, 0, 0, 1, 1, true, 2});
  for (int32_t act : {1, 2, 3}) {
    cases.push_back({Name("conv", 9, 18, 3, 24, 5, 2, true, act) + "_specials", Op::kConv, 9, 18, 3, 24, 5, 5, 2, 2,
                     true, act, true});
  }
  // Depthwise: every channel count, stride 1 and 2, 3x3 and 5x5, SAME and VALID, widths around the tiles.
  for (int32_t c : channels) {
    cases.push_back({Name("dwconv", 6, 11, c, c, 3, 1), Op::kDwConv, 6, 11, c, c, 3, 3, 1, 1});
    cases.push_back({Name("dwconv", 7, 18, c, c, 5, 2), Op::kDwConv, 7, 18, c, c, 5, 5, 2, 2});
  }
  for (int32_t w : {1, 3, 4, 5, 7, 8, 9, 10, 16, 17, 34}) {
    cases.push_back({Name("dwconv", 4, w, 16, 16, 3, 2), Op::kDwConv, 4, w, 16, 16, 3, 3, 2, 2});
    cases.push_back({Name("dwconv", 3, w, 24, 24, 3, 1, false), Op::kDwConv, 3, w, 24, 24, 3, 3, 1, 1, false});
  }
  cases.push_back({Name("dwconv", 3, 4, 8, 8, 7, 1), Op::kDwConv, 3, 4, 8, 8, 7, 7, 1, 1});
  for (int32_t act : {1, 2, 3}) {
    cases.push_back({Name("dwconv", 9, 16, 96, 96, 5, 1, true, act) + "_specials", Op::kDwConv, 9, 16, 96, 96, 5, 5, 1,
                     1, true, act, true});
  }
  // Transposed: the models' 2x2 stride 2 head around the lane counts, several outputs, and overlapping or
  // too-wide shapes that take the general order.
  for (int32_t w : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33}) {
    cases.push_back({Name("tconv", 3, w, 16, 1, 2, 2, false), Op::kTConv, 3, w, 16, 1, 2, 2, 2, 2, false});
  }
  for (int32_t co : {2, 3, 17}) {
    cases.push_back({Name("tconv", 4, 9, 7, co, 2, 2, false), Op::kTConv, 4, 9, 7, co, 2, 2, 2, 2, false});
  }
  cases.push_back({Name("tconv", 2, 17, 32, 1, 2, 2, false), Op::kTConv, 2, 17, 32, 1, 2, 2, 2, 2, false});
  cases.push_back({Name("tconv", 3, 18, 16, 1, 3, 3, false), Op::kTConv, 3, 18, 16, 1, 3, 3, 3, 3, false});
  cases.push_back({Name("tconv", 4, 20, 16, 1, 1, 1, false), Op::kTConv, 4, 20, 16, 1, 1, 1, 1, 1, false});
  cases.push_back({Name("tconv", 5, 6, 4, 3, 4, 2), Op::kTConv, 5, 6, 4, 3, 4, 4, 2, 2});
  cases.push_back({Name("tconv", 5, 6, 4, 3, 3, 2, false), Op::kTConv, 5, 6, 4, 3, 3, 3, 2, 2, false});
  cases.push_back({"tconv_5x17_c3to2_k2s3valid", Op::kTConv, 5, 17, 3, 2, 2, 2, 3, 3, false});
  cases.push_back({Name("tconv", 3, 18, 70, 2, 2, 2, false), Op::kTConv, 3, 18, 70, 2, 2, 2, 2, 2, false});
  cases.push_back(
      {Name("tconv", 3, 18, 16, 1, 2, 2, false) + "_specials", Op::kTConv, 3, 18, 16, 1, 2, 2, 2, 2, false, 0, true});
  return cases;
}

// Bit for bit, except that any NaN matches any NaN: when two NaNs meet in a sum, x86 keeps the first operand's,
// and the compiler may order the operands of a (commutative) scalar addition either way.
bool SameValue(float a, float b) { return Bits(a) == Bits(b) || (a != a && b != b); }

class KernelsSimdTest : public testing::TestWithParam<std::tuple<Isa, ConvCase>> {};

TEST_P(KernelsSimdTest, MatchesScalarBitForBit) {
  const auto& [isa, c] = GetParam();
  const Kernels* simd = KernelsFor(isa);
  if (!simd) GTEST_SKIP() << "this CPU lacks " << IsaName(isa);
  ConvData data(c, 7);
  RunKernel(*KernelsFor(Isa::kScalar), c.op, data.args);
  const std::vector<float> expected = data.out;
  data.Refresh();
  RunKernel(*simd, c.op, data.args);
  int reported = 0;
  for (size_t i = 0; i < expected.size() && reported < 8; ++i) {
    EXPECT_NE(Bits(expected[i]), Bits(ConvData::Marker())) << "reference left element " << i << " unwritten";
    if (!SameValue(expected[i], data.out[i])) {
      ADD_FAILURE() << "element " << i << " (pixel " << i / c.cout << ", channel " << i % c.cout << "): scalar "
                    << expected[i] << " " << simd->name << " " << data.out[i];
      ++reported;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, KernelsSimdTest,
                         testing::Combine(testing::Values(Isa::kSse2, Isa::kAvx2, Isa::kAvx512, Isa::kNeon),
                                          testing::ValuesIn(Cases())),
                         [](const testing::TestParamInfo<KernelsSimdTest::ParamType>& info) {
                           return std::string(IsaName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

// The one choice: the widest instruction set with a table on this CPU, the scalar reference always there.
TEST(KernelsDispatchTest, PicksTheWidestTableTheCpuRuns) {
  Isa widest = Isa::kScalar;
  for (Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kSse2, Isa::kNeon}) {
    if (KernelsFor(isa) != nullptr) {
      widest = isa;
      break;
    }
  }
  EXPECT_EQ(BestIsa(), widest) << IsaName(BestIsa());
  ASSERT_NE(KernelsFor(BestIsa()), nullptr);
  EXPECT_STREQ(KernelsFor(BestIsa())->name, IsaName(BestIsa()));
  EXPECT_NE(KernelsFor(Isa::kScalar), nullptr);
  // Set by the runs on emulated CPUs, whose instruction sets are known in advance.
  if (const char* expected = std::getenv("FXNN_EXPECT_KERNELS")) {
    EXPECT_STREQ(KernelsFor(BestIsa())->name, expected);
  }
}

}  // namespace
}  // namespace fxnn
