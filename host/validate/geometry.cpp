// The geometry group: the sizes hosts hand over. Tiny, odd and portrait viewports, 4096 x 2160, input textures
// larger than their used part and inputs of another size than the output, and resize storms. Every frame must
// succeed, and the module must draw as much of its framebuffer at every size as it does at an ordinary one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "host/gl_objects.h"
#include "host/validate/clock.h"
#include "host/validate/input_picture.h"
#include "host/validate/resources.h"
#include "host/validate/session.h"

namespace validate {

namespace {

struct Size {
  int width, height;
};

std::string Text(const Size& size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// Share of the host framebuffer the frame drew over: the framebuffer is filled with a colour no effect makes by
// chance (magenta at alpha 3/255) first.
double Coverage(const host::Instance& instance) {
  host::Image out;
  if (!instance.ReadOutput(out) || out.rgba.empty()) return 0;
  size_t untouched = 0;
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    untouched += out.rgba[i] == 255 && out.rgba[i + 1] == 0 && out.rgba[i + 2] == 255 && out.rgba[i + 3] == 3;
  }
  return 1.0 - static_cast<double>(untouched) / static_cast<double>(out.rgba.size() / 4);
}

void Mark(const host::Instance& instance) {
  host::ClearOutput(instance.output(), 3 / 255.0f, 0, 3 / 255.0f, 3 / 255.0f);
}

// A picture seen coarsely: the mean colour (straight RGBA, 0..1) of each block of a grid, so that resampling and a
// plugin's own noise average out while a crop, a zoom or the border beyond the used part does not.
struct Blocks {
  int columns = 0, rows = 0;
  std::vector<float> means;  // 4 per block, row by row
};

struct GeometryState {
  bool haveReference = false;
  double reference = 0;  // share of the framebuffer drawn at 320 x 180
  // The settled pictures drawn at an output size from an input of that size, twice, by width and height: the
  // yardstick of every input case with that output.
  std::map<std::pair<int, int>, std::pair<Blocks, Blocks>> matching;
};

// What the module covers at an ordinary size is the yardstick for the odd ones.
bool Reference(Session& s, GeometryState& st) {
  if (st.haveReference) return true;
  if (!s.Gl() || !s.Open()) return false;
  host::Instance instance;
  s.Step("frames at 320 x 180");
  if (s.Create(instance, 320, 180)) {
    const int frames = std::max(2, s.level().framesPerCycle / 2);
    for (int f = 0; f < frames; ++f) {
      Mark(instance);
      if (s.RenderFrame(instance)) st.reference = Coverage(instance);
    }
    st.haveReference = !s.failing();
  }
  instance.Destroy();
  return st.haveReference;
}

std::string Mb(int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

void FramesAt(Session& s, GeometryState& st, const Size& size) {
  if (!Reference(s, st)) return;
  host::Instance instance;
  s.Step("instantiate at " + Text(size));
  if (s.Create(instance, size.width, size.height)) {
    const int frames = std::max(2, s.level().framesPerCycle / 2);
    for (int f = 0; f < frames; ++f) {
      s.Step("frame " + std::to_string(f + 1) + " at " + Text(size));
      s.RandomParams(instance);
      Mark(instance);
      if (!s.RenderFrame(instance)) break;
      const double covered = Coverage(instance);
      if (covered + 1e-9 < st.reference) {
        s.Fail("drew over " + std::to_string(covered * 100) + "% of the framebuffer at " + Text(size) + ", " +
               std::to_string(st.reference * 100) + "% at 320 x 180");
        break;
      }
    }
    if (size.width * size.height >= 1920 * 1080) s.Note("resident memory with the instance alive: " + Mb(ResidentBytes()));
  }
  s.Step("de-instantiate at " + Text(size));
  instance.Destroy();
}

// The input is another size than the output, and sits in a larger texture, as hosts pass clips and layers.
struct InputCase {
  Size output, input, hardware;
};

std::string Describe(const InputCase& c) {
  return "input " + Text(c.input) + (c.hardware.width ? " in a " + Text(c.hardware) + " texture" : std::string()) +
         " to " + Text(c.output);
}

Blocks Coarse(const host::Image& image) {
  Blocks b;
  b.columns = std::min(16, image.width);
  b.rows = std::min(9, image.height);
  b.means.assign(static_cast<size_t>(b.columns * b.rows) * 4, 0.0f);
  std::vector<int> counts(static_cast<size_t>(b.columns * b.rows), 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const size_t block = static_cast<size_t>((y * b.rows / image.height) * b.columns + x * b.columns / image.width);
      const uint8_t* px = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      for (int c = 0; c < 4; ++c) b.means[block * 4 + c] += px[c] / 255.0f;
      ++counts[block];
    }
  }
  for (size_t i = 0; i < counts.size(); ++i)
    for (int c = 0; c < 4; ++c) b.means[i * 4 + c] /= static_cast<float>(std::max(counts[i], 1));
  return b;
}

// Each channel's block means as standard scores (their mean 0, their spread 1): a change of levels or contrast
// over the whole picture (automatic exposure, a look that depends on the input's size) drops out, a crop, a zoom or
// a border that does not belong stays.
void Standardise(Blocks& b) {
  const size_t n = b.means.size() / 4;
  for (int c = 0; c < 4; ++c) {
    double sum = 0, squares = 0;
    for (size_t i = 0; i < n; ++i) sum += b.means[i * 4 + c];
    const double mean = sum / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) squares += (b.means[i * 4 + c] - mean) * (b.means[i * 4 + c] - mean);
    const double spread = std::sqrt(squares / static_cast<double>(n));
    for (size_t i = 0; i < n; ++i)
      b.means[i * 4 + c] = spread > 0.01 ? static_cast<float>((b.means[i * 4 + c] - mean) / spread) : 0.0f;
  }
}

// Share of the blocks whose standard score differs by more than `kBlockTolerance` in some channel. A look that
// depends on the input's resolution (a sensor's softness, grain or stripes measured in input pixels) moves up to
// a fifth of the blocks; reading the border beyond the used part, a crop or a zoom moves most of them.
constexpr float kBlockTolerance = 0.75f;
constexpr double kBlocksAllowed = 0.35;
double BlocksOff(Blocks a, Blocks b) {
  if (a.means.size() != b.means.size() || a.means.empty()) return 1.0;
  Standardise(a);
  Standardise(b);
  size_t off = 0;
  for (size_t i = 0; i < a.means.size(); i += 4) {
    bool differs = false;
    for (int c = 0; c < 4; ++c) differs = differs || std::fabs(a.means[i + c] - b.means[i + c]) > kBlockTolerance;
    off += differs;
  }
  return static_cast<double>(off) / static_cast<double>(a.means.size() / 4);
}

// The comparison draws the generated picture whatever --input gives: a picture with a person in it lets an effect
// that analyses its input draw the person lifted in one render and not yet in the other.
Options Generated(const Options& options) {
  Options generated = options;
  generated.input.clear();
  return generated;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// A change of a block mean this large between two frames counts as the picture moving; a plugin's own grain,
// averaged over a block, stays below it.
constexpr float kStill = 0.02f;
bool Moved(const Blocks& a, const Blocks& b) {
  if (a.means.size() != b.means.size()) return true;
  for (size_t i = 0; i < a.means.size(); ++i)
    if (std::fabs(a.means[i] - b.means[i]) > kStill) return true;
  return false;
}

// An effect may analyse its input on a thread of its own and show the result some frames later (a person lifted,
// a level measured), so a picture taken after a fixed count of frames shows one render before the result and the
// next after it, as the machine's load falls. Frames are paced as a live host paces them, for at least the level's
// settle time and until the picture has not changed for half of it, or twice that time at most (a picture that
// never settles, an animated one, is taken as it is; the second render of the reference allows for it).
constexpr double kFramePeriod = 1.0 / 30;

// The picture an instance draws, settled, at the module's defaults from the given input; empty on failure
// (reported).
Blocks Drawn(Session& s, const Size& output, const Size& input, const Size& hardware, const std::string& what) {
  host::Instance instance;
  Blocks drawn;
  s.Step("picture: " + what);
  if (s.Create(instance, output.width, output.height) &&
      instance.SetInput(InputPicture(Generated(s.options()), input.width, input.height), hardware.width,
                        hardware.height)) {
    const int least = std::max(4, s.level().framesPerCycle);
    const double settle = s.level().settle;
    const double start = Now();
    double moved = start;
    for (int f = 0;; ++f) {
      const double due = start + f * kFramePeriod;
      if (due > Now()) std::this_thread::sleep_for(std::chrono::duration<double>(due - Now()));
      instance.SetTime(f * kFramePeriod);
      host::Image image;
      if (!s.RenderFrame(instance, what.c_str()) || !instance.ReadOutput(image)) {
        drawn = Blocks{};
        break;
      }
      Blocks now = Coarse(image);
      const double t = Now();
      if (Moved(now, drawn)) moved = t;
      drawn = std::move(now);
      if (t - start >= 2 * settle) {
        s.Note("picture: " + what + " still changing after " + Seconds(t - start) + ", taken as it is");
        break;
      }
      if (f + 1 >= least && t - start >= settle && t - moved >= settle / 2) {
        s.Note("picture: " + what + " settled, the last change " + Seconds(moved - start) + " in");
        break;
      }
    }
  }
  instance.Destroy();
  return drawn;
}

std::string Percent(double fraction) { return std::to_string(static_cast<int>(fraction * 100 + 0.5)) + "%"; }

// What is drawn from this input against what is drawn from the same picture made at the output's size in a
// texture of its own size. The module's own variation between two such renders is allowed on top.
void ComparePicture(Session& s, GeometryState& st, const InputCase& c, const std::string& what) {
  if (c.input.width < 16 || c.input.height < 16) return s.Note("picture not compared: the input is too small");
  const Blocks test = Drawn(s, c.output, c.input, c.hardware, what);
  auto& [reference, again] = st.matching[{c.output.width, c.output.height}];
  if (reference.means.empty())
    reference = Drawn(s, c.output, c.output, Size{0, 0}, "the same picture at " + Text(c.output));
  if (again.means.empty())
    again = Drawn(s, c.output, c.output, Size{0, 0}, "the same picture at " + Text(c.output) + ", again");
  if (test.means.empty() || reference.means.empty() || again.means.empty()) return;
  const double off = BlocksOff(test, reference), own = BlocksOff(again, reference);
  s.Note("picture: " + Percent(off) + " of the blocks differ from the same picture drawn at matching sizes (" +
         Percent(own) + " between two renders of that)");
  if (off > own + kBlocksAllowed)
    s.Fail("drew another picture from an " + what + " than from the same picture at matching sizes: " + Percent(off) +
           " of the " + std::to_string(test.columns) + " x " + std::to_string(test.rows) +
           " blocks differ by more than " + std::to_string(kBlockTolerance).substr(0, 4) +
           " of the picture's spread (does it read outside the used part, crop or zoom?)");
}

void FramesFrom(Session& s, GeometryState& st, const InputCase& c) {
  if (!Reference(s, st)) return;
  const std::string what = Describe(c);
  host::Instance instance;
  s.Step(what);
  if (s.Create(instance, c.output.width, c.output.height) &&
      instance.SetInput(InputPicture(s.options(), c.input.width, c.input.height), c.hardware.width,
                        c.hardware.height)) {
    const int frames = std::max(2, s.level().framesPerCycle / 2);
    for (int f = 0; f < frames; ++f) {
      s.RandomParams(instance);
      Mark(instance);
      if (!s.RenderFrame(instance, what.c_str())) break;
      if (Coverage(instance) + 1e-9 < st.reference) {
        s.Fail("drew over less of the framebuffer than at 320 x 180 (" + what + ")");
        break;
      }
    }
    if (c.input.width * c.input.height >= 1920 * 1080)
      s.Note("resident memory with the instance alive: " + Mb(ResidentBytes()));
  }
  instance.Destroy();
  if (!s.failing()) ComparePicture(s, st, c, what);
}

// Resize storm: one instance, a new viewport (and host framebuffer) every frame, 0 x 0 among them.
void Storm(Session& s) {
  if (!s.Gl() || !s.Open()) return;
  std::vector<Size> storm = {{1, 1}, {7, 3}, {3, 7}, {64, 64}, {320, 180}, {180, 320}, {0, 0}, {641, 359}};
  if (s.level().largeSizes) storm.push_back({1920, 1080});
  host::Instance instance;
  if (s.Create(instance, 320, 180)) {
    bool empty = false;
    for (int r = 0; r < s.level().resizes; ++r) {
      const Size size = storm[s.rng()() % storm.size()];
      s.Step("resize " + std::to_string(r + 1) + " to " + Text(size));
      if (size.width == 0) {
        // A host with nothing to show yet: the host framebuffer stays, the viewport is empty.
        ffgl::FFGLViewportStruct viewport{0, 0, 0, 0};
        s.module().CallPtr(ffgl::FF_RESIZE, &viewport, instance.id());
        instance.Process();  // nothing to draw: success or failure are both fine, a crash is not
        empty = true;
        continue;
      }
      if (instance.Resize(size.width, size.height) != ffgl::FF_SUCCESS && !empty)
        s.Fail("RESIZE to " + Text(size) + " refused");
      empty = false;
      if (r % 3 == 0) s.RandomParams(instance);
      if (!s.RenderFrame(instance, ("after resize " + std::to_string(r + 1) + " to " + Text(size)).c_str())) break;
    }
  }
  s.Step("de-instantiate after the storm");
  instance.Destroy();
}

}  // namespace

std::vector<Check> PlanGeometry(const Level& level) {
  auto st = std::make_shared<GeometryState>();
  const Severity E = Severity::kError;
  std::vector<Check> checks = {{"frames at 320 x 180", E, [st](Session& s) {
                                  if (Reference(s, *st))
                                    s.Note("draws over " + std::to_string(static_cast<int>(st->reference * 100 + 0.5)) +
                                           "% of the framebuffer");
                                }}};
  std::vector<Size> sizes = {{1, 1}, {2, 1}, {7, 3}, {3, 7}, {33, 17}, {360, 640}, {641, 359}};
  if (level.level >= 3) sizes.push_back({1280, 720});
  if (level.largeSizes) sizes.push_back({4096, 2160});
  for (const Size& size : sizes)
    checks.push_back({"frames at " + Text(size), E, [st, size](Session& s) { FramesAt(s, *st, size); }});
  std::vector<InputCase> inputs = {{{320, 180}, {160, 90}, {0, 0}},
                                   {{320, 180}, {320, 180}, {512, 256}},
                                   {{160, 90}, {640, 360}, {0, 0}},
                                   {{320, 180}, {300, 170}, {512, 256}},
                                   {{180, 320}, {1, 1}, {0, 0}}};
  if (level.largeSizes) inputs.push_back({{640, 360}, {1920, 1080}, {2048, 2048}});
  for (const InputCase& c : inputs)
    checks.push_back({"frames from an " + Describe(c), E, [st, c](Session& s) { FramesFrom(s, *st, c); }});
  checks.push_back({"resize storm, " + std::to_string(level.resizes) + " resizes", E, Storm});
  return checks;
}

}  // namespace validate
