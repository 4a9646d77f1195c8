// Tensor memory of each embedded model in both layouts (Memory::kSeparate and Memory::kArena), weights apart, and
// what the arena layout did: nodes done inside another node, nodes run in place, tensors in the arena.
//   fxnn_net_memory [--nodes MODEL]   (--nodes: one line per node with its tensors' offsets in the arena)
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/nn/bench_models.h"
#include "nn/net.h"

namespace {

double Mb(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Nodes whose output starts where one of their inputs does: run in place.
int InPlaceNodes(const fxnn::Net& net) {
  int n = 0;
  for (const fxnn::Net::Node& node : net.nodes) {
    const fxnn::NodeDef& d = node.def;
    if (node.fusion.absorbed || node.fusion.store >= 0) continue;
    const int64_t out = net.offsets[d.out];
    if (out >= 0 && (out == net.offsets[d.in0] || (d.in1 >= 0 && out == net.offsets[d.in1]))) ++n;
  }
  return n;
}

void PrintNodes(const fxnn::Net& net) {
  for (size_t i = 0; i < net.nodes.size(); ++i) {
    const fxnn::NodeDef& d = net.nodes[i].def;
    const fxnn::NodeFusion& f = net.nodes[i].fusion;
    const int32_t w = f.store >= 0 ? f.store : d.out;
    std::printf("%3zu op %2d in %3d@%-8lld in1 %3d out %3d@%-8lld%s", i, d.op, d.in0,
                static_cast<long long>(net.offsets[d.in0]), d.in1, w, static_cast<long long>(net.offsets[w]),
                f.absorbed ? " absorbed" : "");
    for (int32_t k = 0; k < f.fusedCount; ++k) std::printf(" +op%d(%d)", f.fused[k].op, f.fused[k].other);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fxnn;
  if (argc == 3 && std::strcmp(argv[1], "--nodes") == 0) {
    const bench::BenchModel* m = bench::FindModel(argv[2]);
    if (m == nullptr) return 2;
    Net net;
    net.Load(*m->model, Memory::kArena);
    PrintNodes(net);
    return 0;
  }
  std::printf("%-9s %12s %14s %12s %14s %10s %8s %9s\n", "model", "weights_MB", "separate_MB", "arena_MB",
              "(arena, own)", "fused", "inplace", "tensors");
  for (const bench::BenchModel& m : bench::kBenchModels) {
    Net separate, planned;
    separate.Load(*m.model);
    planned.Load(*m.model, Memory::kArena);
    int fused = 0, inArena = 0;
    for (const Net::Node& n : planned.nodes) fused += n.fusion.absorbed ? 1 : 0;
    for (int64_t o : planned.offsets) inArena += o >= 0 ? 1 : 0;
    const size_t arena = planned.arena.size() * sizeof(float);
    char split[64];
    std::snprintf(split, sizeof split, "(%.2f, %.2f)", Mb(arena), Mb(planned.ActivationBytes() - arena));
    std::printf("%-9s %12.2f %14.2f %12.2f %14s %10d %8d %9d\n", m.name, Mb(separate.WeightBytes()),
                Mb(separate.ActivationBytes()), Mb(planned.ActivationBytes()), split, fused, InPlaceNodes(planned),
                inArena);
  }
  return 0;
}
