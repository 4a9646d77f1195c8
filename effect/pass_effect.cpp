/*
 * Joins the prelude, parameter constants, effect body and main wrapper into one fragment shader,
 * and draws it over the whole output.
 */
#include <string>

#include "effect/effect.h"
#include "effect/shaders.h"

namespace fx {

bool PassEffect::InitGL() {
  if (!quad.Init()) return false;
  std::string fragment = kEffectGLSL;
  fragment += ParamConstantsGlsl(def);
  fragment += body ? body : "";
  fragment += kEffectMainGLSL;
  if (!program.Build(kFullscreenVS, Glsl(fragment.c_str()).c_str(), def.name)) return false;
  return InitExtra();
}

void PassEffect::DeInitGL() {
  DeInitExtra();
  program.Release();
  quad.Release();
}

void PassEffect::Render(const Frame& frame) {
  // Prepare runs before the framebuffer, viewport and blending are set, so it may change them;
  // Bind follows BindCommon and can override its uniforms.
  Prepare(frame);
  glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
  glViewport(0, 0, frame.width, frame.height);
  glDisable(GL_BLEND);
  BindCommon(program, frame, def.paramCount);
  Bind(frame, program);
  // The wrapper mixes with the source itself and writes every pixel.
  quad.Draw();
}

}  // namespace fx
