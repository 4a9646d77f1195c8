// The geometry group: the sizes hosts hand over. Tiny, odd and portrait viewports, 4096 x 2160, input textures
// larger than their used part and inputs of another size than the output, and resize storms. Every frame must
// succeed, and the module must draw as much of its framebuffer at every size as it does at an ordinary one.
#include <algorithm>
#include <memory>

#include "host/gl_objects.h"
#include "host/validate/validate.h"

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

struct GeometryState {
  bool haveReference = false;
  double reference = 0;  // share of the framebuffer drawn at 320 x 180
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
      if (s.Frame(instance)) st.reference = Coverage(instance);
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
      if (!s.Frame(instance)) break;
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
      if (!s.Frame(instance, what.c_str())) break;
      if (Coverage(instance) + 1e-9 < st.reference) {
        s.Fail("drew over less of the framebuffer than at 320 x 180 (" + what + ")");
        break;
      }
    }
    if (c.input.width * c.input.height >= 1920 * 1080)
      s.Note("resident memory with the instance alive: " + Mb(ResidentBytes()));
  }
  instance.Destroy();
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
      if (!s.Frame(instance, ("after resize " + std::to_string(r + 1) + " to " + Text(size)).c_str())) break;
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
