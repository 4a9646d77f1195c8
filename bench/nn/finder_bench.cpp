// The person finder's decoding (fx::FindPeople) on the outputs of one run of each finder size on the sample
// picture, at the analysis's threshold 0.2 and at the smallest positive one (every candidate scored).
#include <benchmark/benchmark.h>

#include <limits>
#include <string>

#include "bench/nn/bench_models.h"
#include "nn/net.h"
#include "subject/finder.h"

namespace fxnn {
namespace {

using bench::BenchModel;

void FindPeople(benchmark::State& state, const BenchModel* m, float threshold) {
  Net net;
  net.Load(*m->model, Memory::kArena);
  std::string error;
  if (!bench::FillSampleInput(*m, net, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  net.Run();
  const TensorDef& grid = m->model->tensors[m->model->outputs[0]];
  fx::FoundPerson people[fx::kFinderMaxPeople];
  int count = 0;
  for (auto _ : state) {
    count = fx::FindPeople(net.bufs[net.out0].data(), net.bufs[net.out1].data(), grid.h, grid.w, threshold, people);
    benchmark::DoNotOptimize(people);
  }
  state.counters["people"] = count;
}

void Register() {
  for (const char* name : {"finder_wide", "finder_tall"}) {
    const BenchModel* m = bench::FindModel(name);
    benchmark::RegisterBenchmark((std::string("BM_FindPeople/") + name).c_str(), FindPeople, m, 0.2f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_FindPeople/") + name + "/every").c_str(), FindPeople, m,
                                 std::numeric_limits<float>::min())
        ->Unit(benchmark::kMicrosecond);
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
