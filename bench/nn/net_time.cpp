// Times Run of one embedded model on a given input, for side-by-side runs with the TFLite runtime
// (compare_litert.sh); also writes the sample input it would use, so that both runtimes see the same values.
//   fxnn_net_time MODEL --save-input FILE           writes the sample input of MODEL (float32, NHWC)
//   fxnn_net_time MODEL --input FILE [RUNS WARMUP] [--arena] [--threads N] [--out FILE]
//     prints {"median_ms": ..., "min_ms": ...}. --arena loads with Memory::kArena. --threads N runs N networks of
//     the model at once, one per thread, each RUNS times, and adds their combined throughput (runs per second over
//     the wall time of the whole, warm-up runs included); the median and minimum are then of all threads' runs. --out
//     writes out0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/nn/bench_models.h"
#include "nn/kernels.h"

int main(int argc, char** argv) {
  using fxnn::bench::BenchModel;
  const BenchModel* m = argc >= 4 ? fxnn::bench::FindModel(argv[1]) : nullptr;
  if (m == nullptr) {
    std::fprintf(stderr,
                 "usage: %s seg_land|seg_sq|face_sr|finder_wide|finder_tall --save-input FILE | --input FILE "
                 "[RUNS WARMUP]\n",
                 argv[0]);
    return 2;
  }
  int runs = 300, warmup = 30, threads = 1;
  fxnn::Memory memory = fxnn::Memory::kSeparate;
  const char* outPath = nullptr;
  for (int i = 4, positional = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--arena") == 0) {
      memory = fxnn::Memory::kArena;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      outPath = argv[++i];
    } else {
      (positional++ == 0 ? runs : warmup) = std::atoi(argv[i]);
    }
  }
  std::vector<fxnn::Net> nets(static_cast<size_t>(threads));
  for (fxnn::Net& net : nets) net.Load(*m->model, memory);
  fxnn::Net& net = nets[0];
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
  runs = std::max(1, runs);
  std::vector<std::vector<double>> times(nets.size());
  const auto work = [&](size_t t) {
    fxnn::Net& n = nets[t];
    n.bufs[n.input] = in;
    for (int i = 0; i < warmup; ++i) n.Run();
    for (int i = 0; i < runs; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      n.Run();
      times[t].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (size_t t = 1; t < nets.size(); ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> ms;
  for (const std::vector<double>& t : times) ms.insert(ms.end(), t.begin(), t.end());
  std::sort(ms.begin(), ms.end());
  if (outPath != nullptr) {
    const std::vector<float>& out = net.bufs[net.out0];
    FILE* o = std::fopen(outPath, "wb");
    if (!o || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size() || std::fclose(o) != 0) {
      std::fprintf(stderr, "cannot write %s\n", outPath);
      return 1;
    }
  }
  std::printf(
      "{\"model\": \"%s\", \"kernels\": \"%s\", \"memory\": \"%s\", \"threads\": %d, \"runs\": %zu, "
      "\"median_ms\": %.4f, \"min_ms\": %.4f, \"runs_per_s\": %.1f}\n",
      m->name, net.kernels->name, memory == fxnn::Memory::kArena ? "arena" : "separate", threads, ms.size(),
      ms[ms.size() / 2], ms[0], static_cast<double>((runs + warmup) * threads) / wall);
  return 0;
}
