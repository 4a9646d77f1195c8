// Reading and writing pictures: the bundled sample, PNG round trips, JPEG input, refusals and atomic writes.
#include "host/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

// The JPEG inputs are made with an encoder of their own, not the one the host reads with.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fx-image-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  int FileCount() const { return static_cast<int>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

host::Image Gradient(int width, int height) {
  host::Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.rgba.push_back(static_cast<uint8_t>(x * 255 / (width - 1)));
      image.rgba.push_back(static_cast<uint8_t>(y * 255 / (height - 1)));
      image.rgba.push_back(static_cast<uint8_t>((x + y) & 255));
      image.rgba.push_back(static_cast<uint8_t>(255 - x));
    }
  }
  return image;
}

void WriteJpeg(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
  ASSERT_NE(stbi_write_jpg(path.c_str(), width, height, 3, rgb.data(), 95), 0) << path;
}

TEST_F(ImageFiles, ReadsTheBundledSample) {
  host::Image image;
  std::string error;
  ASSERT_TRUE(host::ReadImage(FX_MEDIA_DIR "/astronaut.png", image, &error)) << error;
  EXPECT_EQ(image.width, 512);
  EXPECT_EQ(image.height, 512);
  ASSERT_EQ(image.rgba.size(), 512u * 512u * 4u);
  EXPECT_EQ(image.rgba[3], 255);  // an RGB file comes out opaque
}

TEST_F(ImageFiles, PngRoundTripKeepsEveryByte) {
  const host::Image written = Gradient(37, 21);
  std::string error;
  ASSERT_TRUE(host::WritePng(Path("a.png"), written, &error)) << error;
  host::Image read;
  ASSERT_TRUE(host::ReadImage(Path("a.png"), read, &error)) << error;
  EXPECT_EQ(read.width, 37);
  EXPECT_EQ(read.height, 21);
  EXPECT_EQ(read.rgba, written.rgba);
  EXPECT_EQ(FileCount(), 1) << "no temporary file is left behind";
}

TEST_F(ImageFiles, ReadsJpegByContentNotByName) {
  WriteJpeg(Path("picture.png"), 16, 8, 200, 100, 50);
  host::Image image;
  std::string error;
  ASSERT_TRUE(host::ReadImage(Path("picture.png"), image, &error)) << error;
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 8);
  EXPECT_NEAR(image.rgba[0], 200, 3);
  EXPECT_NEAR(image.rgba[1], 100, 3);
  EXPECT_NEAR(image.rgba[2], 50, 3);
  EXPECT_EQ(image.rgba[3], 255);
}

struct BadFile {
  const char* name;
  std::string content;  // the file's bytes
  bool create;          // false: no file at all
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class ImageRefusals : public ImageFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ImageRefusals, FailWithAMessageNamingTheFile) {
  const BadFile& c = GetParam();
  const std::string path = Path("input");
  if (c.create) std::ofstream(path, std::ios::binary) << c.content;
  host::Image image;
  std::string error;
  EXPECT_FALSE(host::ReadImage(path, image, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(image.width, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageRefusals,
    ::testing::Values(BadFile{"Missing", "", false}, BadFile{"Empty", "", true},
                      BadFile{"Text", "hello, this is not a picture", true},
                      BadFile{"TruncatedPng", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
                      BadFile{"TruncatedJpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), true}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(ImageFiles, FailedWriteLeavesNoFile) {
  host::Image image = Gradient(4, 4);
  std::string error;
  EXPECT_FALSE(host::WritePng(Path("missing-dir/out.png"), image, &error));
  EXPECT_FALSE(error.empty());
  image.rgba.pop_back();  // inconsistent size
  EXPECT_FALSE(host::WritePng(Path("bad.png"), image, &error));
  EXPECT_EQ(FileCount(), 0);
}

TEST_F(ImageFiles, WriteReplacesAnExistingFileWhole) {
  std::ofstream(Path("out.png")) << "old";
  std::string error;
  ASSERT_TRUE(host::WritePng(Path("out.png"), Gradient(8, 8), &error)) << error;
  host::Image read;
  ASSERT_TRUE(host::ReadImage(Path("out.png"), read, &error)) << error;
  EXPECT_EQ(read.width, 8);
  EXPECT_EQ(FileCount(), 1);
}

}  // namespace
