/*
 * Links a vertex and a fragment shader into one GL program and sets its uniforms by name. Build
 * fills `id`, Loc remembers each name's location in `cache`, and the setters go through Loc,
 * skipping names without a location. glUniform calls act on the program in use, so this one must
 * be current before a setter runs.
 */
#include <cstring>

#include "gl/gl.h"
#include "log/fx_log.h"

namespace fx {

namespace {
constexpr int kInfoLogBytes = 4096;
}

bool Program::Build(const char* vertexSource, const char* fragmentSource, const char* label) {
  // Released first, so after a failed build `id` is 0 rather than the previous program.
  Release();
  // Both stages are compiled even when the first fails, so one build reports every error.
  GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, label);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, label);
  if (vs == 0 || fs == 0) {
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return false;
  }

  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // An attached shader is only marked for deletion here and goes away with the program, so the
  // failed-link path has just the program to delete.
  glDeleteShader(vs);
  glDeleteShader(fs);

  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    char info[kInfoLogBytes] = {};
    glGetProgramInfoLog(program, kInfoLogBytes - 1, nullptr, info);
    Log("program '%s' link failed: %s", label, info);
    glDeleteProgram(program);
    id = 0;
    return false;
  }
  cache.clear();
  id = program;
  return true;
}

void Program::Release() {
  if (id != 0) glDeleteProgram(id);
  id = 0;
  cache.clear();
}

// A miss is cached too: a name the program doesn't use is stored as -1 and GL is not asked again
// until Build or Release clears the cache.
int32_t Program::Loc(const char* name) {
  const size_t length = std::strlen(name);
  for (const U& entry : cache) {
    if (entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0) return entry.loc;
  }
  int32_t loc = id != 0 ? glGetUniformLocation(id, name) : -1;
  cache.push_back(U{std::string(name, length), loc});
  return loc;
}

// Unit 2 means GL_TEXTURE2 and a sampler value of 2. The unit stays active afterwards.
void Program::SetTex(const char* name, int unit, uint32_t tex, uint32_t target) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(target, tex);
  int32_t loc = Loc(name);
  if (loc >= 0) glUniform1i(loc, unit);
}

void Program::Set1f(const char* name, float x) {
  int32_t loc = Loc(name);
  if (loc >= 0) glUniform1f(loc, x);
}

void Program::Set2f(const char* name, float x, float y) {
  int32_t loc = Loc(name);
  if (loc >= 0) glUniform2f(loc, x, y);
}

void Program::Set3fv(const char* name, const float* v) {
  int32_t loc = Loc(name);
  if (loc >= 0) glUniform3fv(loc, 1, v);
}

void Program::Set4fv(const char* name, const float* v) {
  int32_t loc = Loc(name);
  if (loc >= 0) glUniform4fv(loc, 1, v);
}

}  // namespace fx
