// fx_subject_stall: does the subject analysis ever stall the host's frame? Loads the test build of the plugin
// module (QelFxThermalHooked.so) through the headless host exactly as a host does and, for 1280x720 and 1920x1080,
// times the host's frame call (plugMain ProcessOpenGL: host::Instance::Process, steady clock around it, no
// glFinish inside) at 60 Hz pacing, with "Body Heat" 0.9, "Person" AI Person and every analysis job delayed by
// 0, 50 or 500 ms through the module's test hook. "Body Heat" 0 (no subject analysis at all) is the reference.
// The cases run interleaved, in rounds, so that machine noise falls on all of them alike. After each frame the
// host "presents" with glFinish, outside the timed region; its median is shown as finish_ms, and fps is the
// frame rate the pacing reached (slots lost to overrunning frames are dropped, as a host does).
//   fx_subject_stall [--frames N] [--rounds R] [--module PATH] [--picture PATH]
// N frames per case and size (default 300), split over R rounds (default 3). Prints one table (ms).
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/subject/bench_support.h"
#include "host/gl_context.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"

namespace {

using fx::bench::Now;

constexpr double kFps = 60.0;
constexpr double kMinWarmup = 1.0;  // seconds; shader compilation and the worker's network loading settle
constexpr double kMaxWarmup = 6.0;  // seconds; give up waiting for the first mask
constexpr double kDrain = 0.8;      // seconds without frames after a segment: the last job (500 ms) finishes
constexpr double kMaskSeen = 6.0;   // mean |difference| (0..255) over the person that says the mask is in

struct Options {
  int frames = 300;
  int rounds = 3;
  std::string module = FX_HOOKED_MODULE_PATH;
  std::string picture = FX_SAMPLE_PATH;
};

struct Case {
  const char* name;
  float bodyHeat;
  int delayMs;
  host::Instance instance;
  std::vector<double> callMs;
  std::vector<double> finishMs;  // the host's glFinish after the call: the rest of the frame's GL work
  int dropped = 0;
  double warmup = 0;  // seconds until the first mask showed (or the cap)
  bool maskSeen = false;
};

using HookFn = void (*)(int delayMs, int failures);

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--frames") && more) {
      options.frames = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--rounds") && more) {
      options.rounds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--module") && more) {
      options.module = argv[++i];
    } else if (!std::strcmp(argv[i], "--picture") && more) {
      options.picture = argv[++i];
    } else {
      return false;
    }
  }
  return options.frames > 0 && options.rounds > 0 && options.rounds <= options.frames;
}

// The output's straight RGB over the person's face and chest (where the sample picture puts them), for telling
// a frame with the person mask from one without. Restores the read binding.
std::vector<uint8_t> PersonPixels(const host::Instance& instance) {
  const host::OutputTarget& out = instance.output();
  const double s = std::min(out.width, out.height) / 512.0;  // the picture is fitted, centred
  const int left = (out.width - static_cast<int>(std::lround(512 * s))) / 2;
  const int x0 = left + static_cast<int>(160 * s), x1 = left + static_cast<int>(290 * s);
  const int y0 = out.height - static_cast<int>(330 * s), y1 = out.height - static_cast<int>(30 * s);
  std::vector<uint8_t> pixels(static_cast<size_t>(x1 - x0) * (y1 - y0) * 4);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, out.fbo);
  glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, previous);
  return pixels;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 != 3) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  }
  return sum / (static_cast<double>(a.size()) * 0.75);
}

bool Frame(Case& c, fx::bench::Pacer& pacer, bool timed) {
  pacer.Wait();
  const double t0 = Now();
  const ffgl::FFResult result = c.instance.Process();
  const double t1 = Now();
  glFinish();  // the host presents; outside the timed call
  const double t2 = Now();
  if (timed) {
    c.callMs.push_back((t1 - t0) * 1e3);
    c.finishMs.push_back((t2 - t1) * 1e3);
  }
  return result == ffgl::FF_SUCCESS;
}

// Frames for at least kMinWarmup and, with body heat, until the person mask shows in the output (the mask is
// all 0 until the first result; the difference over the person jumps from under 1 to over 20 when it comes).
bool WarmUp(Case& c, HookFn hook) {
  hook(c.delayMs, 0);
  fx::bench::Pacer pacer(kFps);
  const double start = Now();
  std::vector<uint8_t> before;
  for (;;) {
    if (!Frame(c, pacer, false)) return false;
    const double elapsed = Now() - start;
    if (c.bodyHeat > 0 && !c.maskSeen) {
      std::vector<uint8_t> now = PersonPixels(c.instance);
      if (before.empty()) {
        before = std::move(now);
      } else if (MeanDifference(before, now) > kMaskSeen) {
        c.maskSeen = true;
        c.warmup = elapsed;
      }
    }
    const bool settled = c.bodyHeat <= 0 || c.maskSeen;
    if ((settled && elapsed >= kMinWarmup) || elapsed >= kMaxWarmup) break;
  }
  if (!c.maskSeen) c.warmup = Now() - start;
  return true;
}

void Drain() { std::this_thread::sleep_for(std::chrono::duration<double>(kDrain)); }

