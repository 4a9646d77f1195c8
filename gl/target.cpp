/*
 * Pairs a texture with a framebuffer so that passes can draw into it. EnsureTarget keeps a target
 * that still fits and otherwise has CreateTarget rebuild it; BindTarget then selects it for
 * drawing.
 */
#include "gl/gl.h"
#include "gl/size.h"
#include "log/fx_log.h"

namespace fx {

bool CreateTarget(Target& target, const TexDesc& desc) {
  // Destroyed before the binding is read: deleting a bound framebuffer resets the binding to 0, so
  // no deleted name is restored below.
  DestroyTarget(target);
  TexDesc empty = desc;
  empty.pixels = nullptr;
  if (!CreateTex(target.tex, empty)) return false;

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
  Log("fbo incomplete 0x%x (%dx%d fmt 0x%x)", status, desc.width, desc.height, desc.format);
  DestroyTarget(target);
  return false;
}

void DestroyTarget(Target& target) {
  if (target.fbo != 0) glDeleteFramebuffers(1, &target.fbo);
  target.fbo = 0;
  DestroyTex(target.tex);
}

bool EnsureTarget(Target& target, const TexDesc& desc) {
  const Tex& tex = target.tex;
  // If CreateTex failed, the texture name may remain but fbo is 0, so the next call tries again.
  // Sizes are compared as stored: a 0x0 request matches a 1x1 texture.
  if (target.fbo != 0 && tex.id != 0 && tex.width == ClampSize(desc.width) && tex.height == ClampSize(desc.height) &&
      tex.format == desc.format) {
    return true;
  }
  return CreateTarget(target, desc);
}

void BindTarget(const Target& target, uint32_t fallback) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo != 0 ? target.fbo : fallback);
}

}  // namespace fx
