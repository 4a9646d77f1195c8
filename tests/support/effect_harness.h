// Renders effects, and snippets of GLSL on top of the effect prelude, into a float target and reads the pixels
// back (link fx_effect). Input and mask are sampled nearest, so a shader sampling at a texel centre sees the stored
// value exactly. The GL objects are released explicitly (Release), as everywhere in the plugin. Header only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "effect/shaders.h"
#include "gl/gl.h"
#include "tests/support/gl_readback.h"

namespace fxtest {

class EffectHarness {
 public:
  // Premultiplied RGBA floats, rows bottom-up.
  bool SetInput(int width, int height, const std::vector<float>& rgba) {
    return fx::CreateTex(input, {.width = width,
                                 .height = height,
                                 .format = GL_RGBA32F,
                                 .pixels = rgba.data(),
                                 .uploadFormat = GL_RGBA,
                                 .uploadType = GL_FLOAT});
  }
  // Mask bytes (255 = person), rows bottom-up, in the 8-bit format the subject analysis delivers.
  bool SetMask(int width, int height, const std::vector<uint8_t>& bytes) {
    return fx::CreateTex(mask, {.width = width, .height = height, .format = GL_R8, .pixels = bytes.data()});
  }

  // A frame of the given output size that reads the harness' input, mask, subject record and parameters.
  fx::Frame MakeFrame(int width, int height) {
    if (mask.id == 0) SetMask(1, 1, {255});
    fx::Frame frame{};
    frame.width = width;
    frame.height = height;
    frame.bpm = 120;
    frame.inputTex = input.id;
    frame.maxU = 1;
    frame.maxV = 1;
    frame.maskTex = mask.id;
    frame.person = true;
    frame.subject = &info;
    frame.params = params.data();
    frame.mix = 1;
    return frame;
  }

  // effect.Render into a float target of the frame's size; returns its pixels.
  Pixels Render(fx::Effect& effect, fx::Frame frame) {
    fx::EnsureTarget(target, {.width = frame.width, .height = frame.height, .format = GL_RGBA32F});
    frame.fbo = target.fbo;
    effect.Render(frame);
    return ReadBack(frame.width, frame.height);
  }

  // The effect's prelude, as the module's effect has it (its parameters' constants too), + tail; the tail defines
  // main.
  bool BuildSnippet(const std::string& tail) {
    const std::string fs = fx::Glsl((fx::kEffectGLSL + fx::ParamConstantsGlsl(fx::kEffect) + tail).c_str());
    return quad.Init() && program.Build(fx::kFullscreenVS, fs.c_str(), "snippet");
  }

  // The snippet over a width x height viewport, with the frame's common uniforms and `count` parameters.
  Pixels Draw(const fx::Frame& frame, int count, int width, int height) {
    fx::EnsureTarget(target, {.width = width, .height = height, .format = GL_RGBA32F});
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, width, height);
    fx::BindCommon(program, frame, count);
    quad.Draw();
    return ReadBack(width, height);
  }

  void Release() {
    fx::ResetState();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx::DestroyTex(input);
    fx::DestroyTex(mask);
    fx::DestroyTarget(target);
    program.Release();
    quad.Release();
  }

  fx::Tex input, mask;
  fx::Target target;
  fx::Program program;
  fx::Quad quad;
  fx::SubjectInfo info;
  std::vector<float> params = std::vector<float>(32, 0.0f);

 private:
  Pixels ReadBack(int width, int height) {
    fx::ResetState();
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    Pixels pixels = ReadPixels(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }
};

}  // namespace fxtest
