#include "subject/shaders.h"

namespace fx {

// Input coordinates are kept half a texel inside the used part of the input texture: a host's padded texture holds
// undefined texels past uMax, and a filtered tap on the border would blend them in. For a texture of exactly the
// frame's size this only keeps taps on the edge texels' centres, where linear filtering gives the edge value anyway.

const char* const kSubjectDownGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;  // premultiplied
uniform vec2 uMax;
uniform vec4 uRoi;
uniform vec2 uStep;
void main() {
  vec2 halfTexel = 0.5 / vec2(textureSize(uIn, 0));
  vec2 hi = max(uMax - halfTexel, halfTexel);
  vec2 p = uRoi.xy + vUV * uRoi.zw;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec2 q = clamp(p + (vec2(float(i), float(j)) - 1.5) * 0.25 * uStep, 0.0, 1.0);
      sum += texture(uIn, clamp(q * uMax, halfTexel, hi));
    }
  }
  sum /= 16.0;
  vec3 colour = sum.a > 0.002 ? sum.rgb / sum.a : vec3(0.0);
  fragColor = vec4(clamp(colour, 0.0, 1.0), sum.a);
}
)GLSL";

const char* const kSubjectRefineGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask;  // red
uniform sampler2D uIn;    // premultiplied; compared as it is
uniform vec2 uMax;
uniform vec2 uMaskSize;
uniform float uSoft;
void main() {
  vec2 halfTexel = 0.5 / vec2(textureSize(uIn, 0));
  vec2 hi = max(uMax - halfTexel, halfTexel);
  vec3 g = texture(uIn, clamp(vUV * uMax, halfTexel, hi)).rgb;
  vec2 mp = vUV * uMaskSize - 0.5;
  vec2 base = floor(mp);
  float sumMW = 0.0;
  float sumW = 0.0;
  for (int j = -1; j <= 2; ++j) {
    for (int i = -1; i <= 2; ++i) {
      vec2 cell = base + vec2(float(i), float(j));
      vec2 c = (cell + 0.5) / uMaskSize;
      float m = texture(uMask, c).r;
      vec3 gc = texture(uIn, clamp(clamp(c, 0.0, 1.0) * uMax, halfTexel, hi)).rgb;
      vec2 d = cell - mp;
      float ws = exp(-dot(d, d) * 0.78);
      vec3 dc = g - gc;
      float wr = exp(-dot(dc, dc) * 40.0);
      // The floor keeps a little spatial smoothing where no neighbour's colour resembles this pixel's.
      float w = ws * (wr + 0.02);
      sumMW += m * w;
      sumW += w;
    }
  }
  float m = sumMW / max(sumW, 0.00001);
  float s = 0.03 + 0.45 * uSoft;
  fragColor = vec4(smoothstep(0.5 - s, 0.5 + s, m));
}
)GLSL";

const char* const kSubjectAlphaGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() {
  vec2 halfTexel = 0.5 / vec2(textureSize(uIn, 0));
  fragColor = vec4(texture(uIn, clamp(vUV * uMax, halfTexel, max(uMax - halfTexel, halfTexel))).a);
}
)GLSL";

}  // namespace fx
