#include "host/gl_state.h"

namespace host {

namespace {

void Expect(std::vector<std::string>& out, const char* what, GLint got, GLint want) {
  if (got != want)
    out.push_back(std::string(what) + " " + std::to_string(got) + " (want " + std::to_string(want) + ")");
}

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

std::vector<std::string> BaselineDeviations(GLuint hostFbo) {
  std::vector<std::string> out;
  Expect(out, "draw framebuffer", Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFbo));
  Expect(out, "read framebuffer", Integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFbo));
  Expect(out, "program", Integer(GL_CURRENT_PROGRAM), 0);
  Expect(out, "vertex array", Integer(GL_VERTEX_ARRAY_BINDING), 0);
  Expect(out, "array buffer", Integer(GL_ARRAY_BUFFER_BINDING), 0);
  Expect(out, "element array buffer", Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  Expect(out, "pixel pack buffer", Integer(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  Expect(out, "pixel unpack buffer", Integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  Expect(out, "uniform buffer", Integer(GL_UNIFORM_BUFFER_BINDING), 0);
  const GLint active = Integer(GL_ACTIVE_TEXTURE);
  Expect(out, "active texture unit", active - GL_TEXTURE0, 0);
  for (int unit = 0; unit < 8; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    const std::string name = "texture unit " + std::to_string(unit) + " 2D binding";
    Expect(out, name.c_str(), Integer(GL_TEXTURE_BINDING_2D), 0);
  }
  glActiveTexture(static_cast<GLenum>(active));
  Expect(out, "blend enabled", glIsEnabled(GL_BLEND), GL_FALSE);
  Expect(out, "blend equation rgb", Integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  Expect(out, "blend equation alpha", Integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  Expect(out, "blend src rgb", Integer(GL_BLEND_SRC_RGB), GL_ONE);
  Expect(out, "blend src alpha", Integer(GL_BLEND_SRC_ALPHA), GL_ONE);
  Expect(out, "blend dst rgb", Integer(GL_BLEND_DST_RGB), GL_ZERO);
  Expect(out, "blend dst alpha", Integer(GL_BLEND_DST_ALPHA), GL_ZERO);
  Expect(out, "scissor test", glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
  Expect(out, "depth test", glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  Expect(out, "cull face", glIsEnabled(GL_CULL_FACE), GL_FALSE);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  Expect(out, "colour mask", mask[0] && mask[1] && mask[2] && mask[3], GL_TRUE);
  return out;
}

}  // namespace host
