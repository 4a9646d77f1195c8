#include "gl/gl.h"

namespace fx {

namespace {
constexpr int kResetUnits = 8;      // texture units 0-7 are the ones the plugin binds
constexpr int kMaxErrorReads = 16;  // a context that keeps raising errors must not hang the caller
}  // namespace

void ResetState() {
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  for (int unit = kResetUnits - 1; unit >= 0; --unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void DrainGlErrors() {
  for (int i = 0; i < kMaxErrorReads; ++i) {
    if (glGetError() == GL_NO_ERROR) return;
  }
}

}  // namespace fx
