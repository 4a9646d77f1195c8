// The network as a whole on the three embedded models: what Load leaves behind (also when reloading another
// model), that every instruction-set kernel table gives the scalar table's results bit for bit (real models and
// random convolution shapes, every buffer compared), that Run performs no heap allocation, and that networks on
// two threads at once give the one-thread results.
#include "nn/net.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nn/kernels.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/pictures.h"

// GCC pairs the replaced functions' malloc and free across inlining and warns; they do match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations while `s_counting` is set (replaces the global allocation functions of this binary).
static std::atomic<bool> s_counting{false};
static std::atomic<long> s_allocations{0};

void* operator new(std::size_t size) {
  if (s_counting.load(std::memory_order_relaxed)) s_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace fxnn {
namespace {

struct ModelCase {
  const char* name;
  const ModelDef* model;
  bool signedInput;
};

// Failure messages name the case.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

const ModelCase kModels[] = {
    {"SegLand", &seg_land_model, false},
    {"SegSq", &seg_sq_model, false},
    {"FaceSr", &face_sr_model, true},
};

std::string ModelName(const testing::TestParamInfo<ModelCase>& info) { return info.param.name; }

void FillInput(Net& net, const ModelCase& c, uint32_t seed) {
  const TensorDef& t = net.tensors[net.input];
  std::vector<float> rgb = test::SyntheticPicture(t.w, t.h, seed);
  if (c.signedInput) test::ToSigned(rgb);
  net.bufs[net.input] = rgb;
}

bool BitEqual(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Index of the first buffer that differs bit for bit, or -1.
int FirstDifferentBuffer(const Net& a, const Net& b) {
  if (a.bufs.size() != b.bufs.size()) return 0;
  for (size_t i = 0; i < a.bufs.size(); ++i) {
    if (!BitEqual(a.bufs[i], b.bufs[i])) return static_cast<int>(i);
  }
  return -1;
}

std::vector<const Kernels*> AvailableKernels() {
  std::vector<const Kernels*> tables;
  for (Isa isa : {Isa::kSse2, Isa::kAvx2, Isa::kAvx512}) {
    if (const Kernels* k = KernelsFor(isa)) tables.push_back(k);
  }
  return tables;
}

// ---- Load ----

class NetLoadTest : public testing::TestWithParam<ModelCase> {};

TEST_P(NetLoadTest, ReloadLeavesOnlyTheNewModel) {
  const ModelDef& m = *GetParam().model;
  for (const ModelCase& previous : kModels) {
    Net net;
    net.Load(*previous.model);
    FillInput(net, previous, 1);
    net.Run();
    net.Load(m);
    ASSERT_EQ(net.tensors.size(), static_cast<size_t>(m.tensorCount)) << "after " << previous.name;
    ASSERT_EQ(net.bufs.size(), net.tensors.size());
    ASSERT_EQ(net.nodes.size(), static_cast<size_t>(m.nodeCount));
    for (int32_t i = 0; i < m.tensorCount; ++i) {
      const TensorDef& t = m.tensors[i];
      EXPECT_EQ(net.bufs[i], std::vector<float>(static_cast<size_t>(t.n) * t.h * t.w * t.c, 0.0f))
          << "buffer " << i << " after " << previous.name;
    }
    for (int32_t i = 0; i < m.nodeCount; ++i) {
      EXPECT_EQ(std::memcmp(&net.nodes[i].def, &m.nodes[i], sizeof(NodeDef)), 0) << "node " << i;
    }
    EXPECT_EQ(net.input, m.input);
    EXPECT_EQ(net.out0, m.outputs[0]);
    EXPECT_EQ(net.out1, m.outputCount >= 2 ? m.outputs[1] : m.outputs[0]);
  }
}

TEST_P(NetLoadTest, ReloadedNetworkRunsLikeAFreshOne) {
  Net fresh, reused;
  fresh.Load(*GetParam().model);
  FillInput(fresh, GetParam(), 3);
  fresh.Run();
  for (const ModelCase& previous : kModels) {
    reused.Load(*previous.model);
    FillInput(reused, previous, 2);
    reused.Run();
    reused.Load(*GetParam().model);
    FillInput(reused, GetParam(), 3);
    reused.Run();
    EXPECT_EQ(FirstDifferentBuffer(fresh, reused), -1) << "after " << previous.name;
  }
}

TEST(NetLoad, FaceDetectorHasTwoOutputs) {
  Net net;
  net.Load(face_sr_model);
  EXPECT_EQ(net.out0, 90);
  EXPECT_EQ(net.out1, 89);
  EXPECT_EQ(net.bufs[90].size(), 896u * 16);
  EXPECT_EQ(net.bufs[89].size(), 896u);
}

TEST(NetLoad, EmptyNetworkRunsNothing) {
  Net net;
  net.Run();
  EXPECT_TRUE(net.bufs.empty());
}

INSTANTIATE_TEST_SUITE_P(Models, NetLoadTest, testing::ValuesIn(kModels), ModelName);

// ---- Instruction sets ----

class NetIsaTest : public testing::TestWithParam<ModelCase> {};

TEST_P(NetIsaTest, EveryTableMatchesScalarBitForBit) {
  Net reference;
  reference.Load(*GetParam().model);
  reference.kernels = KernelsFor(Isa::kScalar);
  FillInput(reference, GetParam(), 5);
  reference.Run();
  for (const Kernels* k : AvailableKernels()) {
    Net net;
    net.Load(*GetParam().model);
    net.kernels = k;
    FillInput(net, GetParam(), 5);
    net.Run();
    EXPECT_EQ(FirstDifferentBuffer(reference, net), -1) << k->name << ": first differing tensor";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, NetIsaTest, testing::ValuesIn(kModels), ModelName);

// Random chains of the three weighted ops with random sizes, strides, paddings, activations and weights
// (subnormal ones included): every table against the scalar one, every buffer.
TEST(NetIsa, RandomConvolutionShapesMatchScalar) {
  std::mt19937 rng(20261216);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto weight = [&] {  // sign, exponents 0 (subnormal) to 16, any mantissa: never infinite or NaN
    uint16_t sign = static_cast<uint16_t>(pick(0, 1) << 15);
    return static_cast<uint16_t>(sign | (pick(0, 16) << 10) | pick(0, 1023));
  };
  for (int trial = 0; trial < 60; ++trial) {
    test::ModelBuilder m;
    const int h = pick(1, 13), w = pick(1, 13), c = pick(1, 40);
    int cur = m.Tensor(h, w, c);
    for (int step = 0; step < 3; ++step) {
      const TensorDef t = m.tensors[cur];
      const int op = step == 0 ? kConv : (step == 1 ? kDwConv : kTConv);
      const int k = pick(1, 5), padding = pick(0, 1), act = pick(0, 3);
      int s = pick(1, 3);
      const int cout = op == kDwConv ? t.c : pick(1, 40);
      int oh, ow;
      if (op == kTConv) {
        oh = padding == 0 ? t.h * s : (t.h - 1) * s + k;
        ow = padding == 0 ? t.w * s : (t.w - 1) * s + k;
      } else {
        oh = padding == 0 ? (t.h + s - 1) / s : std::max(1, (t.h - k) / s + 1);
        ow = padding == 0 ? (t.w + s - 1) / s : std::max(1, (t.w - k) / s + 1);
      }
      if (pick(0, 3) == 0 && op == kConv) oh = t.h, ow = t.w, s = 1;  // pointwise-eligible sizes
      const int out = m.Tensor(oh, ow, cout);
      const int cin = op == kDwConv ? 1 : t.c;
      const int wo = static_cast<int>(m.weights.size());
      for (int i = 0; i < k * k * cin * cout + cout; ++i) m.weights.push_back(weight());
      const int kk = (op == kConv && pick(0, 1)) ? 1 : k;
      m.Node(op, cur, -1, out, {s, s, padding, act, wo, wo + kk * kk * cin * cout, kk, kk});
      cur = out;
    }
    const ModelDef def = m.Def();
    Net reference;
    reference.Load(def);
    reference.kernels = KernelsFor(Isa::kScalar);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (float& v : reference.bufs[0]) v = value(rng);
    for (const Kernels* k : AvailableKernels()) {
      Net net;
      net.Load(def);
      net.kernels = k;
      net.bufs[0] = reference.bufs[0];
      net.Run();
      if (k == AvailableKernels().front()) reference.Run();
      ASSERT_EQ(FirstDifferentBuffer(reference, net), -1) << k->name << ", trial " << trial;
    }
  }
}

// ---- Run ----

class NetRunTest : public testing::TestWithParam<ModelCase> {};

TEST_P(NetRunTest, RunAllocatesNothing) {
  Net net;
  net.Load(*GetParam().model);
  FillInput(net, GetParam(), 1);
  s_allocations = 0;
  s_counting = true;
  net.Run();
  net.Run();
  s_counting = false;
  EXPECT_EQ(s_allocations.load(), 0);
}

TEST_P(NetRunTest, RunLeavesInputAndRepeats) {
  Net net;
  net.Load(*GetParam().model);
  FillInput(net, GetParam(), 4);
  const std::vector<float> input = net.bufs[net.input];
  net.Run();
  const std::vector<float> first = net.bufs[net.out0];
  net.Run();
  EXPECT_TRUE(BitEqual(net.bufs[net.input], input));
  EXPECT_TRUE(BitEqual(net.bufs[net.out0], first));
}

TEST(NetRun, NetworksOnTwoThreadsMatchOneThread) {
  std::vector<Net> alone(3);
  for (int i = 0; i < 3; ++i) {
    alone[i].Load(*kModels[i].model);
    FillInput(alone[i], kModels[i], 9);
    alone[i].Run();
  }
  // Two threads, each running every model several times on networks of its own.
  std::vector<std::vector<Net>> nets(2, std::vector<Net>(3));
  std::vector<int> mismatches(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) nets[t][i].Load(*kModels[i].model);
      for (int round = 0; round < 3; ++round) {
        for (int j = 0; j < 3; ++j) {
          int i = (j + t) % 3;  // the threads work on different models at the same time
          FillInput(nets[t][i], kModels[i], 9);
          nets[t][i].Run();
          if (FirstDifferentBuffer(alone[i], nets[t][i]) != -1) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Models, NetRunTest, testing::ValuesIn(kModels), ModelName);

}  // namespace
}  // namespace fxnn
