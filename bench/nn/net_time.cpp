// Times Run of one embedded model on a given input, for side-by-side runs with the TFLite runtime
// (compare_litert.sh); also writes the sample input it would use, so that both runtimes see the same values.
//   fxnn_net_time MODEL --save-input FILE           writes the sample input of MODEL (float32, NHWC)
//   fxnn_net_time MODEL --input FILE [RUNS WARMUP]  prints {"median_ms": ..., "min_ms": ...}
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/nn/bench_models.h"
#include "nn/kernels.h"

int main(int argc, char** argv) {
  using fxnn::bench::BenchModel;
  const BenchModel* m = argc >= 4 ? fxnn::bench::FindModel(argv[1]) : nullptr;
  if (m == nullptr) {
    std::fprintf(stderr, "usage: %s seg_land|seg_sq|face_sr --save-input FILE | --input FILE [RUNS WARMUP]\n", argv[0]);
    return 2;
  }
  fxnn::Net net;
  net.Load(*m->model);
  std::vector<float>& in = net.bufs[net.input];
  if (std::strcmp(argv[2], "--save-input") == 0) {
    std::string error;
    if (!fxnn::bench::FillSampleInput(*m, net, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(in.data(), sizeof(float), in.size(), f) != in.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  FILE* f = std::fopen(argv[3], "rb");
  if (!f || std::fread(in.data(), sizeof(float), in.size(), f) != in.size()) {
    std::fprintf(stderr, "%s does not hold %zu floats\n", argv[3], in.size());
    return 1;
  }
  std::fclose(f);
  const int runs = argc > 4 ? std::atoi(argv[4]) : 300, warmup = argc > 5 ? std::atoi(argv[5]) : 30;
  for (int i = 0; i < warmup; ++i) net.Run();
  std::vector<double> ms;
  for (int i = 0; i < std::max(1, runs); ++i) {
    auto t0 = std::chrono::steady_clock::now();
    net.Run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("{\"model\": \"%s\", \"kernels\": \"%s\", \"runs\": %zu, \"median_ms\": %.4f, \"min_ms\": %.4f}\n",
              m->name, net.kernels->name, ms.size(), ms[ms.size() / 2], ms[0]);
  return 0;
}
