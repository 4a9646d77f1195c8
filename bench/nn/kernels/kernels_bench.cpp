// The weighted kernels on the real networks' shapes and weights, single-threaded, per instruction set the CPU runs:
//   <model>/<isa>/run           the whole network (Net::Run), for the kernels' share of it
//   <model>/<isa>/weighted      every Conv, DwConv and TConv node of one run, back to back
//   <model>/<isa>/nNNN_<shape>  one node, e.g. seg_land/avx512f/n004_conv1x1_72x128_16to16
// The network runs once first so that every node sees realistic activations. Besides the mean, each benchmark
// reports median_us, the median of single passes: on a shared machine it ignores the passes another process
// interrupted, like the median of the reference runtimes' own timers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/nn/op_names.h"
#include "nn/kernels.h"
#include "nn/model.h"
#include "nn/net.h"
#include "nn/op_registry.h"

namespace fxnn {
namespace {

struct Model {
  const char* name;
  const ModelDef* def;
};

const Model kModels[] = {{"seg_land", &seg_land_model}, {"seg_sq", &seg_sq_model}, {"face_sr", &face_sr_model}};
const Isa kIsas[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512, Isa::kNeon};

// Times every pass on its own so that the median can be reported.
void TimePasses(benchmark::State& state, const std::function<void()>& pass) {
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pass();
    benchmark::ClobberMemory();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  if (us.empty()) return;
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  state.counters["median_us"] = us[us.size() / 2];
}

bool Weighted(const Net::Node& n) {
  const OpInfo* info = FindOp(n.def.op);
  return info != nullptr && info->weights != Weights::kNone;
}

std::string NodeName(const Net& net, size_t i) {
  const Net::Node& n = net.nodes[i];
  const TensorDef& in = net.tensors[n.def.in0];
  const TensorDef& out = net.tensors[n.def.out];
  const int32_t k = n.def.args[kKernelH], s = n.def.args[kStrideH];
  std::string op = bench::OpFamily(n.def.op);
  if (n.def.op == kConv && k == 1 && s == 1) op = "conv1x1";
  std::string name = std::to_string(i);
  name = "n" + std::string(3 - (name.size() < 3 ? name.size() : 3), '0') + name + "_" + op;
  if (op != "conv1x1") name += "k" + std::to_string(k) + "s" + std::to_string(s);
  return name + "_" + std::to_string(out.h) + "x" + std::to_string(out.w) + "_" + std::to_string(in.c) + "to" +
         std::to_string(out.c);
}

void RegisterModel(const Model& m, const Kernels* kernels) {
  // Networks live as long as the process; one per model and instruction set.
  auto net = std::make_shared<Net>();
  net->Load(*m.def);
  net->kernels = kernels;
  std::vector<float>& in = net->bufs[net->input];
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 37) % 255) / 255.0f;
  net->Run();
  const std::string prefix = std::string(m.name) + "/" + kernels->name + "/";
  benchmark::RegisterBenchmark((prefix + "run").c_str(), [net](benchmark::State& state) {
    TimePasses(state, [&] { net->Run(); });
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "weighted").c_str(), [net](benchmark::State& state) {
    TimePasses(state, [&] {
      for (Net::Node& n : net->nodes) {
        if (Weighted(n)) net->RunNode(n);
      }
    });
  })->Unit(benchmark::kMillisecond);
  for (size_t i = 0; i < net->nodes.size(); ++i) {
    if (!Weighted(net->nodes[i])) continue;
    benchmark::RegisterBenchmark((prefix + NodeName(*net, i)).c_str(), [net, i](benchmark::State& state) {
      TimePasses(state, [&] { net->RunNode(net->nodes[i]); });
    })->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace
}  // namespace fxnn

int main(int argc, char** argv) {
  for (const fxnn::Model& m : fxnn::kModels) {
    for (fxnn::Isa isa : fxnn::kIsas) {
      if (const fxnn::Kernels* k = fxnn::KernelsFor(isa)) fxnn::RegisterModel(m, k);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