bool RunSize(const host::LoadedPlugin& plugin, HookFn hook, const Options& options, int width, int height,
             std::vector<std::unique_ptr<Case>>& cases) {
  const int bodyHeat = host::FindParam(plugin.params(), "Body Heat");
  const int person = host::FindParam(plugin.params(), "Person");
  const int aiPerson = person < 0 ? -1 : host::FindElement(plugin.params()[person], "AI Person");
  if (bodyHeat < 0 || aiPerson < 0) {
    std::fprintf(stderr, "the module has no \"Body Heat\" or no \"Person\" / \"AI Person\"\n");
    return false;
  }
  const float aiPersonValue = plugin.params()[person].elements[aiPerson].value;
  host::Image picture;
  std::string error;
  if (!fx::bench::FitPicture(options.picture, width, height, picture, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  for (auto& c : cases) {
    if (!c->instance.Create(plugin.module(), width, height, &error) || !c->instance.SetInput(picture)) {
      std::fprintf(stderr, "%dx%d: %s\n", width, height, error.empty() ? "cannot upload the input" : error.c_str());
      return false;
    }
    c->instance.SetParam(bodyHeat, c->bodyHeat);
    c->instance.SetParam(person, aiPersonValue);
    if (!WarmUp(*c, hook)) return false;
    Drain();
  }
  const int per = options.frames / options.rounds;
  for (int round = 0; round < options.rounds; ++round) {
    const int frames = round + 1 < options.rounds ? per : options.frames - per * (options.rounds - 1);
    for (size_t k = 0; k < cases.size(); ++k) {
      Case& c = *cases[(k + round) % cases.size()];  // each case leads one round in turn
      hook(c.delayMs, 0);
      fx::bench::Pacer pacer(kFps);
      for (int i = 0; i < frames; ++i) {
        if (!Frame(c, pacer, true)) {
          std::fprintf(stderr, "%dx%d %s: the frame call failed\n", width, height, c.name);
          return false;
        }
      }
      c.dropped += pacer.dropped();
      Drain();
    }
  }
  hook(0, 0);
  for (auto& c : cases) c->instance.Destroy();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--frames N] [--rounds R] [--module PATH] [--picture PATH]\n", argv[0]);
    return 2;
  }
  host::GlContext context;
  if (!context.Create(4, 1)) {
    std::fprintf(stderr, "no GL context: %s\n", context.error().c_str());
    return 1;
  }
  host::LoadedPlugin plugin;
  std::string error;
  if (!plugin.Open(options.module, &error)) {
    std::fprintf(stderr, "%s: %s\n", options.module.c_str(), error.c_str());
    return 1;
  }
  // The module is loaded already; this only finds it again to reach the test hook.
  void* handle = dlopen(options.module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto hook = handle ? reinterpret_cast<HookFn>(dlsym(handle, "FxTestAnalysisHooks")) : nullptr;
  if (!hook) {
    std::fprintf(stderr, "%s exports no FxTestAnalysisHooks: use the test build QelFxThermalHooked.so\n",
                 options.module.c_str());
    return 1;
  }

  std::printf("# %s\n", fx::bench::CommandLine(argc, argv).c_str());
  std::printf("# %s; %u cores; %.0f Hz pacing; %d frames per case in %d rounds; timed: the ProcessOpenGL call\n",
              context.Describe().c_str(), std::thread::hardware_concurrency(), kFps, options.frames, options.rounds);
  std::printf("%-9s %-14s %6s %9s %9s %9s %10s %5s %s\n", "size", "case", "frames", "median_ms", "p99_ms", "max_ms",
              "finish_ms", "fps", "first_mask_s");
  const int sizes[][2] = {{1280, 720}, {1920, 1080}};
  bool ok = true;
  for (const auto& size : sizes) {
    std::vector<std::unique_ptr<Case>> cases;
    const struct {
      const char* name;
      float bodyHeat;
      int delayMs;
    } kCases[] = {
        {"body heat 0", 0.0f, 0}, {"delay 0 ms", 0.9f, 0}, {"delay 50 ms", 0.9f, 50}, {"delay 500 ms", 0.9f, 500}};
    for (const auto& k : kCases) {
      auto c = std::make_unique<Case>();
      c->name = k.name;
      c->bodyHeat = k.bodyHeat;
      c->delayMs = k.delayMs;
      cases.push_back(std::move(c));
    }
    ok = RunSize(plugin, hook, options, size[0], size[1], cases);
    for (auto& c : cases) c->instance.Destroy();
    if (!ok) break;
    for (const auto& c : cases) {
      const fx::bench::Summary s = fx::bench::Summarise(c->callMs);
      char first[32] = "-";
      if (c->bodyHeat > 0) {
        std::snprintf(first, sizeof first, c->maskSeen ? "%.2f" : "none in %.1f", c->warmup);
      }
      const double fps = kFps * static_cast<double>(s.count) / static_cast<double>(s.count + c->dropped);
      std::printf("%4dx%-4d %-14s %6zu %9.2f %9.2f %9.2f %10.2f %5.1f %s\n", size[0], size[1], c->name, s.count,
                  s.median, s.p99, s.max, fx::bench::Median(c->finishMs), fps, first);
    }
    std::fflush(stdout);
  }
  dlclose(handle);
  plugin.Close();
  return ok ? 0 : 1;
}
