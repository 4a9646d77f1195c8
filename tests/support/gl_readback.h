// Read-back helpers for GL tests: float pixels of the bound framebuffer and float input textures.
// Header only; needs the GL context of gl_test.h current.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "gl/gl_api.h"

namespace fxtest {

using Rgba = std::array<float, 4>;

// RGBA pixels, rows bottom-up as GL stores them.
struct Pixels {
  int width = 0, height = 0;
  std::vector<float> rgba;

  Rgba At(int x, int y) const {
    const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Reads a rectangle of the framebuffer bound to GL_READ_FRAMEBUFFER as floats, so float targets come back exactly.
inline Pixels ReadPixels(int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.rgba.assign(static_cast<size_t>(width) * height * 4, -1.0f);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

// Fills width x height RGBA floats from f(x, y), rows bottom-up: ready for an upload with GL_RGBA / GL_FLOAT.
inline std::vector<float> MakeRgba(int width, int height, const std::function<Rgba(int, int)>& f) {
  std::vector<float> data;
  data.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgba c = f(x, y);
      data.insert(data.end(), c.begin(), c.end());
    }
  }
  return data;
}

}  // namespace fxtest
