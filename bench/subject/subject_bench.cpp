// fx_subject_bench: figures of fx::Subject driven directly on a headless GL context (llvmpipe), the sample picture
// fitted into the frame, "Person" AI Person, at 60 Hz pacing with glFinish after each frame (the host's present):
//   rate  analysis results per second with one subject, and with two subjects in one context (frames interleaved,
//         each updated at 60 Hz), counted from the worker's published results over --seconds of wall time after the
//         first result; Also at 320x180, where the frames are cheap enough for the worker, not the frame loop, to set
//         the rate;
//   age   per result taken over: frames (Update calls) and ms from its analysis image being rendered to its result
//         being taken over, with the read-back's share in frames (rendered -> became the job) and the time from
//         job to take-over in ms; followed through the subject's observers around each Update;
//   cost  the render thread's added cost of the subject per frame: [Update + thermal Render] against [thermal Render
//         alone with the 1 x 1 white mask], each timed from glFinish to glFinish so that llvmpipe's work counts,
//         interleaved pair by pair, at 1920x1080 and 1280x720.
//   fx_subject_bench [--seconds S] [--pairs N] [--picture PATH]      (defaults 10 s, 300 pairs)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/subject/bench_support.h"
#include "effect/effect.h"
#include "host/gl_context.h"
#include "host/gl_objects.h"
#include "subject/subject.h"

namespace {

using fx::bench::Now;

constexpr double kFps = 60.0;
constexpr double kFirstResultCap = 30.0;  // seconds to wait for a worker's first result
constexpr float kEdgeSoft = 0.25f;        // the plugin's default "Edge Soft"

struct Options {
  double seconds = 10;
  int pairs = 300;
  std::string picture = FX_SAMPLE_PATH;
};

// The host's side of a frame: the input picture and the output framebuffer.
struct Scene {
  int width = 0, height = 0;
  host::InputTexture input;
  host::OutputTarget output;

