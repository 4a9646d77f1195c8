/*
 * Two raw GLSL strings. The first is a whole vertex shader with its own version line; the second
 * has none, so it must follow one in the assembled source.
 */
#include "gl/glsl.h"

namespace fx {

// Clip positions come out as (-1, -1), (3, -1) and (-1, 3), so vUV runs to 2 at the far corners
// but spans 0..1 inside the viewport.
const char* const kFullscreenVS = R"GLSL(#version 410 core
out vec2 vUV;
void main() {
  // Vertices 0, 1, 2 -> (0, 0), (2, 0), (0, 2): one triangle that covers the viewport.
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUV = p;
  gl_Position = vec4(2.0 * p.x - 1.0, 2.0 * p.y - 1.0, 0.0, 1.0);
}
)GLSL";

// fxStripe gives 1 while the fraction is at most `duty`: coord 12, period 10, duty 0.3 has
// fraction 0.2, so 1. In fxUsed the inner max keeps the clamp's bounds in order when the used part
// is under one texel.
const char* const kCommonGLSL = R"GLSL(
float fxHash12(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
vec2 fxHash22(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
  q += dot(q, q.yzx + 33.33);
  return fract(vec2(q.x + q.y, q.x + q.z) * vec2(q.z, q.y));
}
float fxHash11(float p) {
  p = fract(p * 0.1031);
  p = p * (p + 33.33);
  p = p * (p + p);
  return fract(p);
}
float fxNoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(fxHash12(i), fxHash12(i + vec2(1.0, 0.0)), u.x),
             mix(fxHash12(i + vec2(0.0, 1.0)), fxHash12(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fxLuma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 fxUnpremul(vec4 c) { return c.a > 0.0001 ? c.rgb / c.a : vec3(0.0); }
float fxStripe(float coord, float period, float duty) { return step(fract(coord / period), duty); }
// Where frame position uv (0..1) lies in a texture whose used part is `used` (uMax), kept half a texel inside that
// part: a host's padded texture holds undefined texels past it, and a filtered tap on the border would blend them in.
vec2 fxUsed(sampler2D tex, vec2 uv, vec2 used) {
  vec2 halfTexel = 0.5 / vec2(textureSize(tex, 0));
  return clamp(uv * used, halfTexel, max(used - halfTexel, halfTexel));
}
)GLSL";

}  // namespace fx
