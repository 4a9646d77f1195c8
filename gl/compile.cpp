/*
 * Assembles GLSL source text and compiles single shader stages; a shader that Compile returns
 * belongs to the caller.
 */
#include <string>

#include "gl/glsl.h"
#include "gl/gl.h"
#include "log/fx_log.h"

namespace fx {

namespace {
constexpr int kInfoLogBytes = 4096;
}

uint32_t Compile(uint32_t stage, const char* source, const char* label) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != 0) return shader;

  char info[kInfoLogBytes] = {};
  glGetShaderInfoLog(shader, kInfoLogBytes - 1, nullptr, info);
  Log("shader '%s' (%s) failed: %s", label, stage == GL_VERTEX_SHADER ? "vs" : "fs", info);
  glDeleteShader(shader);
  return 0;
}

std::string Glsl(const char* body) {
  // GLSL allows only white space and comments before the version directive, so it goes ahead of
  // the shared functions.
  std::string text = "#version 410 core\n";
  text += kCommonGLSL;
  text += body;
  return text;
}

}  // namespace fx
