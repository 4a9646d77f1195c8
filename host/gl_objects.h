// The host's own GL objects: the input texture it hands to the plugin, the framebuffer the plugin draws into, and a
// plain copy pass (the yardstick for timing). Plain records, zeroed when empty; create and release them with the
// context current. Every function here leaves the context's state as it found it by default: nothing bound, texture
// unit 0 active.
#pragma once

#include "gl/gl_api.h"
#include "host/image.h"

namespace host {

// The picture sits in the lower-left width x height of a hardwareWidth x hardwareHeight texture, bottom row first,
// colour premultiplied by alpha, as an FFGL host hands its inputs over.
struct InputTexture {
  GLuint id = 0;
  int width = 0, height = 0;
  int hardwareWidth = 0, hardwareHeight = 0;
};

// Uploads `image` premultiplied. A hardware size of 0 means the picture's own size; a larger one leaves a border
// of opaque magenta around the used part, so that a plugin sampling past it shows. Reuses the texture when the
// hardware size fits.
bool UploadInput(InputTexture& input, const Image& image, int hardwareWidth = 0, int hardwareHeight = 0);
void ReleaseInput(InputTexture& input);

// The host's output framebuffer: one RGBA8 colour texture.
struct OutputTarget {
  GLuint fbo = 0, tex = 0;
  int width = 0, height = 0;
};

bool CreateOutput(OutputTarget& target, int width, int height);
void ReleaseOutput(OutputTarget& target);
// Fills the target with one premultiplied colour (to tell "drew nothing" from "drew").
void ClearOutput(const OutputTarget& target, float r, float g, float b, float a);
// Reads the target back as straight colour, top row first. Binds the target's framebuffer for reading and restores
// the previous read binding.
bool ReadOutput(const OutputTarget& target, Image& image);

// Draws the used part of an input into a target, unchanged: the cheapest pass a plugin frame can be compared with.
struct CopyPass {
  GLuint program = 0, vao = 0;
  GLint uIn = -1, uMax = -1;
};

bool CreateCopyPass(CopyPass& pass);
void DrawCopy(const CopyPass& pass, const InputTexture& input, const OutputTarget& target);
void ReleaseCopyPass(CopyPass& pass);

// Straight <-> premultiplied colour, 8 bits a channel, rounded to nearest.
void Premultiply(Image& image);
void Unpremultiply(Image& image);

}  // namespace host
