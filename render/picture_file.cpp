// Whether a file is a picture the tool reads (PNG or JPEG), told by its first bytes: the same on every system,
// with or without video support. The path is UTF-8.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "render/video.h"

namespace render {

bool IsPictureFile(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return false;
  unsigned char magic[8] = {};
  file.read(reinterpret_cast<char*>(magic), sizeof magic);
  const size_t got = static_cast<size_t>(file.gcount());
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got == 8 && std::memcmp(magic, kPng, 8) == 0) return true;
  return got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff;
}

}  // namespace render