  bool Create(const std::string& picture, int w, int h) {
    host::Image image;
    std::string error;
    if (!fx::bench::FitPicture(picture, w, h, image, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    width = w;
    height = h;
    return host::UploadInput(input, image) && host::CreateOutput(output, w, h);
  }
  void Release() {
    host::ReleaseInput(input);
    host::ReleaseOutput(output);
  }
};

// Follows analysis images through one subject: LastAnalysisTime moving = an image rendered in that frame, into the
// lowest slot free after the poll; a slot's fence cleared while the worker takes up a job = that image became the
// job; TakenSeq moving = a result taken over. The worker analyses one job at a time, so jobs and results pair up in
// order. On a busy machine the worker can finish a job before Update returns, and a slot freed by the poll can take
// the next image in the same Update (its new fence may even reuse the old address).
class AgeTracker {
 public:
  void Before(fx::Subject& s) {
    for (int i = 0; i < fx::Subject::kSlots; ++i) fences_[i] = s.ReadBack(i).fence;
    before_ = s.Worker().Peek();
    seen0_ = s.TakenSeq();
    down0_ = s.LastAnalysisTime();
  }

  void After(fx::Subject& s, int64_t frame, double time, bool record) {
    constexpr int kSlots = fx::Subject::kSlots;
    const fx::AnalysisWorker::State after = s.Worker().Peek();
    // Where this frame's image went: a slot that gained a fence, else the lowest slot that had one (freed and
    // reused in this Update).
    int renderedInto = -1;
    if (s.LastAnalysisTime() != down0_) {
      for (int i = 0; i < kSlots && renderedInto < 0; ++i) {
        if (!fences_[i] && s.ReadBack(i).fence) renderedInto = i;
      }
      for (int i = 0; i < kSlots && renderedInto < 0; ++i) {
        if (fences_[i] && s.ReadBack(i).fence) renderedInto = i;
      }
      if (renderedInto < 0) ++unexplained;
    }
    int cleared = -1;
    for (int i = 0; i < kSlots && cleared < 0; ++i) {
      if (fences_[i] && (!s.ReadBack(i).fence || i == renderedInto)) cleared = i;
    }
    // A read-back becomes the job only while the worker is idle with nothing pending. The worker may take it (and
    // even publish) before Update returns; when it was busy before, it must have published for a job to be taken.
    bool posted = false;
    if (cleared >= 0 && !before_.pending) {
      const bool published = after.results > before_.results;
      posted = before_.busy ? after.pending || (after.busy && published) : after.pending || after.busy || published;
    }
    if (posted) jobs_.push_back({rendered_[cleared], renderedTime_[cleared], frame, time});
    if (renderedInto >= 0) {
      rendered_[renderedInto] = frame;
      renderedTime_[renderedInto] = time;
    }
    if (s.TakenSeq() == seen0_) return;
    // Only the newest result is taken over; older ones published meanwhile were never shown.
    for (uint64_t k = seen0_; k < s.TakenSeq(); ++k) {
      if (jobs_.empty()) {
        ++unexplained;
        return;
      }
      const Job job = jobs_.front();
      jobs_.pop_front();
      if (k + 1 < s.TakenSeq()) {
        ++superseded;
      } else if (record && job.renderedFrame >= 0) {
        ageFrames.push_back(static_cast<double>(frame - job.renderedFrame));
        ageMs.push_back((time - job.renderedTime) * 1e3);
        readBackFrames.push_back(static_cast<double>(job.postedFrame - job.renderedFrame));
        analysisMs.push_back((time - job.postedTime) * 1e3);
      }
    }
  }

  std::vector<double> ageFrames, ageMs, readBackFrames, analysisMs;
  int unexplained = 0;  // results with no job seen for them, images with no slot
  int superseded = 0;   // results never taken over
 private:
  struct Job {
    int64_t renderedFrame;
    double renderedTime;
    int64_t postedFrame;
    double postedTime;
  };
  GLsync fences_[fx::Subject::kSlots] = {};
  int64_t rendered_[fx::Subject::kSlots] = {-1, -1, -1};
  double renderedTime_[fx::Subject::kSlots] = {};
  fx::AnalysisWorker::State before_;
  uint64_t seen0_ = 0;
  double down0_ = -1;
  std::deque<Job> jobs_;
};

// One subject as the plugin's frame loop drives it.
struct Driven {
  fx::Subject subject;
  AgeTracker ages;
  int64_t frames = 0;
  double lastTime = -1;

  void Update(const Scene& scene, bool record) {
    const double now = Now();
    const double dt = lastTime < 0 ? 1.0 / kFps : std::clamp(now - lastTime, 0.0, 0.25);
    lastTime = now;
    ages.Before(subject);
    fx::Subject::Input in;
    in.inputTex = scene.input.id;
    in.width = scene.width;
    in.height = scene.height;
    in.mode = fx::SubjectMode::kAiPerson;
    in.soft = kEdgeSoft;
    in.time = now;
    in.dt = dt;
    in.fbo = scene.output.fbo;
    subject.Update(in);
    ages.After(subject, frames++, now, record);
  }
  uint64_t ResultSeq() { return subject.Worker().Peek().results; }
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--seconds") && more) {
      options.seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--pairs") && more) {
      options.pairs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--picture") && more) {
      options.picture = argv[++i];
    } else {
      return false;
    }
  }
  return options.seconds > 0 && options.pairs > 0;
}

// Frames, interleaved over the subjects, until every one has taken over a first result.
bool WaitFirstResults(std::vector<std::unique_ptr<Driven>>& subjects, const Scene& scene, fx::bench::Pacer& pacer) {
  const double start = Now();
  for (;;) {
    bool all = true;
    for (auto& d : subjects) all = all && d->subject.HasResult();
    if (all) return true;
    if (Now() - start > kFirstResultCap) return false;
    pacer.Wait();
    for (auto& d : subjects) d->Update(scene, false);
    glFinish();
  }
}

bool RunRate(const Options& options, const Scene& scene, int count) {
  std::vector<std::unique_ptr<Driven>> subjects;
  for (int i = 0; i < count; ++i) {
    subjects.push_back(std::make_unique<Driven>());
    if (!subjects.back()->subject.InitGL()) {
      std::fprintf(stderr, "subject GL init failed\n");
      return false;
    }
  }
  fx::bench::Pacer pacer(kFps);
  const bool started = WaitFirstResults(subjects, scene, pacer);
  std::vector<uint64_t> seq0;
  for (auto& d : subjects) seq0.push_back(d->ResultSeq());
  const int dropped0 = pacer.dropped();
  const double start = Now();
  int64_t slots = 0;
  while (started && Now() - start < options.seconds) {
    pacer.Wait();
    for (int i = 0; i < count; ++i) subjects[(i + slots) % count]->Update(scene, true);  // alternate who goes first
    glFinish();
    ++slots;
  }
  const double elapsed = Now() - start;
  if (!started) std::printf("rate   instances=%d  no first result within %.0f s\n", count, kFirstResultCap);
  std::string each;
  double total = 0;
  for (int i = 0; started && i < count; ++i) {
    const double rate = static_cast<double>(subjects[i]->ResultSeq() - seq0[i]) / elapsed;
    total += rate;
    char text[32];
    std::snprintf(text, sizeof text, "%s%.1f", i ? " " : "", rate);
    each += text;
  }
  if (started) {
    std::printf(
        "rate   instances=%d  size=%dx%d  seconds=%.1f  frames=%lld  dropped_slots=%d  jobs_per_s=%.1f  (each: %s)\n",
        count, scene.width, scene.height, elapsed, static_cast<long long>(slots), pacer.dropped() - dropped0, total,
        each.c_str());
  }
  for (int i = 0; started && i < count; ++i) {
    const AgeTracker& a = subjects[i]->ages;
    const fx::bench::Summary frames = fx::bench::Summarise(a.ageFrames), ms = fx::bench::Summarise(a.ageMs);
    std::printf(
        "age    instances=%d  size=%dx%d  subject=%d  results=%zu  frames median=%.0f max=%.0f  "
        "ms median=%.0f max=%.0f  readback_frames median=%.0f  job_to_takeover_ms median=%.0f  "
        "superseded=%d unexplained=%d\n",
        count, scene.width, scene.height, i, frames.count, frames.median, frames.max, ms.median, ms.max,
        fx::bench::Median(a.readBackFrames), fx::bench::Median(a.analysisMs), a.superseded, a.unexplained);
  }
  for (auto& d : subjects) d->subject.DeInitGL();
  return started;
}

// The thermal look's parameters at their defaults, "Body Heat" at 0.9.
std::vector<float> ThermalParams() {
  std::vector<float> values(32, 0.0f);
  for (int i = 0; i < fx::kEffect.paramCount && i < 32; ++i) {
    values[i] = fx::kEffect.params[i].defaultValue;
    if (!std::strcmp(fx::kEffect.params[i].name, "Body Heat")) values[i] = 0.9f;
  }
  return values;
}

bool RunCost(const Options& options, const Scene& scene) {
  Driven driven;
  std::unique_ptr<fx::Effect> effect(fx::kEffect.create());
  fx::Tex white;
  const uint8_t full = 255;
  if (!driven.subject.InitGL() || !effect->InitGL() ||
      !fx::CreateTex(white, {.width = 1, .height = 1, .format = GL_R8, .linear = true, .pixels = &full})) {
    std::fprintf(stderr, "GL init failed\n");
    return false;
  }
  const std::vector<float> params = ThermalParams();
  const double clockStart = Now();
  int64_t frameCount = 0;
  // One frame from glFinish to glFinish; `split` gets the Update call, the Render call and the final glFinish.
  auto render = [&](bool withSubject, double* split) {
    glFinish();
    const double t0 = Now();
    if (withSubject) driven.Update(scene, false);
    const double t1 = Now();
    fx::Frame frame{};
    frame.width = scene.width;
    frame.height = scene.height;
    frame.time = Now() - clockStart;
    frame.dt = 1.0 / kFps;
    frame.frame = frameCount++;
    frame.bpm = 120;
    frame.inputTex = scene.input.id;
    frame.maxU = frame.maxV = 1;
    frame.maskTex = withSubject ? driven.subject.MaskTexture(white.id) : white.id;
    frame.person = withSubject;
    frame.subject = &driven.subject.Shown();
    frame.fbo = scene.output.fbo;
    frame.params = params.data();
    frame.mix = 1;
    glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
    glViewport(0, 0, frame.width, frame.height);
    effect->Render(frame);
    fx::ResetState();
    const double t2 = Now();
    glFinish();
    const double t3 = Now();
    split[0] = (t1 - t0) * 1e3;
    split[1] = (t2 - t1) * 1e3;
    split[2] = (t3 - t2) * 1e3;
    return (t3 - t0) * 1e3;
  };

  fx::bench::Pacer pacer(kFps);
  const double start = Now();
  double split[3];
  while (!driven.subject.HasResult() && Now() - start < kFirstResultCap) {
    pacer.Wait();
    render(true, split);
  }
  std::vector<double> both, alone, withParts[3], aloneParts[3];
  for (int i = 0; i < options.pairs; ++i) {
    pacer.Wait();
    for (int k = 0; k < 2; ++k) {
      const bool withSubject = (i + k) % 2 == 0;  // who goes first alternates
      (withSubject ? both : alone).push_back(render(withSubject, split));
      for (int j = 0; j < 3; ++j) (withSubject ? withParts : aloneParts)[j].push_back(split[j]);
    }
  }
  using fx::bench::Median;
  const double b = Median(both), a = Median(alone);
  std::printf("cost   size=%dx%d  pairs=%d  subject+thermal_ms=%.2f  thermal_ms=%.2f  ratio=%.2f  added_ms=%.2f%s\n",
              scene.width, scene.height, options.pairs, b, a, b / a, b - a,
              driven.subject.HasResult() ? "" : "  (no result yet: the mask pass was a clear)");
  std::printf(
      "split  size=%dx%d  subject+thermal: update_call=%.2f render_call=%.2f finish=%.2f  "
      "thermal: render_call=%.2f finish=%.2f  (ms, medians)\n",
      scene.width, scene.height, Median(withParts[0]), Median(withParts[1]), Median(withParts[2]),
      Median(aloneParts[1]), Median(aloneParts[2]));
  driven.subject.DeInitGL();
  effect->DeInitGL();
  fx::DestroyTex(white);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--pairs N] [--picture PATH]\n", argv[0]);
    return 2;
  }
  host::GlContext context;
  if (!context.Create(4, 1)) {
    std::fprintf(stderr, "no GL context: %s\n", context.error().c_str());
    return 1;
  }
  std::printf("# %s\n", fx::bench::CommandLine(argc, argv).c_str());
  std::printf("# %s; %u cores; %.0f Hz pacing; glFinish after every frame\n", context.Describe().c_str(),
              std::thread::hardware_concurrency(), kFps);
  std::fflush(stdout);
  // 320x180 keeps the frames cheap, so that the worker rather than the frame loop bounds the rate.
  const int rateSizes[][2] = {{1920, 1080}, {320, 180}};
  const int costSizes[][2] = {{1920, 1080}, {1280, 720}};
  bool ok = true;
  for (const auto& size : rateSizes) {
    Scene scene;
    if (!scene.Create(options.picture, size[0], size[1])) return 1;
    for (int count = 1; count <= 2; ++count) {
      ok = RunRate(options, scene, count) && ok;
      std::fflush(stdout);
    }
    scene.Release();
  }
  for (const auto& size : costSizes) {
    Scene scene;
    if (!scene.Create(options.picture, size[0], size[1])) return 1;
    ok = RunCost(options, scene) && ok;
    std::fflush(stdout);
    scene.Release();
  }
  return ok ? 0 : 1;
}
