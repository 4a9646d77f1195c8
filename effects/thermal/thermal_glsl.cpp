#include "effects/thermal/thermal_glsl.h"

namespace fx {

// The parameters by their names from the table (P_PALETTE, ..., PALETTE_IRON, ...): effects/thermal/thermal.cpp.
const char* const kThermalGLSL = R"GLSL(
const vec3 kIron[7] = vec3[7](vec3(0.03, 0.02, 0.20), vec3(0.25, 0.08, 0.21), vec3(0.55, 0.11, 0.12),
                              vec3(0.73, 0.16, 0.05), vec3(0.84, 0.21, 0.06), vec3(0.89, 0.40, 0.09),
                              vec3(0.94, 0.80, 0.50));
const vec3 kRainbow[7] = vec3[7](vec3(0.02, 0.0, 0.10), vec3(0.05, 0.05, 0.75), vec3(0.0, 0.70, 0.85),
                                 vec3(0.05, 0.80, 0.15), vec3(0.95, 0.90, 0.05), vec3(0.95, 0.30, 0.02),
                                 vec3(1.0, 0.92, 0.92));
const vec3 kLava[7] = vec3[7](vec3(0.0, 0.0, 0.0), vec3(0.25, 0.0, 0.0), vec3(0.62, 0.04, 0.0),
                              vec3(0.88, 0.22, 0.0), vec3(1.0, 0.52, 0.02), vec3(1.0, 0.82, 0.25),
                              vec3(1.0, 1.0, 0.85));
const vec3 kArctic[7] = vec3[7](vec3(0.0, 0.02, 0.10), vec3(0.02, 0.12, 0.40), vec3(0.05, 0.38, 0.70),
                                vec3(0.20, 0.70, 0.88), vec3(0.65, 0.90, 0.95), vec3(0.95, 0.85, 0.55),
                                vec3(1.0, 0.98, 0.92));

// Palette k, a "Palette" value (anything else: Iron).
vec3 ramp(float t, int k) {
  t = clamp(t, 0.0, 1.0);
  if (k == PALETTE_WHITE_HOT) return vec3(t);
  if (k == PALETTE_BLACK_HOT) return vec3(1.0 - t);
  float s = 6.0 * t;
  int i = min(int(floor(s)), 5);
  float f = smoothstep(0.0, 1.0, s - float(i));
  if (k == PALETTE_RAINBOW) return mix(kRainbow[i], kRainbow[i + 1], f);
  if (k == PALETTE_LAVA) return mix(kLava[i], kLava[i + 1], f);
  if (k == PALETTE_ARCTIC) return mix(kArctic[i], kArctic[i + 1], f);
  return mix(kIron[i], kIron[i + 1], f);
}

vec4 effect(vec2 uv) {
  vec2 px = uv * uRes;
  float u = min(uRes.x, uRes.y) / 1080.0;  // frame scale: 1 at 1080 lines
  float a = srcA(uv);

  // A low-resolution sensor: 3 x 3 tent filter of the straight-colour luma.
  float r = mix(0.5, 6.0, uP[P_SOFT]) * u;
  float l = 0.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      float w = (i == 0 ? 0.5 : 0.25) * (j == 0 ? 0.5 : 0.25);
      l += w * fxLuma(srcRGB(uv + vec2(float(i), float(j)) * r / uRes));
    }
  }

  float p = person(uv);
  float bh = uP[P_BODY_HEAT];
  float span = mix(0.5, 1.5, uP[P_SPAN]);

  // The room warms with brightness, but lamps and windows read cold.
  float tr = 0.40 + 0.36 * smoothstep(0.04, 0.8, l);
  tr = mix(tr, 0.07, smoothstep(0.66, 0.86, l));

  float lp = autoLevel(l, uPLum);
  float tp = uP[P_HEAT_MAP] > 0.5 ? 0.84 + 0.10 * (1.0 - lp) : 0.93 - 0.42 * lp;

  float t = mix(tr, tp, p * bh);
  t = (t - 0.55) * span + 0.55 + (uP[P_LEVEL] - 0.5) * 0.6;
  t += (fxNoise(px / (3.0 * u) + uFrame * 0.7) - 0.5) * 0.07 * uP[P_NOISE];

  vec3 col = ramp(t, int(uP[P_PALETTE] + 0.5)) * scanV(px, uP[P_SCANLINES]);
  return vec4(col * a, a);
}
)GLSL";

}  // namespace fx
