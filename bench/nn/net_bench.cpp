// Load and Run of each embedded model, single-threaded, for every kernel table this CPU runs, in both memory
// layouts (".../arena": Memory::kArena), and the time of each op family within a run (BM_RunByOp: counters in
// milliseconds of thread CPU time per run).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/nn/bench_models.h"
#include "bench/nn/op_names.h"
#include "nn/kernels.h"
#include "nn/model_facts.h"
#include "nn/net.h"
#include "nn/ops/op_table.h"

namespace fxnn {
namespace {

using bench::BenchModel;

void LoadModel(benchmark::State& state, const BenchModel* m, Memory memory) {
  Net net;
  for (auto _ : state) {
    net.Load(*m->model, memory);
    benchmark::DoNotOptimize(net.bufs.data());
  }
}

// The kernels of one instruction set, with the ops of the same set (the baseline ops for the scalar kernels).
void RunModel(benchmark::State& state, const BenchModel* m, Isa isa, Memory memory) {
  Net net;
  net.Load(*m->model, memory);
  net.kernels = KernelsFor(isa);
  net.opTable = OpsFor(isa);
  std::string error;
  if (!bench::FillSampleInput(*m, net, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    net.Run();
    benchmark::ClobberMemory();
  }
}

// Op family of a node, with pointwise convolutions apart from the general ones. In the arena layout a node's time
// includes the nodes it absorbed (which then show none).
std::string Family(const Net& net, const Net::Node& node) {
  const NodeDef& d = node.def;
  if (IsPointwiseConv(d, net.tensors[d.in0], net.tensors[d.out])) return "conv1x1";
  return bench::OpFamily(d.op);
}

// Thread CPU time, so that other processes on a shared machine do not count; the clock's own cost is measured
// and taken off each reading.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double ClockCost() {
  const double t0 = CpuSeconds();
  for (int i = 0; i < 1000; ++i) CpuSeconds();
  return (CpuSeconds() - t0) / 1001.0;
}

void RunByOp(benchmark::State& state, const BenchModel* m, Memory memory) {
  Net net;
  net.Load(*m->model, memory);
  std::string error;
  if (!bench::FillSampleInput(*m, net, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::string> family;
  for (const Net::Node& node : net.nodes) family.push_back(Family(net, node));
  std::map<std::string, double> seconds;
  const double cost = ClockCost();
  for (auto _ : state) {
    for (size_t i = 0; i < net.nodes.size(); ++i) {
      const double t0 = CpuSeconds();
      net.RunNode(net.nodes[i]);
      seconds[family[i]] += CpuSeconds() - t0 - cost;
    }
    benchmark::ClobberMemory();
  }
  for (const auto& [name, s] : seconds) {
    state.counters[name] = benchmark::Counter(s * 1e3 / static_cast<double>(state.iterations()));
  }
}

void Register() {
  const std::pair<Isa, const char*> isas[] = {
      {Isa::kScalar, "scalar"}, {Isa::kSse2, "sse2"}, {Isa::kAvx2, "avx2"}, {Isa::kAvx512, "avx512f"},
      {Isa::kNeon, "neon"}};
  for (const BenchModel& m : bench::kBenchModels) {
    benchmark::RegisterBenchmark((std::string("BM_Load/") + m.name).c_str(), LoadModel, &m, Memory::kSeparate)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Load/") + m.name + "/arena").c_str(), LoadModel, &m, Memory::kArena)
        ->Unit(benchmark::kMillisecond);
  }
  for (const BenchModel& m : bench::kBenchModels) {
    for (const auto& [isa, name] : isas) {
      if (KernelsFor(isa) != nullptr && OpsFor(isa) != nullptr) {
        for (const auto& [memory, suffix] : {std::pair(Memory::kSeparate, ""), std::pair(Memory::kArena, "/arena")}) {
          benchmark::RegisterBenchmark((std::string("BM_Run/") + m.name + "/" + name + suffix).c_str(), RunModel, &m,
                                       isa, memory)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  for (const BenchModel& m : bench::kBenchModels) {
    benchmark::RegisterBenchmark((std::string("BM_RunByOp/") + m.name).c_str(), RunByOp, &m, Memory::kSeparate)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_RunByOp/") + m.name + "/arena").c_str(), RunByOp, &m, Memory::kArena)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace fxnn

int main(int argc, char** argv) {
  fxnn::Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
