// The threads group: one instance renders frames on the thread that has the GL context while a second thread, with
// no context, sets its parameters to random valid values and reads them back, as hosts with a separate UI or
// automation thread do. Every frame must succeed and every value read back must lie within what the module offers.
// The second thread's sets are released frame by frame, so that they run while a frame is in the module; a module
// whose frame and parameter calls wait on each other hangs here, and the runner reports the hang.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/validate/session.h"

namespace validate {

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr size_t kKeptProblems = 12;

bool Settable(const host::ParamInfo& p) {
  return ffgl::HasFloatValue(p.type) && (p.type != ffgl::FF_TYPE_OPTION || !p.elements.empty());
}

// What a value read back may be: within the range, or for options and switches the values they offer.
struct Bounds {
  float lo, hi;
};

Bounds BoundsOf(const host::ParamInfo& p) {
  if (p.type == ffgl::FF_TYPE_BOOLEAN || p.type == ffgl::FF_TYPE_EVENT) return {0.0f, 1.0f};
  Bounds b{std::min(p.rangeMin, p.rangeMax), std::max(p.rangeMin, p.rangeMax)};
  for (const host::ParamElement& e : p.elements) {
    b.lo = std::min(b.lo, e.value);
    b.hi = std::max(b.hi, e.value);
  }
  return b;
}

// A valid value as a host would send it: an option's element, a switch's 0 or 1, else uniform in the range.
float RandomValue(const host::ParamInfo& p, std::mt19937& rng) {
  if (p.type == ffgl::FF_TYPE_BOOLEAN || p.type == ffgl::FF_TYPE_EVENT) return static_cast<float>(rng() & 1u);
  if (p.type == ffgl::FF_TYPE_OPTION) return p.elements[rng() % p.elements.size()].value;
  return std::uniform_real_distribution<float>(std::min(p.rangeMin, p.rangeMax), std::max(p.rangeMin, p.rangeMax))(rng);
}

std::string Float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// What the two threads share. The second thread runs batch k once frame k has been released, and the main thread
// releases frame k + 1 once batch k is done; neither calls Session's checks from the second thread.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  int released = 0;  // frames the main thread has started
  int done = 0;      // batches the second thread has finished
  bool stop = false;
  std::vector<std::string> problems;  // the first few, for the report
  int problemCount = 0;
  int sets = 0, refusedSets = 0, reads = 0, displays = 0;
};

void Problem(Shared& shared, const std::string& text) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.problems.size() < kKeptProblems) shared.problems.push_back(text);
  ++shared.problemCount;
}

void SecondThread(host::Instance& instance, const std::vector<host::ParamInfo>& params, int frames, int setsTotal,
                  uint32_t seed, Shared& shared) {
  std::mt19937 rng(seed);
  std::vector<const host::ParamInfo*> settable;
  for (const host::ParamInfo& p : params)
    if (Settable(p)) settable.push_back(&p);
  int setsDone = 0;
  for (int k = 1; k <= frames; ++k) {
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(lock, [&] { return shared.released >= k || shared.stop; });
      if (shared.stop) break;
    }
    // Spread the sets evenly over the frames.
    const int until = static_cast<int>(static_cast<int64_t>(setsTotal) * k / frames);
    int sets = 0, refused = 0, reads = 0, displays = 0;
    for (; setsDone < until && !settable.empty(); ++setsDone) {
      const host::ParamInfo& p = *settable[rng() % settable.size()];
      const float value = RandomValue(p, rng);
      ++sets;
      if (instance.SetParam(p.index, value) != ffgl::FF_SUCCESS) {
        ++refused;
        Problem(shared,
                "parameter " + std::to_string(p.index) + " (" + p.name + ") refused the valid value " + Float(value));
      }
      // Read back one parameter, not necessarily the one just set.
      const host::ParamInfo& q = *settable[rng() % settable.size()];
      const float got = instance.GetParam(q.index);
      ++reads;
      const Bounds b = BoundsOf(q);
      if (!(got >= b.lo && got <= b.hi)) {
        Problem(shared, "parameter " + std::to_string(q.index) + " (" + q.name + ") read back as " + Float(got) +
                            ", outside " + Float(b.lo) + " .. " + Float(b.hi));
      }
      if (instance.Display(q.index).size() >= host::Instance::kDisplayLimit)
        Problem(shared, "parameter " + std::to_string(q.index) + " (" + q.name + ") display text with no NUL within " +
                            std::to_string(host::Instance::kDisplayLimit) + " bytes");
      ++displays;
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.sets += sets;
    shared.refusedSets += refused;
    shared.reads += reads;
    shared.displays += displays;
    shared.done = k;
    shared.changed.notify_all();
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.done = frames;
  shared.changed.notify_all();
}

struct ThreadsState {
  bool ran = false;
  std::vector<std::string> problems;
  int problemCount = 0;
};

void Render(Session& s, ThreadsState& st) {
  if (!s.Gl() || !s.Open()) return;
  const int frames = 5 + 5 * s.level().level;
  const int setsTotal = s.level().threadSets;
  host::Instance instance;
  s.Step("instantiate at " + std::to_string(kWidth) + " x " + std::to_string(kHeight));
  if (!s.Create(instance, kWidth, kHeight)) {
    instance.Destroy();
    return;
  }
  bool anySettable = false;
  for (const host::ParamInfo& p : s.plugin().params()) anySettable = anySettable || Settable(p);
  if (!anySettable) s.Note("the module has no parameter a host sets with a number: frames only");

  Shared shared;
  const uint32_t seed = s.rng()();
  std::thread second(SecondThread, std::ref(instance), std::cref(s.plugin().params()), frames, setsTotal, seed,
                     std::ref(shared));
  int rendered = 0;
  for (int k = 1; k <= frames; ++k) {
    s.Step("frame " + std::to_string(k) + " of " + std::to_string(frames) + " while the second thread sets parameters");
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.released = k;
    }
    shared.changed.notify_all();
    const bool ok = s.RenderFrame(instance, ("frame " + std::to_string(k)).c_str());
    // Waits for the batch even after a refused frame: the second thread must be out of the module before it ends.
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.done >= k; });
    if (!ok) {
      shared.stop = true;
      shared.changed.notify_all();
      break;
    }
    ++rendered;
  }
  s.Step("joining the second thread");
  second.join();
  s.Note(std::to_string(rendered) + " frames; from the second thread " + std::to_string(shared.sets) + " sets (" +
         std::to_string(shared.refusedSets) + " refused), " + std::to_string(shared.reads) + " reads, " +
         std::to_string(shared.displays) + " display texts");
  s.Step("de-instantiate");
  instance.Destroy();
  st.problems = shared.problems;
  st.problemCount = shared.problemCount;
  st.ran = true;
}

}  // namespace

std::vector<Check> PlanThreads(const Level& level) {
  auto st = std::make_shared<ThreadsState>();
  const Severity E = Severity::kError;
  const int frames = 5 + 5 * level.level;
  return {
      {std::to_string(frames) + " frames while a second thread sets " + std::to_string(level.threadSets) +
           " parameter values",
       E, [st](Session& s) { Render(s, *st); }},
      {"values set and read from a second thread stay valid", E,
       [st](Session& s) {
         if (!st->ran) return s.Skip("the frames with the second thread did not finish");
         for (const std::string& problem : st->problems) s.Fail(problem);
         if (st->problemCount > static_cast<int>(st->problems.size()))
           s.Note(std::to_string(st->problemCount - static_cast<int>(st->problems.size())) + " more like these");
       }},
  };
}

}  // namespace validate
