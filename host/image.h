// Pictures on disk for the headless host, the render tool and the tests: PNG and JPEG in, PNG out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Straight (not premultiplied) RGBA, 8 bits a channel, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// PNG or JPEG, told apart by content. Grey, palette and 16-bit PNGs come out as RGBA8.
bool ReadImage(const std::string& path, Image& image, std::string* error);
// Writes a complete file or none: the picture goes to a temporary file beside `path`, renamed into place at the end.
bool WritePng(const std::string& path, const Image& image, std::string* error);

}  // namespace host
