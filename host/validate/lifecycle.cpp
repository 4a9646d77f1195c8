// The lifecycle group: instances made, driven and de-instantiated again and again, warm (the module stays loaded)
// and cold (unloaded and loaded afresh each cycle), with the module's background work still in flight at each
// de-instantiate; then the module unloaded. What the module holds (the threads it started, file descriptors, GL
// objects) must come back to where it was, and resident memory must level off over the cycles: a leak grows with
// every cycle, a cache (the module's or the driver's) stops growing.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/validate/clock.h"
#include "host/validate/resources.h"
#include "host/validate/session.h"
#include "host/validate/thread_origin.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VALIDATE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VALIDATE_SANITIZED 1
#endif
#endif
#ifndef VALIDATE_SANITIZED
#define VALIDATE_SANITIZED 0
#endif

namespace validate {

namespace {

// A module may end its workers after de-instantiate has returned; this is how long they get.
constexpr double kSettleSeconds = 5;
const char* const kSettleText = "5 s";
// Growth of resident memory between quarters of the warm cycles below which nothing is judged: allocators and
// drivers move a few megabytes about.
constexpr int64_t kQuarterSlack = int64_t{2} << 20;
// Steady growth below this much a cycle is reported, not judged: a software driver's compiled-program memory grows
// by a few hundred kilobytes with every program a module compiles and frees, and levels off only after hundreds of
// cycles.
constexpr int64_t kLeakPerCycle = int64_t{1} << 20;

struct Size {
  int width, height;
};
// Landscape, portrait, square and odd sizes: objects kept by size show up as growth.
const Size kSizes[] = {{320, 240}, {256, 256}, {240, 320}, {400, 226}, {193, 151}, {352, 288}};

std::string Sz(const Size& size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

std::string Mb(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// What the checks of one child hand on to the next ones.
struct LifecycleState {
  bool haveUnloaded = false, haveBase = false, warmDone = false, coldDone = false;
  Resources unloaded, opened, base, afterWarm, afterCold;
  std::vector<int64_t> warmResident;  // after each warm cycle
};

// Measures until the module's threads and the file descriptors are down to `want` (or the settle time is over),
// then once more with the GL objects.
Resources Settle(const Resources& want, bool withGl) {
  const double deadline = Now() + kSettleSeconds;
  for (;;) {
    const Resources now = Measure(false);
    if ((now.moduleThreads <= want.moduleThreads && now.fds <= want.fds) || Now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Measure(withGl);
}

int GlTotal(const Resources& r) {
  int total = 0;
  for (const auto& kind : r.glObjects) total += kind.second;
  return total;
}

std::string GlList(const Resources& r) {
  std::string out;
  for (const auto& kind : r.glObjects) {
    if (!kind.second) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(kind.second) + " " + kind.first;
  }
  return out.empty() ? "none" : out;
}

// Instantiate, frames with random parameter values between them, de-instantiate at once (the module's background
// work, if any, still running). False when the module refused something (already reported).
bool Cycle(Session& s, const std::string& label) {
  const Size size = kSizes[s.rng()() % (sizeof kSizes / sizeof kSizes[0])];
  host::Instance instance;
  s.Step(label + ": instantiate at " + Sz(size));
  if (!s.Create(instance, size.width, size.height)) {
    instance.Destroy();
    return false;
  }
  bool ok = true;
  for (int f = 0; f < s.level().framesPerCycle && ok; ++f) {
    s.Step(label + ": frame " + std::to_string(f + 1) + " at " + Sz(size));
    s.RandomParams(instance);
    ok = s.RenderFrame(instance, (label + ", frame " + std::to_string(f + 1)).c_str());
  }
  s.Step(label + ": de-instantiate");
  instance.Destroy();
  return ok;
}

// The module opened with its first cycle behind it and the baseline taken after it (a module may make
// per-module objects or threads with its first instance, once). Run by the first check, and by a later check
// that starts in a fresh child.
bool Baseline(Session& s, LifecycleState& st) {
  if (st.haveBase && s.plugin().open()) return true;
  if (!s.Gl()) return false;
  if (!s.plugin().open()) {
    st.unloaded = Measure(true);
    st.haveUnloaded = true;
    if (!s.Open()) return false;
    st.opened = Measure(true);
  }
  if (!Cycle(s, "first cycle")) return false;
  st.base = Settle(st.opened, true);
  st.haveBase = true;
  return true;
}

void JudgeThreads(Session& s, const Resources& base, const Resources& after) {
  s.Note("threads started by the module: baseline " + std::to_string(base.moduleThreads) + ", now " +
         std::to_string(after.moduleThreads) + "; all threads " + std::to_string(after.threads) +
         "; started elsewhere (not the module's): " + OtherThreads());
  if (after.moduleThreads > base.moduleThreads)
    s.Fail(std::to_string(after.moduleThreads - base.moduleThreads) + " more thread(s) started by the module than " +
           "the baseline of " + std::to_string(base.moduleThreads) + " still running " + kSettleText +
           " later (want none)");
}

void JudgeFds(Session& s, const Resources& base, const Resources& after) {
  s.Note("file descriptors: baseline " + std::to_string(base.fds) + ", now " + std::to_string(after.fds));
  if (after.fds > base.fds)
    s.Fail(std::to_string(after.fds - base.fds) + " more file descriptor(s) open than the baseline of " +
           std::to_string(base.fds) + " (want none)");
}

void JudgeGl(Session& s, const Resources& base, const Resources& after) {
  s.Note("GL objects: baseline " + GlList(base) + "; now " + GlList(after));
  for (size_t i = 0; i < after.glObjects.size() && i < base.glObjects.size(); ++i) {
    if (after.glObjects[i].second > base.glObjects[i].second)
      s.Fail("GL " + after.glObjects[i].first + " " + std::to_string(base.glObjects[i].second) + " -> " +
             std::to_string(after.glObjects[i].second) + " (want no growth)");
  }
}

int64_t Median(std::vector<int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A leak grows with every cycle; a cache grows at first and levels off. Medians of the second, third and last
// quarter of the warm cycles: growth in both later steps, not slowing to less than half, is a leak.
void JudgeMemoryTrend(Session& s, const LifecycleState& st) {
  const std::vector<int64_t>& r = st.warmResident;
  const size_t n = r.size();
  if (n < 8) return s.Skip("fewer than 8 warm cycles finished");
  auto quarter = [&](size_t q) {
    return Median(std::vector<int64_t>(r.begin() + static_cast<std::ptrdiff_t>(q * n / 4),
                                       r.begin() + static_cast<std::ptrdiff_t>((q + 1) * n / 4)));
  };
  const int64_t q2 = quarter(1), q3 = quarter(2), q4 = quarter(3);
  s.Note("resident memory: baseline " + Mb(st.base.residentBytes) + ", after warm cycle 1 " + Mb(r.front()) +
         ", medians of the quarters " + Mb(quarter(0)) + " / " + Mb(q2) + " / " + Mb(q3) + " / " + Mb(q4) +
         ", after the last " + Mb(r.back()));
  if (VALIDATE_SANITIZED) return s.Note("not judged: a sanitizer's allocator keeps freed memory in quarantine");
  const int64_t third = q3 - q2, fourth = q4 - q3;
  const int64_t perCycle = 4 * fourth / static_cast<int64_t>(n);
  const bool steady = third > kQuarterSlack && fourth > kQuarterSlack && 2 * fourth >= third;
  if (steady && perCycle < kLeakPerCycle) {
    s.Note("steady growth of about " + Mb(perCycle) + " a cycle, below the " + Mb(kLeakPerCycle) +
           " a cycle judged (drivers' program caches grow that much)");
  } else if (steady) {
    s.Fail("resident memory grows with every cycle: " + Mb(third) + " over the third quarter of the " +
           std::to_string(n) + " warm cycles, " + Mb(fourth) + " over the last (about " +
           Mb(perCycle) + " a cycle; a cache would level off)");
  }
}

}  // namespace

std::vector<Check> PlanLifecycle(const Level& level) {
  auto st = std::make_shared<LifecycleState>();
  const Severity E = Severity::kError;
  const std::string warm = "after " + std::to_string(level.cycles) + " warm cycles";
  const std::string cold = "after " + std::to_string(level.coldCycles) + " cold cycles";
  auto needWarm = [st](Session& s) {
    if (!st->warmDone) s.Skip("the warm cycles did not finish");
    return st->warmDone;
  };
  auto needCold = [st](Session& s) {
    if (!st->coldDone) s.Skip("the cold cycles did not finish");
    return st->coldDone;
  };
  return {
      {"first cycle: instantiate, " + std::to_string(level.framesPerCycle) + " frames, de-instantiate", E,
       [st](Session& s) { Baseline(s, *st); }},
      {"what the first cycle kept", E,
       [st](Session& s) {
         if (!st->haveBase) return s.Skip("the first cycle did not finish");
         s.Note("threads started by the module " + std::to_string(st->opened.moduleThreads) + " -> " +
                std::to_string(st->base.moduleThreads) + ", file descriptors " + std::to_string(st->opened.fds) +
                " -> " + std::to_string(st->base.fds) + ", GL objects " + GlList(st->opened) + " -> " +
                GlList(st->base));
       }},
      {std::to_string(level.cycles) + " warm cycles: instantiate, frames, de-instantiate with work in flight", E,
       [st](Session& s) {
         if (!Baseline(s, *st)) return;
         const int cycles = s.level().cycles;
         for (int c = 0; c < cycles; ++c) {
           if (!Cycle(s, "warm cycle " + std::to_string(c + 1) + " of " + std::to_string(cycles))) return;
           st->warmResident.push_back(ResidentBytes());
         }
         st->afterWarm = Settle(st->base, true);
         st->warmDone = true;
       }},
      {"threads started by the module back to baseline " + warm, E,
       [st, needWarm](Session& s) {
         if (needWarm(s)) JudgeThreads(s, st->base, st->afterWarm);
       }},
      {"file descriptors back to baseline " + warm, E,
       [st, needWarm](Session& s) {
         if (needWarm(s)) JudgeFds(s, st->base, st->afterWarm);
       }},
      {"GL objects back to baseline " + warm, E,
       [st, needWarm](Session& s) {
         if (needWarm(s)) JudgeGl(s, st->base, st->afterWarm);
       }},
      {"resident memory levels off over the warm cycles", E,
       [st, needWarm](Session& s) {
         if (needWarm(s)) JudgeMemoryTrend(s, *st);
       }},
      {std::to_string(level.coldCycles) + " cold cycles: unload, load, instantiate, frames, de-instantiate", E,
       [st](Session& s) {
         if (!Baseline(s, *st)) return;
         const int cycles = s.level().coldCycles;
         for (int c = 0; c < cycles; ++c) {
           const std::string label = "cold cycle " + std::to_string(c + 1) + " of " + std::to_string(cycles);
           s.Step(label + ": unload and load again");
           s.Close();
           if (!s.Open()) return;
           if (!Cycle(s, label)) return;
         }
         st->afterCold = Settle(st->base, true);
         st->coldDone = true;
       }},
      {"threads started by the module back to baseline " + cold, E,
       [st, needCold](Session& s) {
         if (needCold(s)) JudgeThreads(s, st->base, st->afterCold);
       }},
      {"file descriptors back to baseline " + cold, E,
       [st, needCold](Session& s) {
         if (needCold(s)) JudgeFds(s, st->base, st->afterCold);
       }},
      {"GL objects back to baseline " + cold, E,
       [st, needCold](Session& s) {
         if (needCold(s)) JudgeGl(s, st->base, st->afterCold);
       }},
      {"no thread of the module left and file descriptors back to the count before loading, after unload", E,
       [st](Session& s) {
         if (!st->haveUnloaded || !s.plugin().open()) return s.Skip("the cycles before it did not finish");
         s.Step("de-initialise and unload");
         s.Close();
         const Resources after = Settle(st->unloaded, true);
         s.Note("threads started by the module after unload: " + std::to_string(after.moduleThreads) +
                "; file descriptors: before loading " + std::to_string(st->unloaded.fds) + ", after unload " +
                std::to_string(after.fds));
         if (after.moduleThreads > 0)
           s.Fail(std::to_string(after.moduleThreads) + " thread(s) started by the module still running " +
                  kSettleText + " after unload (want none: their code is gone)");
         if (after.fds > st->unloaded.fds)
           s.Fail(std::to_string(after.fds - st->unloaded.fds) +
                  " file descriptor(s) more than before the module was loaded (want none)");
         if (GlTotal(after) > GlTotal(st->unloaded))
           s.Note("GL objects left after unload (not judged: a module cannot rely on a context at de-initialise): " +
                  GlList(after));
       }},
  };
}

}  // namespace validate
