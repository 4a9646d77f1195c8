// The geometry group: the sizes hosts hand over. Tiny, odd and portrait viewports, 4096 x 2160, input textures
// larger than their used part and inputs of another size than the output, and resize storms. Every frame must
// succeed, and the module must draw as much of its framebuffer at every size as it does at an ordinary one.
#include <algorithm>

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

}  // namespace

void RunGeometry(Session& s) {
  if (!s.Gl() || !s.Open()) return;
  const Level& level = s.level();
  const int frames = std::max(2, level.framesPerCycle / 2);

  // What the module covers at an ordinary size is the yardstick for the odd ones.
  double reference = 0;
  {
    host::Instance instance;
    s.Begin("frames at 320 x 180");
    if (s.Create(instance, 320, 180)) {
      for (int f = 0; f < frames; ++f) {
        Mark(instance);
        if (s.Frame(instance)) reference = Coverage(instance);
      }
      s.Note("draws over " + std::to_string(static_cast<int>(reference * 100 + 0.5)) + "% of the framebuffer");
    }
    instance.Destroy();
    s.End();
  }

  std::vector<Size> sizes = {{1, 1}, {2, 1}, {7, 3}, {3, 7}, {33, 17}, {360, 640}, {641, 359}};
  if (level.level >= 3) sizes.push_back({1280, 720});
  if (level.largeSizes) sizes.push_back({4096, 2160});
  for (const Size& size : sizes) {
    s.Begin("frames at " + Text(size));
    host::Instance instance;
    s.Step("instantiate at " + Text(size));
    if (s.Create(instance, size.width, size.height)) {
      for (int f = 0; f < frames; ++f) {
        s.Step("frame " + std::to_string(f + 1) + " at " + Text(size));
        s.RandomParams(instance);
        Mark(instance);
        if (!s.Frame(instance)) break;
        const double covered = Coverage(instance);
        if (covered + 1e-9 < reference) {
          s.Fail("drew over " + std::to_string(covered * 100) + "% of the framebuffer at " + Text(size) + ", " +
                 std::to_string(reference * 100) + "% at 320 x 180");
          break;
        }
      }
    }
    s.Step("de-instantiate at " + Text(size));
    instance.Destroy();
    s.End();
  }

  // The input is another size than the output, and sits in a larger texture, as hosts pass clips and layers.
  struct InputCase {
    Size output, input, hardware;
  };
  std::vector<InputCase> inputs = {{{320, 180}, {160, 90}, {0, 0}},
                                   {{160, 90}, {640, 360}, {0, 0}},
                                   {{320, 180}, {300, 170}, {512, 256}},
                                   {{180, 320}, {1, 1}, {0, 0}}};
  if (level.largeSizes) inputs.push_back({{640, 360}, {1920, 1080}, {2048, 2048}});
  for (const InputCase& c : inputs) {
    const std::string what = "input " + Text(c.input) +
                             (c.hardware.width ? " in a " + Text(c.hardware) + " texture" : std::string()) + " to " +
                             Text(c.output);
    s.Begin("frames from an " + what);
    host::Instance instance;
    s.Step(what);
    if (s.Create(instance, c.output.width, c.output.height) &&
        instance.SetInput(InputPicture(s.options(), c.input.width, c.input.height), c.hardware.width,
                          c.hardware.height)) {
      for (int f = 0; f < frames; ++f) {
        s.RandomParams(instance);
        Mark(instance);
        if (!s.Frame(instance, what.c_str())) break;
        if (Coverage(instance) + 1e-9 < reference) {
          s.Fail("drew over less of the framebuffer than at 320 x 180 (" + what + ")");
          break;
        }
      }
    }
    instance.Destroy();
    s.End();
  }

  // Resize storm: one instance, a new viewport (and host framebuffer) every frame, 0 x 0 among them.
  s.Begin("resize storm, " + std::to_string(level.resizes) + " resizes");
  std::vector<Size> storm = {{1, 1}, {7, 3}, {3, 7}, {64, 64}, {320, 180}, {180, 320}, {0, 0}, {641, 359}};
  if (level.largeSizes) storm.push_back({1920, 1080});
  host::Instance instance;
  if (s.Create(instance, 320, 180)) {
    bool empty = false;
    for (int r = 0; r < level.resizes; ++r) {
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
      if (instance.Resize(size.width, size.height) != ffgl::FF_SUCCESS && !empty) {
        s.Fail("RESIZE to " + Text(size) + " refused");
      }
      empty = false;
      if (r % 3 == 0) s.RandomParams(instance);
      if (!s.Frame(instance, ("after resize " + std::to_string(r + 1) + " to " + Text(size)).c_str())) break;
    }
  }
  s.Step("de-instantiate after the storm");
  instance.Destroy();
  s.End();
}

}  // namespace validate
