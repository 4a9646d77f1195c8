// The person finder's tables on our engine, in both input sizes: each head (centre probability, box size, box
// offset, keypoint heatmap, keypoint regression) against a double-precision run of the same graph
// (tests/nn/reference64.h) on the bundled sample, the arena layout bit-equal to a buffer per tensor (and its Run
// allocation-free), and every instruction set's tables bit-equal to the scalar reference on every tensor of the wide
// size (the finder is the network whose convolutions fuse Relu and Relu6). The finder is kept out of the engine's
// emulated-CPU runs (tests/nn/kernels), which would take minutes on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "nn/kernels.h"
#include "nn/net.h"
#include "nn/ops/op_table.h"
#include "tests/nn/allocation_count.h"
#include "tests/nn/finder_pictures.h"
#include "tests/nn/reference64.h"

namespace fxnn {
namespace {

struct ShapeCase {
  const char* name;
  const ModelDef* model;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const ShapeCase kShapes[] = {{"Wide", &finder_wide_model}, {"Tall", &finder_tall_model}};

// A head: channels [first, first + count) of an output.
struct Head {
  const char* name;
  int output, first, count;
};

// The limit on max |float32 - float64| as a fraction of the head's largest magnitude. Measured on the sample (wide,
// tall): centre 3.9e-6 of 0.94 and 2.6e-6 of 0.45, box sizes 9.9e-4 of 65 and 6.6e-4 of 73 cells, box offsets
// 4.7e-5 of 1.95 and 1.8e-5 of 2.05 cells, keypoint heatmap 7.9e-6 of 0.89 and 9.0e-6 of 0.87, keypoint offsets
// 5.1e-4 of 37 and 4.7e-4 of 38 cells, i.e. at most 2.4e-5 of the range: float32 sums over some 60 layers.
// 1e-4 leaves a factor 4 and is still far below what decoding notices (a box moves by under 0.01 cell) and far
// below a wrong weight, tap or op (which moves values by whole units).
constexpr double kRelativeLimit = 1e-4;
const Head kHeads[] = {{"centre", 0, 0, 1},
                       {"box_scale", 1, 0, 2},
                       {"box_offset", 1, 2, 2},
                       {"kpt_heatmap", 1, 4, 17},
                       {"kpt_regress", 1, 21, 34}};

class FinderNet : public testing::TestWithParam<ShapeCase> {};

TEST_P(FinderNet, HeadsMatchADoublePrecisionRun) {
  const ModelDef& m = *GetParam().model;
  const TensorDef& in = m.tensors[m.input];
  std::vector<int32_t> pixels;
  std::string error;
  ASSERT_TRUE(test::MakeFinderPicture(test::FinderPicture::kAstronaut, in.h, in.w, pixels, &error)) << error;

  Net net;
  net.Load(m);
  test::FinderInput(pixels, net.bufs[net.input].data());
  const std::vector<double> input(net.bufs[net.input].begin(), net.bufs[net.input].end());
  net.Run();
  const std::vector<std::vector<double>> exact = test::RunDouble(m, input);
  ASSERT_EQ(exact.size(), 2u);

  for (const Head& h : kHeads) {
    const std::vector<float>& ours = net.bufs[h.output == 0 ? net.out0 : net.out1];
    const std::vector<double>& ref = exact[static_cast<size_t>(h.output)];
    ASSERT_EQ(ours.size(), ref.size());
    const int channels = m.tensors[m.outputs[h.output]].c;
    double maxDiff = 0, maxAbs = 0;
    for (size_t p = 0; p < ours.size() / channels; ++p) {
      for (int c = h.first; c < h.first + h.count; ++c) {
        const size_t i = p * channels + c;
        const double d = std::fabs(ours[i] - ref[i]);
        if (!(d <= maxDiff)) maxDiff = d;  // NaN counts as worst
        maxAbs = std::fmax(maxAbs, std::fabs(ref[i]));
      }
    }
    std::printf("%s %s: max |float32 - float64| = %.3g (values up to %.3g)\n", GetParam().name, h.name, maxDiff,
                maxAbs);
    RecordProperty(std::string(h.name) + "_max_abs_diff", std::to_string(maxDiff));
    EXPECT_LE(maxDiff, kRelativeLimit * maxAbs) << h.name;
  }
}

TEST_P(FinderNet, ArenaEqualsSeparateBuffers) {
  const ModelDef& m = *GetParam().model;
  const TensorDef& in = m.tensors[m.input];
  std::vector<int32_t> pixels;
  std::string error;
  ASSERT_TRUE(test::MakeFinderPicture(test::FinderPicture::kThree, in.h, in.w, pixels, &error)) << error;
  Net separate, arena;
  separate.Load(m, Memory::kSeparate);
  arena.Load(m, Memory::kArena);
  test::FinderInput(pixels, separate.bufs[separate.input].data());
  test::FinderInput(pixels, arena.bufs[arena.input].data());
  separate.Run();
  test::StartCountingAllocations();
  arena.Run();
  EXPECT_EQ(test::StopCountingAllocations(), 0) << "Run allocated";
  for (auto [a, b] : {std::pair{separate.out0, arena.out0}, std::pair{separate.out1, arena.out1}}) {
    ASSERT_EQ(separate.bufs[a].size(), arena.bufs[b].size());
    EXPECT_EQ(std::memcmp(separate.bufs[a].data(), arena.bufs[b].data(), arena.bufs[b].size() * sizeof(float)), 0)
        << "output tensor " << a;
  }
  EXPECT_LT(arena.ActivationBytes(), separate.ActivationBytes() / 4);
}

// On the wide size only: the tall one runs the same nodes, and the scalar run is the slow part (about 3 s).
TEST(FinderWide, InstructionSetsEqualTheScalarRun) {
  const ModelDef& m = finder_wide_model;
  const TensorDef& in = m.tensors[m.input];
  std::vector<int32_t> pixels;
  std::string error;
  ASSERT_TRUE(test::MakeFinderPicture(test::FinderPicture::kThree, in.h, in.w, pixels, &error)) << error;
  Net scalar;
  scalar.Load(m);
  scalar.kernels = KernelsFor(Isa::kScalar);
  scalar.opTable = OpsFor(Isa::kScalar);
  test::FinderInput(pixels, scalar.bufs[scalar.input].data());
  scalar.Run();
  int tables = 0;
  for (Isa isa : {Isa::kSse2, Isa::kAvx2, Isa::kAvx512, Isa::kNeon}) {
    if (!KernelsFor(isa) || !OpsFor(isa)) continue;
    ++tables;
    Net net;
    net.Load(m);
    net.kernels = KernelsFor(isa);
    net.opTable = OpsFor(isa);
    test::FinderInput(pixels, net.bufs[net.input].data());
    net.Run();
    for (size_t t = 0; t < net.bufs.size(); ++t) {
      EXPECT_EQ(std::memcmp(net.bufs[t].data(), scalar.bufs[t].data(), net.bufs[t].size() * sizeof(float)), 0)
          << net.kernels->name << ": tensor " << t;
    }
  }
  if (tables == 0) GTEST_SKIP() << "no instruction-set tables on this CPU";
}

INSTANTIATE_TEST_SUITE_P(Shapes, FinderNet, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fxnn
