#include <algorithm>

#include "effect/effect.h"

namespace fx {

namespace {

constexpr int kParamSlots = 32;         // length of "uP"
constexpr int64_t kFrameWrap = 100000;  // keeps "uFrame" an exact integer in single precision

void Set1f(Program& program, const char* name, float value) {
  int32_t loc = program.Loc(name);
  if (loc >= 0) glUniform1f(loc, value);
}

void Set3fv(Program& program, const char* name, const float* v) {
  int32_t loc = program.Loc(name);
  if (loc >= 0) glUniform3fv(loc, 1, v);
}

void Set4fv(Program& program, const char* name, const float* v) {
  int32_t loc = program.Loc(name);
  if (loc >= 0) glUniform4fv(loc, 1, v);
}

void SetTexture(Program& program, const char* name, int unit, uint32_t tex) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, tex);
  int32_t loc = program.Loc(name);
  if (loc >= 0) glUniform1i(loc, unit);
}

void SetParams(Program& program, const float* params, int count) {
  float values[kParamSlots] = {};
  const int n = std::min(count, kParamSlots);
  if (n > 0 && params) std::copy(params, params + n, values);
  // Drivers may report an array uniform as "uP[0]" or as plain "uP".
  int32_t loc = program.Loc("uP[0]");
  if (loc < 0) loc = program.Loc("uP");
  if (loc >= 0) glUniform1fv(loc, kParamSlots, values);
}

}  // namespace

void BindCommon(Program& program, const Frame& frame, int count) {
  glUseProgram(program.id);
  SetTexture(program, "uIn", 0, frame.inputTex);
  SetTexture(program, "uMask", 1, frame.maskTex);  // unit 1 stays active

  const Subject::Info& subject = *frame.subject;
  program.Set2f("uMax", frame.maxU, frame.maxV);
  program.Set2f("uRes", static_cast<float>(frame.width), static_cast<float>(frame.height));
  Set1f(program, "uTime", static_cast<float>(frame.time));
  Set1f(program, "uMix", frame.mix);
  SetParams(program, frame.params, count);
  Set4fv(program, "uBox", subject.box);
  Set3fv(program, "uHead", subject.head);
  Set4fv(program, "uFace", subject.face);
  Set1f(program, "uHasFace", subject.hasFace ? 1.0f : 0.0f);
  Set1f(program, "uHasPerson", subject.hasPerson ? 1.0f : 0.0f);
  Set1f(program, "uPerson", frame.person ? 1.0f : 0.0f);
  Set1f(program, "uBeat", frame.barPhase);
  Set1f(program, "uFrame", static_cast<float>(frame.frame % kFrameWrap));
  Set3fv(program, "uPLum", subject.personLum);
  Set3fv(program, "uFLum", subject.frameLum);
}

}  // namespace fx
