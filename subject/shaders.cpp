/*
 * Holds the GLSL text for three passes: one shrinks the picture for analysis, the other two each
 * produce a mask at output resolution, from a coarse mask or from the input's alpha. The bodies
 * call fxUsed without defining it, so the text they are built with must supply it. The shrinking
 * pass sums premultiplied taps before dividing by the summed alpha, so transparent texels add no
 * colour of their own; at a mean alpha of 0.002 or less it writes black instead of dividing by
 * almost nothing. Both mask passes write their value to all four channels.
 */
#include "subject/shaders.h"

namespace fx {

// Input positions go through fxUsed, which keeps them half a texel inside the used part of a host's padded texture.
// For a texture of exactly the frame's size this only keeps taps on the edge texels' centres, where linear filtering
// gives the edge value anyway.

const char* const kSubjectDownGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;  // premultiplied
uniform vec2 uMax;
uniform vec4 uRoi;
uniform vec2 uStep;
uniform float uBars;  // 1: outside the frame is opaque black, as bars around a picture fitted into another shape
void main() {
  vec2 p = uRoi.xy + vUV * uRoi.zw;
  if (uBars > 0.5 && (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0)) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec2 q = clamp(p + (vec2(float(i), float(j)) - 1.5) * 0.25 * uStep, 0.0, 1.0);
      sum += texture(uIn, fxUsed(uIn, q, uMax));
    }
  }
  sum /= 16.0;
  vec3 colour = sum.a > 0.002 ? sum.rgb / sum.a : vec3(0.0);
  fragColor = vec4(clamp(colour, 0.0, 1.0), sum.a);
}
)GLSL";

// Each pixel blends the 4 x 4 mask texels around it, weighted by distance and by how closely the
// picture's colour at each texel matches its own, so the mask edge settles on colour edges. With
// vUV.x * uMaskSize.x = 10.75, mp.x is 10.25 and base.x is 10: columns 9 to 12 are read at
// distances -1.25, -0.25, 0.75 and 1.75. The 0.03 in s keeps the two smoothstep edges apart, as
// GLSL leaves equal edges undefined: uSoft 0 ramps from 0.47 to 0.53, uSoft 1 from 0.02 to 0.98.
const char* const kSubjectRefineGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask;  // red
uniform sampler2D uIn;    // premultiplied; compared as it is
uniform vec2 uMax;
uniform vec2 uMaskSize;
uniform float uSoft;
void main() {
  vec2 mp = vUV * uMaskSize - 0.5;
  vec2 base = floor(mp);
  vec4 offsets = vec4(-1.0, 0.0, 1.0, 2.0);
  // The taps sit on mask texel centres, where a filtered read is the texel itself (the edge texel beyond the
  // border): four gathers read the 4 x 4 texels unfiltered. A gather at the corner shared by texels (x, y) and
  // (x + 1, y + 1) returns them as ((x, y + 1), (x + 1, y + 1), (x + 1, y), (x, y)).
  vec4 g00 = textureGather(uMask, (base + vec2(0.0, 0.0)) / uMaskSize);  // columns -1, 0; rows -1, 0
  vec4 g10 = textureGather(uMask, (base + vec2(2.0, 0.0)) / uMaskSize);  // columns 1, 2; rows -1, 0
  vec4 g01 = textureGather(uMask, (base + vec2(0.0, 2.0)) / uMaskSize);  // columns -1, 0; rows 1, 2
  vec4 g11 = textureGather(uMask, (base + vec2(2.0, 2.0)) / uMaskSize);  // columns 1, 2; rows 1, 2
  // rows[j][i]: column i, row j of the 4 x 4 texels, counted from base - 1.
  mat4 rows = mat4(vec4(g00.w, g00.z, g10.w, g10.z), vec4(g00.x, g00.y, g10.x, g10.y),
                   vec4(g01.w, g01.z, g11.w, g11.z), vec4(g01.x, g01.y, g11.x, g11.y));
  vec4 lo4 = min(min(g00, g10), min(g01, g11));
  vec4 hi4 = max(max(g00, g10), max(g01, g11));
  float lo = min(min(lo4.x, lo4.y), min(lo4.z, lo4.w));
  float hi = max(max(hi4.x, hi4.y), max(hi4.z, hi4.w));
  // A weighted mean of equal values is that value, whatever the weights: inside the person and in the room (most
  // of the frame) the guide is not needed.
  float m = lo;
  if (hi > lo) {
    vec3 g = texture(uIn, fxUsed(uIn, vUV, uMax)).rgb;
    // exp(-|d|^2 0.78) is one factor per column times one per row.
    vec4 dx = base.x + offsets - mp.x;
    vec4 dy = base.y + offsets - mp.y;
    vec4 wx = exp(-dx * dx * 0.78);
    vec4 wy = exp(-dy * dy * 0.78);
    float sumMW = 0.0;
    float sumW = 0.0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        vec2 c = (base + vec2(offsets[i], offsets[j]) + 0.5) / uMaskSize;
        vec3 gc = texture(uIn, fxUsed(uIn, clamp(c, 0.0, 1.0), uMax)).rgb;
        vec3 dc = g - gc;
        float wr = exp(-dot(dc, dc) * 40.0);
        // The floor keeps a little spatial smoothing where no neighbour's colour resembles this pixel's.
        float w = wx[i] * wy[j] * (wr + 0.02);
        sumMW += rows[j][i] * w;
        sumW += w;
      }
    }
    m = sumMW / max(sumW, 0.00001);
  }
  float s = 0.03 + 0.45 * uSoft;
  fragColor = vec4(smoothstep(0.5 - s, 0.5 + s, m));
}
)GLSL";

// One tap per pixel, with no threshold or softening, so partial alpha stays partial: 0.4 in the
// input gives 0.4 in the mask, and a fully opaque input gives 1 everywhere.
const char* const kSubjectAlphaGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = vec4(texture(uIn, fxUsed(uIn, vUV, uMax)).a); }
)GLSL";

}  // namespace fx
