// The timing group: how long a frame call takes, as the host's render thread sees it (the call, not the GPU work
// it queues), with the other cores busy the way a host's decoders keep them. Figures are reported; the group fails
// only on a stall: a frame call that holds the host's render thread for a second (--stall) or more.
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "host/validate/clock.h"
#include "host/validate/session.h"

namespace validate {

namespace {

constexpr int kWarmUpFrames = 5;  // first frames may build programs and buffers

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
  return text;
}

void Series(Session& s, int width, int height, bool randomParams) {
  const std::string what = std::to_string(width) + " x " + std::to_string(height) +
                           (randomParams ? ", random parameters" : ", default parameters");
  host::Instance instance;
  if (!s.Create(instance, width, height)) return;
  if (randomParams) s.RandomParams(instance);
  std::vector<double> times;
  const int frames = s.level().timingFrames;
  for (int f = 0; f < kWarmUpFrames + frames; ++f) {
    s.Step("frame " + std::to_string(f + 1) + " at " + what);
    instance.SetTime(f / 60.0);
    const double start = Now();
    const ffgl::FFResult result = instance.Process();
    const double took = Now() - start;
    if (result != ffgl::FF_SUCCESS) {
      s.Fail("frame " + std::to_string(f + 1) + " refused");
      break;
    }
    if (f < kWarmUpFrames) continue;
    times.push_back(took);
    if (took >= s.options().stall)
      s.Fail("frame " + std::to_string(f + 1) + " held the render thread for " + Ms(took) +
             " (a stall: a host drops every frame meanwhile)");
  }
  instance.Destroy();
  if (!times.empty()) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double p99 = sorted[std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * 0.99))];
    s.Note("median " + Ms(median) + ", 99th percentile " + Ms(p99) + ", longest " + Ms(sorted.back()) + " over " +
           std::to_string(sorted.size()) + " frames");
  }
}

// The other cores busy while the frames are timed: one spinning thread per core beyond the render thread's own.
struct Busy {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  void Start() {
    if (!threads.empty()) return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned c = 1; c < cores; ++c) {
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~Busy() {
    stop = true;
    for (std::thread& t : threads) t.join();
  }
};

std::string SeriesName(int level, bool randomParams) {
  const bool large = level >= 5;
  return std::string("frame time at ") + (large ? "1280 x 720" : "640 x 360") +
         (randomParams ? ", random parameters" : ", default parameters");
}

}  // namespace

std::vector<Check> PlanTiming(const Level& level) {
  auto busy = std::make_shared<Busy>();
  const Severity E = Severity::kError;
  auto series = [busy](bool randomParams) {
    return [busy, randomParams](Session& s) {
      if (!s.Gl() || !s.Open()) return;
      if (s.level().busyCores) busy->Start();
      const bool large = s.level().level >= 5;
      Series(s, large ? 1280 : 640, large ? 720 : 360, randomParams);
    };
  };
  std::vector<Check> checks = {{SeriesName(level.level, false), E, series(false)}};
  if (level.level >= 3) checks.push_back({SeriesName(level.level, true), E, series(true)});
  checks.push_back({"other cores busy", E, [busy](Session& s) {
                      s.Note(busy->threads.empty() ? "no (level below 5)"
                                                   : std::to_string(busy->threads.size()) +
                                                         " spinning thread(s) beside the render thread");
                    }});
  return checks;
}

}  // namespace validate
