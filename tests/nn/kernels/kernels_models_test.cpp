// The real networks, run once with the scalar reference (kernels and ops, a buffer per tensor) and once with each
// instruction set's tables this CPU has, in both memory layouts: with a buffer per tensor every tensor of the run,
// not only the outputs, must match bit for bit (any NaN matching any NaN); in the arena layout, the outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "nn/kernels.h"
#include "nn/model.h"
#include "nn/net.h"
#include "nn/ops/op_table.h"

namespace fxnn {
namespace {

struct ModelCase {
  const char* name;
  const ModelDef* model;
  float lo, hi;  // the input range the network expects
};

const ModelCase kModels[] = {
    {"seg_land", &seg_land_model, 0.0f, 1.0f},
    {"seg_sq", &seg_sq_model, 0.0f, 1.0f},
    {"face_sr", &face_sr_model, -1.0f, 1.0f},
};

struct IsaCase {
  const char* name;
  Isa isa;
};

const IsaCase kIsas[] = {{"sse2", Isa::kSse2}, {"avx2", Isa::kAvx2}, {"avx512f", Isa::kAvx512}, {"neon", Isa::kNeon}};

struct MemoryCase {
  const char* name;
  Memory memory;
};

const MemoryCase kMemories[] = {{"separate", Memory::kSeparate}, {"arena", Memory::kArena}};

// A smooth picture with some texture, so that activations take every sign and the skips carry real values.
void FillInput(Net& net, const ModelCase& m) {
  const TensorDef& t = net.tensors[net.input];
  float* in = net.Data(net.input);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < t.h; ++y) {
    for (int32_t x = 0; x < t.w; ++x) {
      for (int32_t c = 0; c < t.c; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const float smooth = 0.5f + 0.4f * static_cast<float>((x * (c + 1) + y * 3) % 97) / 97.0f - 0.2f;
        const float v = smooth + static_cast<float>(noise >> 24) / 2560.0f;
        in[(static_cast<size_t>(y) * t.w + x) * t.c + c] = m.lo + (m.hi - m.lo) * (v < 0 ? 0 : v > 1 ? 1 : v);
      }
    }
  }
}

void PrintTo(const ModelCase& m, std::ostream* os) { *os << m.name; }
void PrintTo(const IsaCase& i, std::ostream* os) { *os << i.name; }
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class KernelsModelTest : public testing::TestWithParam<std::tuple<ModelCase, IsaCase, MemoryCase>> {};

TEST_P(KernelsModelTest, MatchesTheScalarRun) {
  const auto& [m, isa, memory] = GetParam();
  const Kernels* simd = KernelsFor(isa.isa);
  const OpTable* ops = OpsFor(isa.isa);
  if (!simd || !ops) GTEST_SKIP() << "this CPU lacks " << isa.name;
  Net ref, net;
  ref.Load(*m.model);
  net.Load(*m.model, memory.memory);
  ref.kernels = KernelsFor(Isa::kScalar);
  ref.opTable = OpsFor(Isa::kScalar);
  net.kernels = simd;
  net.opTable = ops;
  FillInput(ref, m);
  FillInput(net, m);
  ref.Run();
  net.Run();
  // Shared memory keeps only the input and the outputs readable after Run.
  std::vector<int32_t> tensors = {ref.out0, ref.out1};
  if (memory.memory == Memory::kSeparate) {
    tensors.clear();
    for (size_t t = 0; t < ref.bufs.size(); ++t) tensors.push_back(static_cast<int32_t>(t));
  }
  for (int32_t t : tensors) {
    const float* a = ref.Data(t);
    const float* b = net.Data(t);
    ASSERT_EQ(ref.Count(t), net.Count(t));
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < ref.Count(t); ++i) {
      const bool same = std::memcmp(&a[i], &b[i], sizeof(float)) == 0 || (a[i] != a[i] && b[i] != b[i]);
      if (!same && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "tensor " << t << ": " << differ << " elements differ, first " << first << " (scalar "
                          << a[first] << ", " << simd->name << " " << b[first] << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, KernelsModelTest,
                         testing::Combine(testing::ValuesIn(kModels), testing::ValuesIn(kIsas),
                                          testing::ValuesIn(kMemories)),
                         [](const testing::TestParamInfo<KernelsModelTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
                                  std::get<2>(info.param).name;
                         });

// The one choice gives the network a table of each kind.
TEST(KernelsModelDispatchTest, TheBestInstructionSetHasKernelsAndOps) {
  EXPECT_NE(KernelsFor(BestIsa()), nullptr);
  EXPECT_NE(OpsFor(BestIsa()), nullptr);
  Net net;
  net.Load(seg_land_model);
  EXPECT_EQ(net.kernels, KernelsFor(BestIsa()));
  EXPECT_EQ(net.opTable, OpsFor(BestIsa()));
}

}  // namespace
}  // namespace fxnn
