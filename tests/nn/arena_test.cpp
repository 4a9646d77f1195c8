// Networks loaded with an arena (Memory::kArena) against the same networks with a buffer per tensor: the outputs
// must be identical bit for bit, with every instruction-set table, on the three real networks fed real pictures and
// on random chains of every op, with the arena's floats that Load did not zero made NaN first; a run must not depend
// on what an earlier run left in the arena; Run still allocates nothing; and the layout is as small as promised.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "nn/kernels.h"
#include "nn/net.h"
#include "nn/ops/op_table.h"
#include "tests/nn/allocation_count.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/pictures.h"

namespace fxnn {
namespace {

// ---- Cases ----

struct ModelCase {
  const char* name;
  const ModelDef* model;
  int cropX, cropY, cropW, cropH;  // the part of the sample picture the network sees
  bool signedInput;
  double arenaBudgetMb;  // tensor memory of the arena layout, input and outputs included
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

const ModelCase kModels[] = {
    {"SegLand", &seg_land_model, 0, 112, 512, 288, false, 2.5},
    {"SegSq", &seg_sq_model, 0, 0, 512, 512, false, 4.0},
    {"FaceSr", &face_sr_model, 110, 0, 240, 240, true, 2.0},
};

// A kernel table with the op table of the same instruction set (the baseline ops for the scalar kernels).
struct TableCase {
  const char* name;
  Isa isa;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

const TableCase kTables[] = {
    {"Scalar", Isa::kScalar}, {"Sse2", Isa::kSse2}, {"Avx2", Isa::kAvx2}, {"Avx512", Isa::kAvx512},
    {"Neon", Isa::kNeon}};

// False (the case is skipped) when this CPU lacks the instruction set.
bool UseTables(Net& net, Isa isa) {
  net.kernels = KernelsFor(isa);
  net.opTable = OpsFor(isa);
  return net.kernels != nullptr && net.opTable != nullptr;
}

bool BitEqual(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Where two buffers first differ, for failure messages.
std::string FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return "element " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    }
  }
  return "none";
}

// Both outputs of `planned` against those of `separate`, with a message naming what differs.
testing::AssertionResult SameOutputs(const Net& separate, const Net& planned) {
  for (int32_t t : {separate.out0, separate.out1}) {
    if (!BitEqual(separate.bufs[t], planned.bufs[t])) {
      return testing::AssertionFailure() << "output tensor " << t << ", first difference at "
                                         << FirstDifference(separate.bufs[t], planned.bufs[t]);
    }
  }
  return testing::AssertionSuccess();
}

// ---- The real networks ----

std::vector<float> Picture(const ModelCase& c, const TensorDef& t) {
  std::vector<float> rgb;
  std::string error;
  if (!test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", c.cropX, c.cropY, c.cropW, c.cropH, t.w, t.h, rgb, &error)) {
    ADD_FAILURE() << error;
    rgb.assign(static_cast<size_t>(t.w) * t.h * 3, 0.5f);
  }
  if (c.signedInput) test::ToSigned(rgb);
  return rgb;
}

std::vector<float> Synthetic(const ModelCase& c, const TensorDef& t, uint32_t seed) {
  std::vector<float> rgb = test::SyntheticPicture(t.w, t.h, seed);
  if (c.signedInput) test::ToSigned(rgb);
  return rgb;
}

// Every float of the arena that Load did not zero made a NaN: a run that read one before writing it would carry it
// into its outputs, where a fresh allocation's zeros would hide it.
void PoisonWhatLoadLeft(Net& net) {
  std::vector<bool> zeroed(net.arena.size(), false);
  for (const ArenaRange& r : net.zeroed) {
    for (int64_t i = r.offset; i < r.offset + r.count; ++i) zeroed[static_cast<size_t>(i)] = true;
  }
  for (size_t i = 0; i < net.arena.size(); ++i) {
    if (!zeroed[i]) net.arena[i] = std::numeric_limits<float>::quiet_NaN();
  }
}

class ArenaModelTest : public testing::TestWithParam<std::tuple<ModelCase, TableCase>> {};

std::string ModelTableName(const testing::TestParamInfo<std::tuple<ModelCase, TableCase>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

// The sample picture, then a different picture on the same arena network: the second run must equal a fresh
// network's run of it, whatever the first left behind.
TEST_P(ArenaModelTest, OutputsEqualSeparateBuffersBitForBit) {
  const auto& [m, table] = GetParam();
  Net separate, planned;
  separate.Load(*m.model);
  planned.Load(*m.model, Memory::kArena);
  if (!UseTables(separate, table.isa) || !UseTables(planned, table.isa))
    GTEST_SKIP() << "this CPU lacks " << table.name;
  PoisonWhatLoadLeft(planned);
  const TensorDef& in = separate.tensors[separate.input];
  const std::vector<float> pictures[] = {Picture(m, in), Synthetic(m, in, 11)};
  for (const std::vector<float>& picture : pictures) {
    separate.bufs[separate.input] = picture;
    planned.bufs[planned.input] = picture;
    separate.Run();
    planned.Run();
    ASSERT_TRUE(SameOutputs(separate, planned)) << (&picture == pictures ? "sample picture" : "second picture");
    EXPECT_TRUE(BitEqual(planned.bufs[planned.input], picture)) << "Run changed the input";
  }
}

INSTANTIATE_TEST_SUITE_P(ModelsAndTables, ArenaModelTest,
                         testing::Combine(testing::ValuesIn(kModels), testing::ValuesIn(kTables)), ModelTableName);

class ArenaLayoutTest : public testing::TestWithParam<ModelCase> {};

std::string ModelName(const testing::TestParamInfo<ModelCase>& info) { return info.param.name; }

TEST_P(ArenaLayoutTest, RunAllocatesNothing) {
  Net net;
  net.Load(*GetParam().model, Memory::kArena);
  net.bufs[net.input] = Synthetic(GetParam(), net.tensors[net.input], 1);
  test::StartCountingAllocations();
  net.Run();
  net.Run();
  EXPECT_EQ(test::StopCountingAllocations(), 0);
}

// The callers' view does not change: the input and the outputs have buffers of their own, with their shapes.
TEST_P(ArenaLayoutTest, InputAndOutputsKeepTheirBuffers) {
  const ModelDef& def = *GetParam().model;
  Net net;
  net.Load(def, Memory::kArena);
  for (int32_t t : {net.input, net.out0, net.out1}) {
    const TensorDef& d = def.tensors[t];
    EXPECT_EQ(net.bufs[t], std::vector<float>(static_cast<size_t>(d.n) * d.h * d.w * d.c, 0.0f)) << "tensor " << t;
    EXPECT_EQ(net.Data(t), net.bufs[t].data());
  }
}

TEST_P(ArenaLayoutTest, FitsItsBudget) {
  Net separate, planned;
  separate.Load(*GetParam().model);
  planned.Load(*GetParam().model, Memory::kArena);
  const double mb = static_cast<double>(planned.ActivationBytes()) / (1024.0 * 1024.0);
  EXPECT_LT(mb, GetParam().arenaBudgetMb) << "separate layout: " << separate.ActivationBytes() << " bytes";
  EXPECT_EQ(planned.WeightBytes(), separate.WeightBytes());
}

// Loading the other layout on the same network leaves exactly what a fresh load of it would.
TEST_P(ArenaLayoutTest, ReloadInTheOtherLayout) {
  const ModelCase& m = GetParam();
  for (Memory first : {Memory::kSeparate, Memory::kArena}) {
    const Memory second = first == Memory::kArena ? Memory::kSeparate : Memory::kArena;
    Net fresh, reused;
    fresh.Load(*m.model, second);
    reused.Load(*m.model, first);
    reused.bufs[reused.input] = Synthetic(m, reused.tensors[reused.input], 2);
    reused.Run();
    reused.Load(*m.model, second);
    ASSERT_EQ(reused.bufs.size(), fresh.bufs.size());
    for (size_t t = 0; t < fresh.bufs.size(); ++t) EXPECT_EQ(reused.bufs[t], fresh.bufs[t]) << "buffer " << t;
    EXPECT_EQ(reused.arena.size(), fresh.arena.size());
    EXPECT_EQ(reused.ActivationBytes(), fresh.ActivationBytes());
    fresh.bufs[fresh.input] = reused.bufs[reused.input] = Synthetic(m, fresh.tensors[fresh.input], 3);
    fresh.Run();
    reused.Run();
    EXPECT_TRUE(SameOutputs(fresh, reused)) << "after a run in the other layout";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ArenaLayoutTest, testing::ValuesIn(kModels), ModelName);

// ---- Named graphs ----

// An Add of two convolutions' values, each read by the Add alone: one of them applies the Add before it stores, the
// other must store its value for it (done by both, each read the other's value, which neither stored).
TEST(ArenaGraph, AddOfTwoProducers) {
  test::ModelBuilder m;
  const int in = m.Tensor(5, 6, 3), a = m.Tensor(5, 6, 3), b = m.Tensor(5, 6, 3), out = m.Tensor(5, 6, 3);
  std::vector<float> w(27 * 3), dw(27), bias = {0.25f, -0.5f, 0.125f};
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(static_cast<int>(i % 7) - 3) / 8.0f;
  for (size_t i = 0; i < dw.size(); ++i) dw[i] = static_cast<float>(static_cast<int>(i % 5) - 2) / 4.0f;
  m.Weighted(kConv, in, a, 1, 1, 3, 3, kSame, w, bias);
  m.Weighted(kDwConv, in, b, 1, 1, 3, 3, kSame, dw, bias);
  m.Node(kAdd, a, b, out);
  m.outputs = {out};
  const ModelDef def = m.Def();
  Net separate, planned;
  separate.Load(def);
  planned.Load(def, Memory::kArena);
  ASSERT_TRUE(planned.nodes[2].fusion.absorbed) << "the Add is no longer fused: this case proves nothing";
  for (size_t i = 0; i < separate.bufs[separate.input].size(); ++i) {
    separate.bufs[separate.input][i] = static_cast<float>(static_cast<int>(i % 11) - 5) / 4.0f;
  }
  planned.bufs[planned.input] = separate.bufs[separate.input];
  separate.Run();
  planned.Run();
  EXPECT_TRUE(SameOutputs(separate, planned));
}

// ---- Random op chains ----

// A chain of every op with random shapes, drawn so that the arena layout meets what it must handle: element-wise
// nodes right after convolutions (fused into their stores), residual adds with earlier tensors in either operand
// order, tensors read by several later nodes, in-place candidates, reshapes and concatenations, pass-through nodes
// (op 0) whose output keeps its zeros, and partial writes (a Mean into a larger tensor). The second output is an
// earlier tensor, so that it keeps a buffer of its own in the middle of the chain.
test::ModelBuilder RandomChain(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto values = [&](size_t n) {
    std::vector<float> v(n);
    for (float& x : v) x = static_cast<float>(pick(-8, 8)) / 8.0f;
    return v;
  };
  test::ModelBuilder m;
  std::vector<int> made = {m.Tensor(pick(1, 20), pick(1, 20), pick(1, 36))};
  const int steps = pick(4, 12);
  for (int step = 0; step < steps; ++step) {
    const int cur = pick(0, 3) == 0 ? made[pick(0, static_cast<int>(made.size()) - 1)] : made.back();
    const TensorDef t = m.tensors[cur];
    const int k = pick(1, 5), s = pick(1, 2), padding = pick(0, 1), act = pick(0, 3);
    auto windowOut = [&](int in) { return padding == 0 ? (in + s - 1) / s : std::max(1, (in - k) / s + 1); };
    // A same-shaped earlier tensor other than `cur`, or -1.
    auto partner = [&] {
      std::vector<int> same;
      for (int e : made) {
        const TensorDef& d = m.tensors[e];
        if (e != cur && d.h == t.h && d.w == t.w && d.c == t.c) same.push_back(e);
      }
      return same.empty() ? -1 : same[pick(0, static_cast<int>(same.size()) - 1)];
    };
    switch (pick(0, 11)) {
      case 0:
      case 1: {  // pointwise Conv, often followed by an activation
        const int cout = pick(1, 36);
        m.Weighted(kConv, cur, m.Tensor(t.h, t.w, cout), 1, 1, 1, 1, kSame, values(t.c * cout), values(cout), act);
        break;
      }
      case 2: {  // general Conv
        const int cout = pick(1, 20);
        m.Weighted(kConv, cur, m.Tensor(windowOut(t.h), windowOut(t.w), cout), s, s, k, k, padding,
                   values(static_cast<size_t>(k) * k * t.c * cout), values(cout), act);
        break;
      }
      case 3:
        m.Weighted(kDwConv, cur, m.Tensor(windowOut(t.h), windowOut(t.w), t.c), s, s, k, k, padding,
                   values(static_cast<size_t>(k) * k * t.c), values(t.c), act);
        break;
      case 4:
      case 5:
        m.Node(pick(kHardSwish, kSigmoid), cur, -1, m.Tensor(t.h, t.w, t.c));
        break;
      case 6:
      case 7: {  // Add or Mul with a same-shaped tensor (residual) or a gate (a Mean of cur), either order
        int other = partner();
        if (other < 0 || pick(0, 3) == 0) {
          other = m.Tensor(1, 1, t.c);
          m.Node(kMean, cur, -1, other);
        }
        const bool swap = pick(0, 1);
        m.Node(pick(0, 2) != 0 ? kAdd : kMul, swap ? other : cur, swap ? cur : other, m.Tensor(t.h, t.w, t.c),
               {0, 0, 0, pick(0, 4) == 0 ? pick(1, 2) : 0});
        break;
      }
      case 8:
        if (pick(0, 1)) {
          m.Node(pick(0, 1) ? kMaxPool : kAvgPool, cur, -1, m.Tensor(windowOut(t.h), windowOut(t.w), t.c),
                 {s, s, padding, act, 0, 0, k, k});
        } else {
          m.Node(kResize, cur, -1, m.Tensor(pick(1, 2 * t.h + 2), pick(1, 2 * t.w + 2), t.c), {0, 1, pick(0, 1)});
        }
        break;
      case 9: {
        const int top = pick(0, 2), left = pick(0, 2), more = pick(0, 6);
        m.Node(kPad, cur, -1, m.Tensor(t.h + top + pick(0, 2), t.w + left + pick(0, 2), t.c + more),
               {top, 0, left, 0, 0, more});
        break;
      }
      case 10: {  // Reshape to a row, or Concat with a same-sized tensor by channels or by appending
        const int other = partner();
        if (other < 0 || pick(0, 1)) {
          m.Node(kReshape, cur, -1, m.Tensor(1, t.h * t.w, t.c));
        } else if (pick(0, 1)) {
          m.Node(kConcat, cur, other, m.Tensor(t.h, t.w, 2 * t.c), {3});
        } else {
          m.Node(kConcat, other, cur, m.Tensor(2 * t.h, t.w, t.c), {1});
        }
        break;
      }
      default:
        if (pick(0, 1)) {  // a pass-through node: its output keeps its zeros, and a later Add reads them
          const int zeros = m.Tensor(t.h, t.w, t.c);
          m.Node(0, cur, -1, zeros);
          m.Node(kAdd, cur, zeros, m.Tensor(t.h, t.w, t.c));
        } else {  // a Mean into a tensor larger than its channels: the rest keeps its zeros
          m.Node(kMean, cur, -1, m.Tensor(1, 2, t.c));
        }
        break;
    }
    made.push_back(static_cast<int>(m.tensors.size()) - 1);
  }
  m.outputs = {made.back()};
  if (pick(0, 1) && made.size() > 2) m.outputs.push_back(made[pick(1, static_cast<int>(made.size()) - 2)]);
  return m;
}

class ArenaChainTest : public testing::TestWithParam<TableCase> {};

std::string TableName(const testing::TestParamInfo<TableCase>& info) { return info.param.name; }

// Two runs on different inputs: the second must not see the first's values in the arena.
TEST_P(ArenaChainTest, OutputsEqualSeparateBuffersBitForBit) {
  std::mt19937 rng(20261217);
  int fused = 0, inArena = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const test::ModelBuilder m = RandomChain(rng);
    const ModelDef def = m.Def();
    Net separate, planned;
    separate.Load(def);
    planned.Load(def, Memory::kArena);
    if (!UseTables(separate, GetParam().isa) || !UseTables(planned, GetParam().isa)) {
      GTEST_SKIP() << "this CPU lacks " << GetParam().name;
    }
    PoisonWhatLoadLeft(planned);
    for (const Net::Node& n : planned.nodes) fused += n.fusion.absorbed ? 1 : 0;
    for (int64_t o : planned.offsets) inArena += o >= 0 ? 1 : 0;
    std::mt19937 valueRng(static_cast<uint32_t>(trial));
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int round = 0; round < 2; ++round) {
      for (float& v : separate.bufs[separate.input]) v = value(valueRng);
      planned.bufs[planned.input] = separate.bufs[separate.input];
      separate.Run();
      planned.Run();
      ASSERT_TRUE(SameOutputs(separate, planned)) << "trial " << trial << ", run " << round + 1;
    }
  }
  // The chains must reach what they are drawn for.
  EXPECT_GT(fused, 0);
  EXPECT_GT(inArena, 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, ArenaChainTest, testing::ValuesIn(kTables), TableName);

}  // namespace
}  // namespace fxnn
