// The thermal look computed on the CPU from its formulas, in single precision, for pixel-by-pixel comparison with
// the shader. Images are sampled nearest at texel centres, as the GL tests set them up.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/gl_readback.h"
#include "tests/support/glsl_reference.h"

namespace fxtest::thermal {

namespace glsl = fxtest::glsl;

// Palette stops c0..c6: Iron, Rainbow, Lava, Arctic.
constexpr float kStops[4][7][3] = {
    {{0.03f, 0.02f, 0.20f},
     {0.25f, 0.08f, 0.21f},
     {0.55f, 0.11f, 0.12f},
     {0.73f, 0.16f, 0.05f},
     {0.84f, 0.21f, 0.06f},
     {0.89f, 0.40f, 0.09f},
     {0.94f, 0.80f, 0.50f}},
    {{0.02f, 0.0f, 0.10f},
     {0.05f, 0.05f, 0.75f},
     {0.0f, 0.70f, 0.85f},
     {0.05f, 0.80f, 0.15f},
     {0.95f, 0.90f, 0.05f},
     {0.95f, 0.30f, 0.02f},
     {1.0f, 0.92f, 0.92f}},
    {{0.0f, 0.0f, 0.0f},
     {0.25f, 0.0f, 0.0f},
     {0.62f, 0.04f, 0.0f},
     {0.88f, 0.22f, 0.0f},
     {1.0f, 0.52f, 0.02f},
     {1.0f, 0.82f, 0.25f},
     {1.0f, 1.0f, 0.85f}},
    {{0.0f, 0.02f, 0.10f},
     {0.02f, 0.12f, 0.40f},
     {0.05f, 0.38f, 0.70f},
     {0.20f, 0.70f, 0.88f},
     {0.65f, 0.90f, 0.95f},
     {0.95f, 0.85f, 0.55f},
     {1.0f, 0.98f, 0.92f}},
};

inline glsl::V3 Ramp(float t, int k) {
  t = glsl::Clamp(t, 0.0f, 1.0f);
  if (k == 2) return {t, t, t};
  if (k == 3) return {1.0f - t, 1.0f - t, 1.0f - t};
  const int table = k == 1 ? 1 : k == 4 ? 2 : k == 5 ? 3 : 0;
  const float s = 6.0f * t;
  const int i = std::min(static_cast<int>(std::floor(s)), 5);
  const float f = glsl::Smoothstep(0.0f, 1.0f, s - static_cast<float>(i));
  const float* a = kStops[table][i];
  const float* b = kStops[table][i + 1];
  return glsl::Mix(glsl::V3{a[0], a[1], a[2]}, glsl::V3{b[0], b[1], b[2]}, f);
}

// Room temperature from brightness.
inline float Room(float l) {
  float tr = 0.40f + 0.36f * glsl::Smoothstep(0.04f, 0.8f, l);
  return glsl::Mix(tr, 0.07f, glsl::Smoothstep(0.66f, 0.86f, l));
}

struct Scene {
  int width = 0, height = 0;      // output = input = mask size
  std::vector<float> input;       // premultiplied RGBA, rows bottom-up
  std::vector<uint8_t> mask;      // one byte per pixel
  const float* params = nullptr;  // uP
  glsl::V3 personLum = {0.1f, 0.45f, 0.9f};
  float frame = 0;  // uFrame
  float mix = 1;

  Rgba Texel(int x, int y) const {
    x = std::min(std::max(x, 0), width - 1);
    y = std::min(std::max(y, 0), height - 1);
    const float* p = &input[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Output pixel (x, y): the effect, then the wrapper's mix with the source; one value per value the noise may take
// (see glsl::NoiseCandidates), the plain one first.
inline std::vector<Rgba> Pixel(const Scene& s, int x, int y) {
  const float* uP = s.params;
  const float resX = static_cast<float>(s.width), resY = static_cast<float>(s.height);
  const float pxX = static_cast<float>(x) + 0.5f, pxY = static_cast<float>(y) + 0.5f;
  const float u = std::min(resX, resY) / 1080.0f;
  const Rgba src = s.Texel(x, y);
  const float a = src[3];

  // Tap (i, j) lies i * r pixels away; nearest sampling picks the texel it falls in (clamped to the frame).
  const float r = glsl::Mix(0.5f, 6.0f, uP[4]) * u;
  float l = 0.0f;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      const float w = (i == 0 ? 0.5f : 0.25f) * (j == 0 ? 0.5f : 0.25f);
      const int tx = static_cast<int>(std::floor(pxX + static_cast<float>(i) * r));
      const int ty = static_cast<int>(std::floor(pxY + static_cast<float>(j) * r));
      l += w * glsl::Luma(glsl::Unpremul(s.Texel(tx, ty)));
    }
  }

  const float p = static_cast<float>(s.mask[static_cast<size_t>(y) * s.width + x]) / 255.0f;
  const float bh = uP[3];
  const float span = glsl::Mix(0.5f, 1.5f, uP[2]);
  const float tr = Room(l);
  const float lp = glsl::AutoLevel(l, s.personLum);
  const float tp = uP[7] > 0.5f ? 0.84f + 0.10f * (1.0f - lp) : 0.93f - 0.42f * lp;
  float t0 = glsl::Mix(tr, tp, p * bh);
  t0 = (t0 - 0.55f) * span + 0.55f + (uP[1] - 0.5f) * 0.6f;
  const glsl::V2 n = {pxX / (3.0f * u) + s.frame * 0.7f, pxY / (3.0f * u) + s.frame * 0.7f};
  const float scan = glsl::ScanV(pxX, resY, uP[6]);
  const float m = glsl::Clamp(s.mix, 0.0f, 1.0f);

  std::vector<Rgba> outs;
  for (float noise : glsl::NoiseCandidates(n)) {
    const float t = t0 + (noise - 0.5f) * 0.07f * uP[5];
    const glsl::V3 c = Ramp(t, static_cast<int>(uP[0] + 0.5f));
    const Rgba effect = {c.x * scan * a, c.y * scan * a, c.z * scan * a, a};
    Rgba out;
    for (int k = 0; k < 4; ++k) out[k] = glsl::Mix(src[k], glsl::Clamp(effect[k], 0.0f, 1.0f), m);
    outs.push_back(out);
  }
  return outs;
}

}  // namespace fxtest::thermal
