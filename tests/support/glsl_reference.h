// CPU mirror, in single precision and in the same order of operations, of the shared shader functions and the
// GLSL built-ins they use. GL tests compare rendered pixels against it. Header only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace fxtest::glsl {

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};

inline float Fract(float x) { return x - std::floor(x); }
inline float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
inline float Mix(float x, float y, float a) { return x * (1.0f - a) + y * a; }
inline V3 Mix(V3 x, V3 y, float a) { return {Mix(x.x, y.x, a), Mix(x.y, y.y, a), Mix(x.z, y.z, a)}; }
inline float Smoothstep(float e0, float e1, float x) {
  float t = Clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float Step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }

inline float Hash12(V2 p) {
  V3 q = {Fract(p.x * 0.1031f), Fract(p.y * 0.1031f), Fract(p.x * 0.1031f)};
  float d = q.x * (q.y + 33.33f) + q.y * (q.z + 33.33f) + q.z * (q.x + 33.33f);
  q = {q.x + d, q.y + d, q.z + d};
  return Fract((q.x + q.y) * q.z);
}

inline V2 Hash22(V2 p) {
  V3 q = {Fract(p.x * 0.1031f), Fract(p.y * 0.1030f), Fract(p.x * 0.0973f)};
  float d = q.x * (q.y + 33.33f) + q.y * (q.z + 33.33f) + q.z * (q.x + 33.33f);
  q = {q.x + d, q.y + d, q.z + d};
  return {Fract((q.x + q.y) * q.z), Fract((q.x + q.z) * q.y)};
}

inline float Hash11(float p) {
  p = Fract(p * 0.1031f);
  p = p * (p + 33.33f);
  p = p * (p + p);
  return Fract(p);
}

inline float Noise(V2 p) {
  V2 i = {std::floor(p.x), std::floor(p.y)};
  V2 f = {Fract(p.x), Fract(p.y)};
  V2 u = {f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
  float a = Hash12(i), b = Hash12({i.x + 1.0f, i.y});
  float c = Hash12({i.x, i.y + 1.0f}), d = Hash12({i.x + 1.0f, i.y + 1.0f});
  return Mix(Mix(a, b, u.x), Mix(c, d, u.x), u.y);
}

// The hashes end in fract() of a product in the thousands. Where that product lies within round-off of an integer,
// a GPU (fused multiply-adds, another order of the dot product) may land on the other side of the wrap: 0.999
// instead of 0.000. Compare hashes on the circle, and accept any such choice at the corners of the noise.
constexpr float kHashWrap = 5e-3f;

inline float HashDistance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, 1.0f - d);
}

// Every value fxNoise(p) may take, the plain one first.
inline std::vector<float> NoiseCandidates(V2 p) {
  V2 i = {std::floor(p.x), std::floor(p.y)};
  V2 f = {Fract(p.x), Fract(p.y)};
  V2 u = {f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
  const float h[4] = {Hash12(i), Hash12({i.x + 1.0f, i.y}), Hash12({i.x, i.y + 1.0f}),
                      Hash12({i.x + 1.0f, i.y + 1.0f})};
  float alt[4];
  for (int k = 0; k < 4; ++k) alt[k] = h[k] < kHashWrap ? h[k] + 1.0f : h[k] > 1.0f - kHashWrap ? h[k] - 1.0f : h[k];
  std::vector<float> values;
  for (int combo = 0; combo < 16; ++combo) {
    float c[4];
    bool distinct = true;
    for (int k = 0; k < 4; ++k) {
      const bool flip = (combo >> k) & 1;
      if (flip && alt[k] == h[k]) distinct = false;
      c[k] = flip ? alt[k] : h[k];
    }
    if (distinct) values.push_back(Mix(Mix(c[0], c[1], u.x), Mix(c[2], c[3], u.x), u.y));
  }
  return values;
}

inline float Luma(V3 c) { return c.x * 0.2126f + c.y * 0.7152f + c.z * 0.0722f; }

inline V3 Unpremul(std::array<float, 4> c) {
  if (!(c[3] > 0.0001f)) return {0, 0, 0};
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

inline float Stripe(float coord, float period, float duty) { return Step(Fract(coord / period), duty); }

inline float AutoLevel(float l, V3 r) { return Clamp((l - r.x) / std::max(r.z - r.x, 0.08f), 0.0f, 1.0f); }

inline float ScanV(float pxX, float resY, float amount) {
  float per = std::max(2.0f, resY / 640.0f);
  float s = 0.5f + 0.5f * std::cos(6.2831853f * pxX / per);
  return 1.0f - amount * 0.22f * s;
}

}  // namespace fxtest::glsl
