/*
 * Makes float RGB images, row by row with interleaved channels, either by bilinear sampling of a
 * decoded file or by painting a figure from formulas. Both paths round their values to multiples
 * of 1/255, so tests feed the networks levels that an 8-bit picture can hold. ToSigned remaps a
 * finished buffer in place and must run at most once on it, as nothing marks a buffer as mapped.
 */
#include "tests/nn/pictures.h"

#include <cmath>

#include "host/image.h"

namespace fxnn {
namespace test {

bool SamplePicture(const std::string& path, int x0, int y0, int cropW, int cropH, int w, int h, std::vector<float>& rgb,
                   std::string* error) {
  host::Image image;
  if (!host::ReadImage(path, image, error)) return false;
  // Coordinates past the border are clamped to the edge pixels, so a crop may reach outside the
  // image.
  auto texel = [&](int x, int y, int c) {
    x = x < 0 ? 0 : (x >= image.width ? image.width - 1 : x);
    y = y < 0 ? 0 : (y >= image.height ? image.height - 1 : y);
    return image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c] / 255.0f;
  };
  rgb.assign(static_cast<size_t>(w) * h * 3, 0.0f);
  for (int y = 0; y < h; ++y) {
    // Maps pixel centres to pixel centres: with y0 = 0, cropH = 4 and h = 2, rows 0 and 1 sample
    // at 0.5 and 2.5. When enlarging, sy can be negative, and floor keeps fy from going below 0
    // there.
    float sy = y0 + (y + 0.5f) * cropH / h - 0.5f;
    int iy = static_cast<int>(std::floor(sy));
    float fy = sy - iy;
    for (int x = 0; x < w; ++x) {
      float sx = x0 + (x + 0.5f) * cropW / w - 0.5f;
      int ix = static_cast<int>(std::floor(sx));
      float fx = sx - ix;
      for (int c = 0; c < 3; ++c) {
        float top = texel(ix, iy, c) * (1 - fx) + texel(ix + 1, iy, c) * fx;
        float bottom = texel(ix, iy + 1, c) * (1 - fx) + texel(ix + 1, iy + 1, c) * fx;
        // Quantised back to 8 bits, as the plugin hands the networks 8-bit pixels.
        rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = std::round((top * (1 - fy) + bottom * fy) * 255.0f) / 255.0f;
      }
    }
  }
  return true;
}

std::vector<float> SyntheticPicture(int w, int h, uint32_t seed) {
  std::vector<float> rgb(static_cast<size_t>(w) * h * 3);
  // Unsigned wrap-around makes the noise repeat exactly for a given seed.
  uint32_t state = seed * 2654435761u + 1;
  const float aspect = static_cast<float>(w) / h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float u = ((x + 0.5f) / w - 0.5f) * aspect, v = (y + 0.5f) / h;  // u across, centred; v down
      state = state * 1664525u + 1013904223u;
      float noise = ((state >> 8) & 0xFF) / 255.0f - 0.5f;
      // Background: a wall with a soft gradient and stripes.
      float c[3] = {0.55f + 0.15f * v, 0.6f + 0.1f * std::sin(20.0f * u), 0.65f - 0.1f * v};
      float head = std::hypot(u / 0.13f, (v - 0.33f) / 0.17f);
      float hair = std::hypot(u / 0.15f, (v - 0.27f) / 0.16f);
      float shoulders = (v > 0.55f) ? std::fabs(u) / (0.18f + 0.9f * (v - 0.55f)) : 2.0f;
      float neck = (std::fabs(u) < 0.05f && v > 0.45f && v < 0.6f) ? 0.0f : 2.0f;
      // Later layers paint over earlier ones, so the order matters: skin covers the shirt at the
      // neck, and hair covers the rim of the head.
      if (shoulders < 1.0f) c[0] = 0.15f, c[1] = 0.2f, c[2] = 0.45f;                          // shirt
      if (neck < 1.0f || head < 1.0f) c[0] = 0.85f, c[1] = 0.65f, c[2] = 0.52f;               // skin
      if (hair < 1.0f && head >= 0.92f && v < 0.36f) c[0] = 0.3f, c[1] = 0.2f, c[2] = 0.12f;  // hair
      if (head < 1.0f && std::fabs(v - 0.31f) < 0.012f && std::fabs(std::fabs(u) - 0.045f) < 0.015f)
        c[0] = c[1] = c[2] = 0.1f;  // eyes
      for (int k = 0; k < 3; ++k) {
        float value = c[k] + 0.06f * noise;
        value = value < 0 ? 0 : (value > 1 ? 1 : value);
        rgb[(static_cast<size_t>(y) * w + x) * 3 + k] = std::round(value * 255.0f) / 255.0f;
      }
    }
  }
  return rgb;
}

void ToSigned(std::vector<float>& rgb) {
  for (float& v : rgb) v = v * 2.0f - 1.0f;
}

}  // namespace test
}  // namespace fxnn
