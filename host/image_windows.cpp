// Pictures on disk through the single-file stb decoders and encoder, for systems without libpng and libjpeg (the
// Windows build): the same PNG and JPEG in, PNG out, and the same whole-file-or-none writing as image_posix.cpp. Paths are
// UTF-8, opened through the wide API, so that any name works whatever the system's code page.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "host/image.h"

// Pictures larger than this on a side are refused before anything is allocated for them.
#define STBI_MAX_DIMENSIONS 16384
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace host {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::filesystem::path SystemPath(const std::string& path) { return std::filesystem::u8path(path); }

File Open(const std::string& path, const wchar_t* mode) { return File(_wfopen(SystemPath(path).c_str(), mode)); }

bool ReadAll(FILE* file, std::vector<unsigned char>& bytes) {
  unsigned char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  return !std::ferror(file);
}

struct WriteState {
  FILE* file;
  bool ok;
};

void WriteBytes(void* context, void* data, int size) {
  auto* state = static_cast<WriteState*>(context);
  if (state->ok && std::fwrite(data, 1, static_cast<size_t>(size), state->file) != static_cast<size_t>(size)) {
    state->ok = false;
  }
}

// A name beside `path` that no other writer picks.
std::string TemporaryBeside(const std::string& path) {
  static const char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string temp = path + ".";
  for (int i = 0; i < 12; ++i) temp += kDigits[random() & 15];
  return temp;
}

}  // namespace

bool ReadImage(const std::string& path, Image& image, std::string* error) {
  File file = Open(path, L"rb");
  if (!file) {
    SetError(error, path + ": " + std::strerror(errno));
    return false;
  }
  std::vector<unsigned char> bytes;
  if (!ReadAll(file.get(), bytes)) {
    SetError(error, path + ": " + std::strerror(errno));
    return false;
  }
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0;
  const bool jpeg = bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
  if (!png && !jpeg) {
    SetError(error, path + ": neither a PNG nor a JPEG picture");
    return false;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    SetError(error, path + ": not a readable " + (png ? "PNG" : "JPEG") + " (" + (reason ? reason : "unknown") + ")");
    return false;
  }
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
  stbi_image_free(pixels);
  image = std::move(out);
  return true;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    SetError(error, path + ": nothing to write (empty or inconsistent picture)");
    return false;
  }
  const std::string temp = TemporaryBeside(path);
  File file = Open(temp, L"wb");
  if (!file) {
    SetError(error, path + ": cannot create a temporary file beside it: " + std::strerror(errno));
    return false;
  }
  WriteState state{file.get(), true};
  std::string why = "PNG encoding failed";
  bool ok =
      stbi_write_png_to_func(WriteBytes, &state, image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
  if (ok && (!state.ok || std::fflush(file.get()) != 0)) {
    ok = false;
    why = std::strerror(errno);
  }
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  // std::filesystem::rename replaces an existing file on every system (a plain rename does not on Windows).
  std::error_code renamed;
  if (ok) std::filesystem::rename(SystemPath(temp), SystemPath(path), renamed);
  if (ok && renamed) {
    ok = false;
    why = renamed.message();
  }
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(SystemPath(temp), ignored);
    SetError(error, path + ": " + why);
  }
  return ok;
}

}  // namespace host
