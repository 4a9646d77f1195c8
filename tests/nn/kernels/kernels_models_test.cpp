// The real networks, run once with the scalar reference and once with each vector table this CPU has: every
// tensor of the run, not only the outputs, must match bit for bit (any NaN matching any NaN).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "nn/kernels.h"
#include "nn/model.h"
#include "nn/net.h"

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

const IsaCase kIsas[] = {{"sse2", Isa::kSse2}, {"avx2", Isa::kAvx2}, {"avx512f", Isa::kAvx512}};

// A smooth picture with some texture, so that activations take every sign and the skips carry real values.
void FillInput(Net& net, const ModelCase& m) {
  const TensorDef& t = net.tensors[net.input];
  std::vector<float>& in = net.bufs[net.input];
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

class KernelsModelTest : public testing::TestWithParam<std::tuple<ModelCase, IsaCase>> {};

TEST_P(KernelsModelTest, EveryTensorMatchesTheScalarRun) {
  const auto& [m, isa] = GetParam();
  const Kernels* simd = KernelsFor(isa.isa);
  if (!simd) GTEST_SKIP() << "this CPU lacks " << isa.name;
  Net ref, net;
  ref.Load(*m.model);
  net.Load(*m.model);
  ref.kernels = KernelsFor(Isa::kScalar);
  net.kernels = simd;
  FillInput(ref, m);
  FillInput(net, m);
  ref.Run();
  net.Run();
  for (size_t t = 0; t < ref.bufs.size(); ++t) {
    const std::vector<float>& a = ref.bufs[t];
    const std::vector<float>& b = net.bufs[t];
    ASSERT_EQ(a.size(), b.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const bool same = std::memcmp(&a[i], &b[i], sizeof(float)) == 0 || (a[i] != a[i] && b[i] != b[i]);
      if (!same && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "tensor " << t << ": " << differ << " elements differ, first " << first << " (scalar "
                          << a[first] << ", " << simd->name << " " << b[first] << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, KernelsModelTest,
                         testing::Combine(testing::ValuesIn(kModels), testing::ValuesIn(kIsas)),
                         [](const testing::TestParamInfo<KernelsModelTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace fxnn
