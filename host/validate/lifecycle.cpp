// The lifecycle group: instances made, driven and de-instantiated again and again, warm (the module stays loaded)
// and cold (unloaded and loaded afresh each cycle), with the module's background work still in flight at each
// de-instantiate; then the module unloaded. What the process holds (threads, file descriptors, GL objects, resident
// memory) must come back to where it was.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/validate/validate.h"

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
// Allocators keep some freed memory and the driver grows its caches; a leak per cycle soon passes this.
constexpr int64_t kMemorySlack = int64_t{64} << 20;

struct Size {
  int width, height;
};
// Landscape, portrait, square and odd sizes: objects kept by size show up as growth.
const Size kSizes[] = {{320, 240}, {256, 256}, {240, 320}, {400, 226}, {193, 151}, {352, 288}};

std::string Sz(const Size& size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Measures until threads and file descriptors are down to `want` (or the settle time is over), then once more
// with the GL objects.
Session::Resources Settle(Session& s, const Session::Resources& want, bool withGl) {
  const double deadline = Now() + kSettleSeconds;
  for (;;) {
    const Session::Resources now = s.Measure(false);
    if ((now.threads <= want.threads && now.fds <= want.fds) || Now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s.Measure(withGl);
}

int GlTotal(const Session::Resources& r) {
  int total = 0;
  for (const auto& kind : r.glObjects) total += kind.second;
  return total;
}

std::string GlList(const Session::Resources& r) {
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
    ok = s.Frame(instance, (label + ", frame " + std::to_string(f + 1)).c_str());
  }
  s.Step(label + ": de-instantiate");
  instance.Destroy();
  return ok;
}

// One check per kind of resource, each naming the figures it compared.
void Judge(Session& s, const std::string& when, const Session::Resources& base, const Session::Resources& after) {
  s.Begin("threads back to baseline " + when);
  s.Note("threads: baseline " + std::to_string(base.threads) + ", now " + std::to_string(after.threads));
  if (after.threads > base.threads)
    s.Fail(std::to_string(after.threads - base.threads) + " more thread(s) than the baseline of " +
           std::to_string(base.threads) + " still running " + kSettleText + " later (want none)");
  s.End();

  s.Begin("file descriptors back to baseline " + when);
  s.Note("file descriptors: baseline " + std::to_string(base.fds) + ", now " + std::to_string(after.fds));
  if (after.fds > base.fds)
    s.Fail(std::to_string(after.fds - base.fds) + " more file descriptor(s) open than the baseline of " +
           std::to_string(base.fds) + " (want none)");
  s.End();

  s.Begin("GL objects back to baseline " + when);
  s.Note("GL objects: baseline " + GlList(base) + "; now " + GlList(after));
  for (const std::string& line : Session::Growth(base, after, false, -1))
    if (line.compare(0, 3, "GL ") == 0) s.Fail(line + " (want no growth)");
  s.End();

  s.Begin("resident memory within " + std::to_string(kMemorySlack >> 20) + " MB of baseline " + when);
  s.Note("resident memory: baseline " + std::to_string(base.residentBytes >> 20) + " MB, now " +
         std::to_string(after.residentBytes >> 20) + " MB");
  if (VALIDATE_SANITIZED) {
    s.Note("not judged: a sanitizer's allocator keeps freed memory in quarantine");
  } else if (after.residentBytes - base.residentBytes > kMemorySlack) {
    s.Fail("resident memory grew by " + std::to_string((after.residentBytes - base.residentBytes) >> 20) +
           " MB (want at most " + std::to_string(kMemorySlack >> 20) + " MB)");
  }
  s.End();
}

}  // namespace

void RunLifecycle(Session& s) {
  if (!s.Gl()) return;
  const Session::Resources unloaded = s.Measure(true);
  if (!s.Open()) return;
  const Session::Resources opened = s.Measure(true);
  const Level& level = s.level();

  // A module may make per-module objects or threads with its first instance, once: the baseline comes after it.
  s.Begin("first cycle: instantiate, " + std::to_string(level.framesPerCycle) + " frames, de-instantiate");
  const bool firstOk = Cycle(s, "first cycle");
  s.End();
  if (!firstOk) return;
  const Session::Resources base = Settle(s, opened, true);
  s.Begin("what the first cycle kept");
  s.Note("threads " + std::to_string(opened.threads) + " -> " + std::to_string(base.threads) + ", file descriptors " +
         std::to_string(opened.fds) + " -> " + std::to_string(base.fds) + ", GL objects " + GlList(opened) + " -> " +
         GlList(base));
  s.End();

  const std::string warm = "after " + std::to_string(level.cycles) + " warm cycles";
  s.Begin(std::to_string(level.cycles) + " warm cycles: instantiate, frames, de-instantiate with work in flight");
  for (int c = 0; c < level.cycles; ++c) {
    if (!Cycle(s, "warm cycle " + std::to_string(c + 1) + " of " + std::to_string(level.cycles))) break;
  }
  const bool warmOk = !s.failing();
  s.End();
  if (!warmOk) return;
  Judge(s, warm, base, Settle(s, base, true));

  const std::string cold = "after " + std::to_string(level.coldCycles) + " cold cycles";
  s.Begin(std::to_string(level.coldCycles) + " cold cycles: unload, load, instantiate, frames, de-instantiate");
  for (int c = 0; c < level.coldCycles; ++c) {
    const std::string label = "cold cycle " + std::to_string(c + 1) + " of " + std::to_string(level.coldCycles);
    s.Step(label + ": unload and load again");
    s.plugin().Close();    // not Session::Close, which would end this check
    if (!s.Open()) break;  // reported by Open
    if (!Cycle(s, label)) break;
  }
  const bool coldOk = !s.failing() && s.plugin().open();
  s.End();
  if (!coldOk) return;
  Judge(s, cold, base, Settle(s, base, true));

  s.Step("de-initialise and unload");
  s.Close();
  const Session::Resources after = Settle(s, unloaded, true);
  s.Begin("threads back to the count before loading, after unload");
  s.Note("threads: before loading " + std::to_string(unloaded.threads) + ", after unload " +
         std::to_string(after.threads));
  if (after.threads > unloaded.threads)
    s.Fail(std::to_string(after.threads - unloaded.threads) + " thread(s) more than before the module was loaded, " +
           kSettleText + " after unload (want none)");
  s.End();
  s.Begin("file descriptors back to the count before loading, after unload");
  s.Note("file descriptors: before loading " + std::to_string(unloaded.fds) + ", after unload " +
         std::to_string(after.fds));
  if (after.fds > unloaded.fds)
    s.Fail(std::to_string(after.fds - unloaded.fds) + " file descriptor(s) more than before the module was loaded " +
           "(want none)");
  if (GlTotal(after) > GlTotal(unloaded))
    s.Note("GL objects left after unload (not judged: a module cannot rely on a context at de-initialise): " +
           GlList(after));
  s.End();
}

}  // namespace validate
