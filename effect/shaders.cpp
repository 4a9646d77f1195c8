/*
 * Supplies the shader text that surrounds an effect's body. The prelude declares the uniforms and
 * sampling helpers, and the wrapper calls the effect and mixes its result with the source. Between
 * them go constants generated from the parameter table, so a body can index uP by name.
 */
#include "effect/shaders.h"

#include <string>
#include <vector>

#include "effect/effect.h"

namespace fx {

namespace {

// "Dark = Hot" -> "DARK_HOT".
std::string Identifier(const std::string& text) {
  std::string id;
  bool gap = false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'), digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      gap = true;
      continue;
    }
    // The underscore waits for the next letter or digit, so a run of separators gives one and
    // those at either end give none.
    if (gap && !id.empty()) id += '_';
    gap = false;
    id += static_cast<char>(letter && c >= 'a' ? c - 'a' + 'A' : c);
  }
  return id;
}

}  // namespace

// An option at index 2 named "Mode" with "Soft|Hard" gives P_MODE = 2, MODE_SOFT = 0 and MODE_HARD
// = 1. Names must stay distinct after conversion, or the shader declares a constant twice and
// fails to compile.
std::string ParamConstantsGlsl(const EffectDef& def) {
  std::string text;
  for (int32_t i = 0; i < def.paramCount; ++i) {
    const ParamDef& param = def.params[i];
    const std::string name = Identifier(param.name);
    text += "const int P_" + name + " = " + std::to_string(i) + ";\n";
    if (param.type != kOptionParam || !param.options) continue;
    const std::vector<std::string> elements = OptionNames(param.options);
    for (size_t element = 0; element < elements.size(); ++element) {
      text += "const int " + name + "_" + Identifier(elements[element]) + " = " + std::to_string(element) + ";\n";
    }
  }
  return text;
}

// autoLevel stretches r.x..r.z to 0..1: 0.45 in 0.2..0.7 gives 0.5. The 0.08 floor avoids dividing
// by zero on a flat range.
const char* const kEffectGLSL = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;    // premultiplied
uniform sampler2D uMask;  // red, 1 = person
uniform vec2 uMax;        // used part of uIn
uniform vec2 uRes;        // output pixels
uniform float uTime;
uniform float uMix;
uniform float uP[32];
uniform vec4 uBox;
uniform vec3 uHead;
uniform vec4 uFace;
uniform float uHasFace;
uniform float uHasPerson;
uniform float uPerson;
uniform float uBeat;
uniform float uFrame;
uniform vec3 uPLum;
uniform vec3 uFLum;

float autoLevel(float l, vec3 r) { return clamp((l - r.x) / max(r.z - r.x, 0.08), 0.0, 1.0); }
vec4 srcPM(vec2 uv) { return texture(uIn, fxUsed(uIn, clamp(uv, 0.0, 1.0), uMax)); }
vec3 srcRGB(vec2 uv) {
  vec4 c = srcPM(uv);
  return c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
}
float srcA(vec2 uv) { return srcPM(uv).a; }
float person(vec2 uv) { return texture(uMask, clamp(uv, 0.0, 1.0)).r; }
float scanV(vec2 px, float amount) {
  float per = max(2.0, uRes.y / 640.0);
  float s = 0.5 + 0.5 * cos(6.2831853 * px.x / per);
  return 1.0 - amount * 0.22 * s;
}
)GLSL";

// The source is premultiplied, so effect must return premultiplied colour too for the mix to be
// right.
const char* const kEffectMainGLSL = R"GLSL(
void main() {
  vec4 o = effect(vUV);
  vec4 s = srcPM(vUV);
  fragColor = mix(s, clamp(o, 0.0, 1.0), clamp(uMix, 0.0, 1.0));
}
)GLSL";

}  // namespace fx
