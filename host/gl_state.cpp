/*
 * Compares the current GL state with what a host expects back from a plugin call and reports the
 * differences as text. BaselineDeviations reads one value after another through Integer,
 * glIsEnabled or glGetBooleanv and holds it against the wanted value, adding a line for each
 * mismatch, so the list follows the order of the checks. Nothing is repaired. The one state the
 * walk changes is the active texture unit, which it puts back after visiting the units.
 */
#include "host/gl_state.h"

#include <algorithm>

namespace host {

namespace {

// Adds nothing on a match, so an empty list means that all checks passed. Values are printed as
// plain integers, GL enums included: a depth function left at GL_LEQUAL reads "depth func 515
// (want 513)".
void Expect(std::vector<std::string>& out, const char* what, GLint got, GLint want) {
  if (got != want)
    out.push_back(std::string(what) + " " + std::to_string(got) + " (want " + std::to_string(want) + ")");
}

// Starts from 0 because glGetIntegerv writes nothing when it rejects a name; the result is then 0
// rather than an undefined value.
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
  // This binding belongs to the vertex array object bound at the moment, so a plugin that leaves
  // its own one bound can cause a line here as well as the vertex array line.
  Expect(out, "element array buffer", Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  Expect(out, "pixel pack buffer", Integer(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  Expect(out, "pixel unpack buffer", Integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  Expect(out, "uniform buffer", Integer(GL_UNIFORM_BUFFER_BINDING), 0);
  Expect(out, "draw indirect buffer", Integer(GL_DRAW_INDIRECT_BUFFER_BINDING), 0);
  Expect(out, "transform feedback buffer", Integer(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING), 0);
  // Read before the loop below moves it, both to report it and to restore it. Subtracting
  // GL_TEXTURE0 gives the unit's number: GL_TEXTURE3 left active is reported as 3.
  const GLint active = Integer(GL_ACTIVE_TEXTURE);
  Expect(out, "active texture unit", active - GL_TEXTURE0, 0);
  // Every unit a fragment program can reach, every texture target, and the sampler objects on them.
  static const struct {
    GLenum binding;
    const char* name;
  } kTargets[] = {{GL_TEXTURE_BINDING_2D, "2D"},
                  {GL_TEXTURE_BINDING_1D, "1D"},
                  {GL_TEXTURE_BINDING_3D, "3D"},
                  {GL_TEXTURE_BINDING_1D_ARRAY, "1D array"},
                  {GL_TEXTURE_BINDING_2D_ARRAY, "2D array"},
                  {GL_TEXTURE_BINDING_RECTANGLE, "rectangle"},
                  {GL_TEXTURE_BINDING_CUBE_MAP, "cube map"},
                  {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "cube map array"},
                  {GL_TEXTURE_BINDING_BUFFER, "buffer"},
                  {GL_TEXTURE_BINDING_2D_MULTISAMPLE, "2D multisample"},
                  {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, "2D multisample array"},
                  {GL_SAMPLER_BINDING, "sampler"}};
  // Bounds the walk to 12 bindings on at most 32 units, 384 queries, even where the driver offers
  // more units.
  const int units = std::min(Integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
  for (int unit = 0; unit < units; ++unit) {
    // The binding queries answer for the active unit, so it has to be switched before they are
    // read.
    glActiveTexture(GL_TEXTURE0 + unit);
    for (const auto& target : kTargets) {
      const GLint bound = Integer(target.binding);
      if (bound != 0) {
        out.push_back("texture unit " + std::to_string(unit) + " " + target.name + " binding " +
                      std::to_string(bound) + " (want 0)");
      }
    }
  }
  // Puts back the unit found on entry, even when that was not 0, so that checking does not hide a
  // deviation from a later check.
  glActiveTexture(static_cast<GLenum>(active));
  // Pixel-store state at GL's defaults: a host's next upload or read-back relies on it.
  Expect(out, "pack alignment", Integer(GL_PACK_ALIGNMENT), 4);
  Expect(out, "unpack alignment", Integer(GL_UNPACK_ALIGNMENT), 4);
  Expect(out, "pack row length", Integer(GL_PACK_ROW_LENGTH), 0);
  Expect(out, "unpack row length", Integer(GL_UNPACK_ROW_LENGTH), 0);
  Expect(out, "pack skip rows", Integer(GL_PACK_SKIP_ROWS), 0);
  Expect(out, "pack skip pixels", Integer(GL_PACK_SKIP_PIXELS), 0);
  Expect(out, "unpack skip rows", Integer(GL_UNPACK_SKIP_ROWS), 0);
  Expect(out, "unpack skip pixels", Integer(GL_UNPACK_SKIP_PIXELS), 0);
  Expect(out, "unpack image height", Integer(GL_UNPACK_IMAGE_HEIGHT), 0);
  Expect(out, "unpack skip images", Integer(GL_UNPACK_SKIP_IMAGES), 0);
  Expect(out, "blend enabled", glIsEnabled(GL_BLEND), GL_FALSE);
  // Equations and factors are compared although blending should be off: they persist and take
  // effect as soon as someone enables it.
  Expect(out, "blend equation rgb", Integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  Expect(out, "blend equation alpha", Integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  Expect(out, "blend src rgb", Integer(GL_BLEND_SRC_RGB), GL_ONE);
  Expect(out, "blend src alpha", Integer(GL_BLEND_SRC_ALPHA), GL_ONE);
  Expect(out, "blend dst rgb", Integer(GL_BLEND_DST_RGB), GL_ZERO);
  Expect(out, "blend dst alpha", Integer(GL_BLEND_DST_ALPHA), GL_ZERO);
  Expect(out, "scissor test", glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
  Expect(out, "depth test", glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  Expect(out, "cull face", glIsEnabled(GL_CULL_FACE), GL_FALSE);
  Expect(out, "stencil test", glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
  Expect(out, "depth func", Integer(GL_DEPTH_FUNC), GL_LESS);
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  Expect(out, "depth mask", depthMask, GL_TRUE);
  Expect(out, "front face", Integer(GL_FRONT_FACE), GL_CCW);
  // Two slots, because the query can return a front and a back mode; the front one is compared.
  GLint polygonMode[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  Expect(out, "polygon mode", polygonMode[0], GL_FILL);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // The four channel flags fold into one, so a single masked channel gives "colour mask 0 (want
  // 1)" without saying which.
  Expect(out, "colour mask", mask[0] && mask[1] && mask[2] && mask[3], GL_TRUE);
  return out;
}

}  // namespace host
