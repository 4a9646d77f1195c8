// The network as a whole on the three embedded models: what Load leaves behind (also when reloading another
// model), that every instruction-set kernel table gives the scalar table's results bit for bit (real models and
// random convolution shapes, every buffer compared), that Run performs no heap allocation, and that networks on
// two threads at once give the one-thread results.
#include "nn/net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nn/kernels.h"
#include "nn/ops/op_table.h"
#include "tests/nn/allocation_count.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/pictures.h"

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

// The kernel and op tables of each instruction set this CPU runs, for comparison with the scalar kernels and the
// baseline ops.
struct Tables {
  const Kernels* kernels;
  const OpTable* ops;
};

std::vector<Tables> AvailableTables() {
  std::vector<Tables> tables;
  for (Isa isa : {Isa::kSse2, Isa::kAvx2, Isa::kAvx512, Isa::kNeon}) {
    const Kernels* k = KernelsFor(isa);
    const OpTable* o = OpsFor(isa);
    if (k != nullptr && o != nullptr) tables.push_back({k, o});
  }
  return tables;
}

void UseReference(Net& net) {
  net.kernels = KernelsFor(Isa::kScalar);
  net.opTable = OpsFor(Isa::kScalar);
}

// Runs `def` on input drawn from -range..range through the reference tables and through every table this CPU
// has: every buffer must come out identical.
void ExpectEveryTableMatchesReference(const ModelDef& def, std::mt19937& rng, float range, int trial) {
  Net reference;
  reference.Load(def);
  UseReference(reference);
  std::uniform_real_distribution<float> value(-range, range);
  for (float& v : reference.bufs[0]) v = value(rng);
  reference.Run();
  for (const Tables& t : AvailableTables()) {
    Net net;
    net.Load(def);
    net.kernels = t.kernels;
    net.opTable = t.ops;
    net.bufs[0] = reference.bufs[0];
    net.Run();
    ASSERT_EQ(FirstDifferentBuffer(reference, net), -1)
        << t.kernels->name << " kernels, " << t.ops->name << " ops, trial " << trial;
  }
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

// Networks of the same tables read one copy of the decoded weights (the finder's two input sizes too), kept when
// the networks go: a network loaded after them reads the same copy and gives the same values.
TEST(NetLoad, NetworksShareTheirDecodedWeights) {
  const auto weighted = [](const Net& net) {
    std::vector<const NodeWeights*> params;
    for (const Net::Node& node : net.nodes) {
      if (node.params) params.push_back(node.params.get());
    }
    return params;
  };
  Net wide, tall;
  wide.Load(finder_wide_model, Memory::kArena);
  tall.Load(finder_tall_model, Memory::kArena);
  ASSERT_FALSE(weighted(wide).empty());
  EXPECT_EQ(weighted(wide), weighted(tall));
  EXPECT_EQ(wide.WeightBytes(), tall.WeightBytes());

  std::vector<float> first;
  std::vector<const NodeWeights*> firstWeights;
  {
    Net a, b;
    a.Load(seg_sq_model);
    b.Load(seg_sq_model, Memory::kArena);
    firstWeights = weighted(a);
    EXPECT_EQ(firstWeights, weighted(b));
    FillInput(a, kModels[1], 4);
    a.Run();
    first = a.bufs[a.out0];
  }
  Net again;
  again.Load(seg_sq_model);
  EXPECT_EQ(weighted(again), firstWeights);
  FillInput(again, kModels[1], 4);
  again.Run();
  EXPECT_TRUE(BitEqual(again.bufs[again.out0], first));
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
  UseReference(reference);
  FillInput(reference, GetParam(), 5);
  reference.Run();
  for (const Tables& t : AvailableTables()) {
    Net net;
    net.Load(*GetParam().model);
    net.kernels = t.kernels;
    net.opTable = t.ops;
    FillInput(net, GetParam(), 5);
    net.Run();
    EXPECT_EQ(FirstDifferentBuffer(reference, net), -1) << t.kernels->name << ": first differing tensor";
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
    ExpectEveryTableMatchesReference(m.Def(), rng, 2.0f, trial);
  }
}

// Random chains of every op with random sizes (channel counts around the vector widths, windows partly outside,
// strides, resizes both ways, broadcast gates, padding): every table against the reference, every buffer.
TEST(NetIsa, RandomOpChainsMatchReference) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 80; ++trial) {
    test::ModelBuilder m;
    std::vector<int> made = {m.Tensor(pick(1, 30), pick(1, 24), pick(1, 40))};
    for (int step = 0; step < 8; ++step) {
      const int cur = made.back();
      const TensorDef t = m.tensors[cur];
      const int k = pick(1, 5), s = pick(1, 3), padding = pick(0, 1), act = pick(0, 2);
      auto windowOut = [&](int in) { return padding == 0 ? (in + s - 1) / s : std::max(1, (in - k) / s + 1); };
      switch (pick(0, 7)) {
        case 0: {
          const int cout = pick(1, 40);
          std::vector<float> w(t.c * cout);
          for (float& v : w) v = pick(-8, 8) / 8.0f;
          m.Weighted(kConv, cur, m.Tensor(t.h, t.w, cout), 1, 1, 1, 1, kSame, w, std::vector<float>(cout, 0.5f));
          break;
        }
        case 1:
          m.Node(pick(0, 1) ? kMaxPool : kAvgPool, cur, -1, m.Tensor(windowOut(t.h), windowOut(t.w), t.c),
                 {s, s, padding, act, 0, 0, k, k});
          break;
        case 2:
          m.Node(kResize, cur, -1, m.Tensor(pick(1, 2 * t.h + 3), pick(1, 2 * t.w + 3), t.c),
                 {pick(0, 1), pick(0, 1), pick(0, 1)});
          break;
        case 3: {  // zeros around and channels after, or channels only
          const int top = pick(0, 2), left = pick(0, 2), before = pick(0, 3), more = pick(0, 9);
          const bool spatial = pick(0, 1);
          m.Node(kPad, cur, -1,
                 m.Tensor(t.h + (spatial ? top + pick(0, 2) : 0), t.w + (spatial ? left + pick(0, 2) : 0),
                          t.c + before + more),
                 {spatial ? top : 0, 0, spatial ? left : 0, 0, before, more});
          break;
        }
        case 4: {  // element-wise with an earlier tensor of the same shape, or with a gate (a Mean)
          int other = -1;
          for (int e : made) {
            if (e != cur && m.tensors[e].h == t.h && m.tensors[e].w == t.w && m.tensors[e].c == t.c) other = e;
          }
          if (other < 0) {
            other = m.Tensor(1, 1, t.c);
            m.Node(kMean, cur, -1, other);
          }
          const bool swap = pick(0, 1);
          m.Node(pick(0, 1) ? kAdd : kMul, swap ? other : cur, swap ? cur : other, m.Tensor(t.h, t.w, t.c),
                 {0, 0, 0, act});
          break;
        }
        default:
          m.Node(pick(kHardSwish, kSigmoid), cur, -1, m.Tensor(t.h, t.w, t.c));
          break;
      }
      made.push_back(static_cast<int>(m.tensors.size()) - 1);
    }
    std::mt19937 values(trial);
    ExpectEveryTableMatchesReference(m.Def(), values, 4.0f, trial);
  }
}

// ---- Run ----

class NetRunTest : public testing::TestWithParam<ModelCase> {};

TEST_P(NetRunTest, RunAllocatesNothing) {
  Net net;
  net.Load(*GetParam().model);
  FillInput(net, GetParam(), 1);
  test::StartCountingAllocations();
  net.Run();
  net.Run();
  EXPECT_EQ(test::StopCountingAllocations(), 0);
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
