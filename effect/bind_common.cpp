/*
 * Hands one frame's values to an effect's shader program. BindCommon makes the program current
 * first, since glUniform calls write to the current program. It then binds the input and mask
 * textures to units 0 and 1 and copies the frame, parameter and subject values into uniforms.
 */
#include <algorithm>

#include "effect/effect.h"

namespace fx {

namespace {

constexpr int kParamSlots = 32;         // length of "uP"
constexpr int64_t kFrameWrap = 100000;  // keeps "uFrame" an exact integer in single precision

void SetTexture(Program& program, const char* name, int unit, uint32_t tex) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, tex);
  // A sampler the shader doesn't use has location -1; its texture is still bound to the unit.
  int32_t loc = program.Loc(name);
  if (loc >= 0) glUniform1i(loc, unit);
}

// Slots without a parameter are sent as 0, so nothing from an earlier call remains: with a count
// of 3, slots 3 to 31 are 0.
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

  const SubjectInfo& subject = *frame.subject;
  program.Set2f("uMax", frame.maxU, frame.maxV);
  program.Set2f("uRes", static_cast<float>(frame.width), static_cast<float>(frame.height));
  program.Set1f("uTime", static_cast<float>(frame.time));
  program.Set1f("uMix", frame.mix);
  SetParams(program, frame.params, count);
  program.Set4fv("uBox", subject.box);
  program.Set3fv("uHead", subject.head);
  program.Set4fv("uFace", subject.face);
  program.Set1f("uHasFace", subject.hasFace ? 1.0f : 0.0f);
  program.Set1f("uHasPerson", subject.hasPerson ? 1.0f : 0.0f);
  program.Set1f("uPerson", frame.person ? 1.0f : 0.0f);
  program.Set1f("uBeat", frame.barPhase);
  // The wrap comes before the conversion to float, so frame 100001 arrives as 1.
  program.Set1f("uFrame", static_cast<float>(frame.frame % kFrameWrap));
  program.Set3fv("uPLum", subject.personLum);
  program.Set3fv("uFLum", subject.frameLum);
}

}  // namespace fx
