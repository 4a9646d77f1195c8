#include "gl/gl.h"
#include "gl/size.h"
#include "log/fx_log.h"

namespace fx {

bool CreateTarget(Target& target, int width, int height, uint32_t internalFormat, bool linear, bool repeat) {
  DestroyTarget(target);
  if (!CreateTex(target.tex, width, height, internalFormat, linear, repeat, nullptr, 0, 0)) return false;

  glGenFramebuffers(1, &target.fbo);
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.tex.id, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  Log("fbo incomplete 0x%x (%dx%d fmt 0x%x)", status, width, height, internalFormat);
  DestroyTarget(target);
  return false;
}

void DestroyTarget(Target& target) {
  if (target.fbo != 0) glDeleteFramebuffers(1, &target.fbo);
  target.fbo = 0;
  DestroyTex(target.tex);
}

bool EnsureTarget(Target& target, int width, int height, uint32_t internalFormat, bool linear, bool repeat) {
  width = ClampSize(width);
  height = ClampSize(height);
  const Tex& tex = target.tex;
  if (target.fbo != 0 && tex.id != 0 && tex.width == width && tex.height == height && tex.format == internalFormat) {
    return true;
  }
  return CreateTarget(target, width, height, internalFormat, linear, repeat);
}

void BindTarget(const Target& target, uint32_t fallback) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo != 0 ? target.fbo : fallback);
}

}  // namespace fx
