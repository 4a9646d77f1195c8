#include "tests/nn/finder_pictures.h"

#include <cmath>

#include "nn/model.h"
#include "tests/nn/pictures.h"

namespace fxnn {
namespace test {
namespace {

constexpr char kSample[] = FX_MEDIA_DIR "/astronaut.png";

// Pastes the whole 512 x 512 sample, resampled to `size` x `size`, with its top-left corner at (x0, y0).
bool Paste(int x0, int y0, int size, int h, int w, std::vector<int32_t>& pixels, std::string* error) {
  std::vector<float> rgb;
  if (!SamplePicture(kSample, 0, 0, 512, 512, size, size, rgb, error)) return false;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (y0 + y >= h || x0 + x >= w) continue;
      for (int c = 0; c < 3; ++c) {
        pixels[((static_cast<size_t>(y0 + y) * w) + x0 + x) * 3 + c] =
            static_cast<int32_t>(std::lround(rgb[(static_cast<size_t>(y) * size + x) * 3 + c] * 255.0f));
      }
    }
  }
  return true;
}

// Sky, two hills, a house and a tree, with some noise: shapes and edges, but no person.
void Landscape(int h, int w, std::vector<int32_t>& pixels) {
  uint32_t state = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      float c[3] = {0.45f + 0.3f * v, 0.6f + 0.25f * v, 0.95f};                                       // sky
      if (v > 0.62f + 0.08f * std::sin(6.0f * u)) c[0] = 0.3f, c[1] = 0.55f, c[2] = 0.2f;             // hills
      if (v > 0.8f) c[0] = 0.45f, c[1] = 0.4f, c[2] = 0.3f;                                           // field
      if (u > 0.15f && u < 0.38f && v > 0.45f && v < 0.75f) c[0] = 0.8f, c[1] = 0.75f, c[2] = 0.65f;  // house
      if (u > 0.15f && u < 0.38f && v > 0.3f && v <= 0.45f && std::fabs(u - 0.265f) < (v - 0.3f) * 0.8f) {
        c[0] = 0.6f, c[1] = 0.15f, c[2] = 0.1f;  // roof
      }
      if (u > 0.22f && u < 0.27f && v > 0.6f && v < 0.75f) c[0] = c[1] = c[2] = 0.25f;                // door
      if (std::hypot((u - 0.75f) * 2.0f, v - 0.45f) < 0.14f) c[0] = 0.1f, c[1] = 0.4f, c[2] = 0.12f;  // tree
      if (u > 0.74f && u < 0.76f && v > 0.55f && v < 0.8f) c[0] = 0.35f, c[1] = 0.22f, c[2] = 0.1f;   // trunk
      for (int k = 0; k < 3; ++k) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>((state >> 8) & 0xFF) / 255.0f - 0.5f;
        const float value = std::fmin(std::fmax(c[k] + 0.05f * noise, 0.0f), 1.0f);
        pixels[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<int32_t>(std::lround(value * 255.0f));
      }
    }
  }
}

}  // namespace

bool MakeFinderPicture(FinderPicture picture, int h, int w, std::vector<int32_t>& pixels, std::string* error) {
  pixels.assign(static_cast<size_t>(h) * w * 3, 128);
  switch (picture) {
    case FinderPicture::kAstronaut:  // the sample, square, centred on a grey ground
      return Paste((w - h) / 2, 0, h, h, w, pixels, error);
    case FinderPicture::kEmpty:
      Landscape(h, w, pixels);
      return true;
    case FinderPicture::kThree: {  // 7/18, 6/18 and 5/18 of the width, left to right, on the same floor
      int x = 0;
      for (int share : {7, 6, 5}) {
        const int size = w * share / 18 < h ? w * share / 18 : h;
        if (!Paste(x, h - size, size, h, w, pixels, error)) return false;
        x += size;
      }
      return true;
    }
    case FinderPicture::kSmall: {  // 720 / 1280 of the width is the frame's height
      const int size = static_cast<int>(std::lround(0.2 * w * 720 / 1280));
      return Paste((w - size) / 2, (h - size) / 2, size, h, w, pixels, error);
    }
  }
  return false;
}

void FinderInput(const std::vector<int32_t>& pixels, float* input) {
  for (size_t i = 0; i < pixels.size(); ++i) input[i] = static_cast<float>(pixels[i]) * finder_input_scale - 1.0f;
}

}  // namespace test
}  // namespace fxnn
