#include "subject/finder_worker.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "log/fx_log.h"
#include "nn/model.h"
#include "nn/net.h"
#include "subject/finder.h"
#include "subject/thread_priority.h"

namespace fx {

namespace {

constexpr float kWideAspect = 1.5f;  // frames at least this wide use the wide input
// A candidate scoring less is no person. Measured on the stage set (tools/stage_set.sh): pictures without people
// score at most 0.091, people down to a fifth of the frame height at least 0.21, the bundled sample zoomed in 1 to
// 2.2 times (a bust cut by the frame's edges, a face filling most of it) 0.13 to 0.32.
constexpr float kMinScore = 0.12f;

std::atomic<bool> s_failureLogged{false};

// The network's input from the finder image's bytes (bottom row first): v * scale - 1 per channel, as the network
// was trained, top row first.
void FinderInput(const uint8_t* pixels, int width, int height, float* input) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(height - 1 - y) * width * 4;
    float* out = input + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = static_cast<float>(row[4 * x + c]) * fxnn::finder_input_scale;
        out[3 * x + c] = v - 1.0f;
      }
    }
  }
}

// The people of one find in frame uv; false when `quit` was raised during the run, which then stops between two
// nodes (a find runs for tens of milliseconds; a stop should not wait for it).
bool Find(const uint8_t* pixels, const FinderJob& job, fxnn::Net& net, const std::atomic<bool>& quit,
          FinderResult& result) {
  FinderInput(pixels, job.width, job.height, net.bufs[net.input].data());
  for (fxnn::Net::Node& node : net.nodes) {
    if (quit.load(std::memory_order_relaxed)) return false;
    net.RunNode(node);
  }
  const fxnn::TensorDef& grid = net.tensors[net.out0];
  FoundPerson found[kFinderMaxPeople];
  const int n = FindPeople(net.bufs[net.out0].data(), net.bufs[net.out1].data(), grid.h, grid.w, kMinScore, found);
  result = FinderResult{};
  const float* r = job.region;
  for (int i = 0; i < n; ++i) {
    // Image coordinates run down from the top; frame uv up from the bottom.
    PersonBox& p = result.people[result.count];
    p.box[0] = std::clamp(r[0] + found[i].x0 * r[2], 0.0f, 1.0f);
    p.box[2] = std::clamp(r[0] + found[i].x1 * r[2], 0.0f, 1.0f);
    p.box[1] = std::clamp(r[1] + (1.0f - found[i].y1) * r[3], 0.0f, 1.0f);
    p.box[3] = std::clamp(r[1] + (1.0f - found[i].y0) * r[3], 0.0f, 1.0f);
    p.score = found[i].score;
    // A box wholly in the letterbox's bars is no one in the frame.
    if (p.box[2] > p.box[0] && p.box[3] > p.box[1]) ++result.count;
  }
  return true;
}

}  // namespace

void FinderRegion(float aspect, int32_t* height, float* region) {
  *height = aspect >= kWideAspect ? kFinderWideHeight : kFinderTallHeight;
  const float imageAspect = static_cast<float>(kFinderWidth) / static_cast<float>(*height);
  if (!(aspect > 0.0f)) aspect = imageAspect;
  if (aspect >= imageAspect) {
    // As wide as the image: bars above and below.
    const float h = aspect / imageAspect;
    region[0] = 0;
    region[1] = 0.5f - 0.5f * h;
    region[2] = 1;
    region[3] = h;
  } else {
    const float w = imageAspect / aspect;
    region[0] = 0.5f - 0.5f * w;
    region[1] = 0;
    region[2] = w;
    region[3] = 1;
  }
}

FinderWorker::~FinderWorker() { Stop(); }

void FinderWorker::Start() {
  try {
    thread = std::thread(&FinderWorker::Run, this);
  } catch (const std::system_error&) {
    Log("cannot start person finder thread");
  }
}

void FinderWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  quit = true;
  wake.notify_all();
  if (thread.joinable()) thread.join();
  quit = false;
  std::lock_guard<std::mutex> lock(mutex);
  stop = false;
  pending = false;
  busy = false;
}

bool FinderWorker::Idle() {
  std::lock_guard<std::mutex> lock(mutex);
  return !pending && !busy;
}

void FinderWorker::Post(const FinderJob& next, const uint8_t* pixels, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobPixels.assign(pixels, pixels + length);
    job = next;
    pending = true;
  }
  wake.notify_one();
}

bool FinderWorker::TakeNewer(uint64_t seen, FinderResult& out) {
  std::lock_guard<std::mutex> lock(mutex);
  if (result.seq == seen) return false;
  out = result;
  return true;
}

uint64_t FinderWorker::Finds() {
  std::lock_guard<std::mutex> lock(mutex);
  return result.seq;
}

void FinderWorker::Publish(const FinderResult& found) {
  std::lock_guard<std::mutex> lock(mutex);
  const uint64_t seq = result.seq + 1;
  result = found;
  result.seq = seq;
}

void FinderWorker::Run() {
  fxp::LowerThisThreadPriority();
  fxnn::Net wide, tall;
  std::vector<uint8_t> pixels;
  for (;;) {
    FinderJob taken;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stop || pending; });
      if (stop) return;
      pixels.swap(jobPixels);
      taken = job;
      pending = false;
      busy = true;
    }
    try {
      const bool isWide = taken.height == kFinderWideHeight;
      fxnn::Net& net = isWide ? wide : tall;
      if (net.nodes.empty()) net.Load(isWide ? fxnn::finder_wide_model : fxnn::finder_tall_model, fxnn::Memory::kArena);
      FinderResult found;
      if (Find(pixels.data(), taken, net, quit, found)) Publish(found);
    } catch (...) {  // memory exhaustion: this find is lost, the next one may succeed
      if (!s_failureLogged.exchange(true)) Log("person finder run skipped (exception)");
    }
    std::lock_guard<std::mutex> lock(mutex);
    busy = false;
  }
}

}  // namespace fx
