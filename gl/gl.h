// Thin helpers over the OpenGL 4.1 core profile: programs with a uniform-location cache, 2-D textures, render
// targets, the full-screen triangle, the GL error drain and the state reset at the host boundary.
// Render thread only, with the host's context current. The records are plain: a zeroed record is empty, their
// destructors free no GL object, and every create/release call accepts an empty record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gl/gl_api.h"

namespace fx {

struct Program {
  struct U {
    std::string name;  // exactly as asked: "uP[0]" and "uP" are two entries
    int32_t loc;       // -1 is cached too
  };

  uint32_t id = 0;
  std::vector<U> cache;

  // Compiles both stages and links; on failure logs the label, leaves id 0 and returns false.
  bool Build(const char* vertexSource, const char* fragmentSource, const char* label);
  void Release();
  int32_t Loc(const char* name);
  // Binds tex on texture unit `unit` (left active) and points the sampler uniform at it, if the uniform exists.
  void SetTex(const char* name, int unit, uint32_t tex, uint32_t target);
  // Each sets the uniform only when the program has it.
  void Set1f(const char* name, float x);
  void Set2f(const char* name, float x, float y);
  void Set3fv(const char* name, const float* v);
  void Set4fv(const char* name, const float* v);
};

// One shader stage, or 0 after logging "shader '<label>' (vs|fs) failed: <log>".
uint32_t Compile(uint32_t stage, const char* source, const char* label);

struct Tex {
  uint32_t id = 0;
  int32_t width = 0, height = 0;  // as created, each at least 1
  uint32_t format = 0;            // GL internal format
};

struct Target {
  uint32_t fbo = 0;
  Tex tex;  // colour attachment 0
};

struct Quad {
  uint32_t vao = 0;  // empty vertex array; the vertex shader makes the corners from the vertex index

  bool Init();
  void Release();
  void Draw();
};

// "#version 410 core\n" + the common GLSL functions + body.
std::string Glsl(const char* body);

// What a texture or a render target is made as, by name: TexDesc{.width = 1, .height = 1, .format = GL_R8,
// .linear = true}. Fields left out keep these values.
struct TexDesc {
  int width = 1, height = 1;     // each at least 1
  uint32_t format = GL_RGBA8;    // GL internal format
  bool linear = false;           // linear filtering; nearest when false
  bool repeat = false;           // repeat wrapping; clamp to edge when false
  const void* pixels = nullptr;  // first contents, bottom row first; null leaves them undefined (a target is cleared)
  uint32_t uploadFormat = 0;     // the pixels' format and type; 0 takes them from the internal format
  uint32_t uploadType = 0;
};

bool CreateTex(Tex& tex, const TexDesc& desc);
void DestroyTex(Tex& tex);

// A target ignores `pixels`: it starts cleared to transparent black.
bool CreateTarget(Target& target, const TexDesc& desc);
void DestroyTarget(Target& target);
// Keeps a target whose size and format fit (filtering and wrapping are not compared), else creates it.
bool EnsureTarget(Target& target, const TexDesc& desc);
// Binds the target's framebuffer, or `fallback` (the host's) when the target is empty.
void BindTarget(const Target& target, uint32_t fallback);

// Puts back the GL state the plugin touches: program, vertex array, buffers, texture units 0-7, blending, scissor,
// colour mask. Leaves the framebuffer binding, viewport and clear colour alone.
void ResetState();
// Reads and discards at most 16 pending GL errors.
void DrainGlErrors();

}  // namespace fx
