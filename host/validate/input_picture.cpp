// The picture the validator hands a module as its input: the one given with --input, stretched to the size, or a
// generated one with something for every kind of effect to work on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/validate/input_picture.h"

namespace validate {

host::Image InputPicture(const Options& options, int width, int height) {
  static host::Image given;
  static bool loaded = false;
  if (!options.input.empty() && !loaded) {
    std::string error;
    loaded = host::ReadImage(options.input, given, &error);
    if (!loaded) std::fprintf(stderr, "qelfx-validate: %s; using a generated picture\n", error.c_str());
  }
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      if (loaded) {  // nearest sample of the given picture, stretched to the size
        const int sx = static_cast<int>((x + 0.5) * given.width / width);
        const int sy = static_cast<int>((y + 0.5) * given.height / height);
        std::memcpy(px, &given.rgba[(static_cast<size_t>(sy) * given.width + sx) * 4], 4);
        continue;
      }
      // Gradients with a bright disc in the middle.
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
      const float d = std::hypot(u - 0.5f, (v - 0.55f) * height / std::max(width, 1));
      const bool disc = d < 0.18f;
      px[0] = static_cast<uint8_t>(disc ? 240 : 40 + 180 * u);
      px[1] = static_cast<uint8_t>(disc ? 200 : 30 + 150 * v);
      px[2] = static_cast<uint8_t>(disc ? 160 : 90 + 60 * (1 - u));
      px[3] = 255;
    }
  }
  return image;
}

}  // namespace validate
