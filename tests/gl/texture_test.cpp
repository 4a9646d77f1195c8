// fx::CreateTex and fx::DestroyTex: size clamping, upload formats, sampling parameters and GL errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "gl/gl.h"
#include "tests/support/gl_spy.h"
#include "tests/support/gl_test.h"

namespace {

using fxtest::GlTest;

class TexTest : public GlTest {
 protected:
  // Runs after failed tests too, and on records that are already empty, which DestroyTex accepts.
  void TearDown() override { fx::DestroyTex(tex); }

  GLint Param(GLenum name) {
    glBindTexture(GL_TEXTURE_2D, tex.id);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
  }
  // Asks GL for the size of level 0, so the storage is checked apart from what the record claims.
  GLint Level(GLenum name) {
    glBindTexture(GL_TEXTURE_2D, tex.id);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
  }
  // The count is in elements of T, not in pixels or bytes. GL writes as much as the texture holds
  // without knowing the vector's size, so count has to be width * height * channels and T has to
  // match type.
  template <typename T>
  std::vector<T> Read(GLenum format, GLenum type, size_t count) {
    std::vector<T> data(count);
    glBindTexture(GL_TEXTURE_2D, tex.id);
    // With GL's default alignment of 4, the second row of a 3 by 2 GL_R8 texture would start at
    // byte 4, and the read would end at byte 7 of a 6-byte vector. The default is put back
    // afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, data.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return data;
  }

  fx::Tex tex;
};

struct SizeCase {
  const char* name;
  int width, height;
  int expectWidth, expectHeight;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class TexSize : public TexTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TexSize, ClampsBelowTwoToOne) {
  const SizeCase& c = GetParam();
  ASSERT_TRUE(fx::CreateTex(tex, {.width = c.width, .height = c.height, .format = GL_RGBA8}));
  EXPECT_NE(tex.id, 0u);
  EXPECT_EQ(tex.width, c.expectWidth);
  EXPECT_EQ(tex.height, c.expectHeight);
  EXPECT_EQ(tex.format, static_cast<uint32_t>(GL_RGBA8));
  // The record and the GL texture have to agree on the clamped size.
  EXPECT_EQ(Level(GL_TEXTURE_WIDTH), c.expectWidth);
  EXPECT_EQ(Level(GL_TEXTURE_HEIGHT), c.expectHeight);
}

// Each side is clamped by itself: 0 by 5 becomes 1 by 5, and 9 by 0 becomes 9 by 1.
INSTANTIATE_TEST_SUITE_P(Sizes, TexSize,
                         ::testing::Values(SizeCase{"ZeroWidth", 0, 5, 1, 5}, SizeCase{"NegativeBoth", -3, -7, 1, 1},
                                           SizeCase{"OneByOne", 1, 1, 1, 1}, SizeCase{"ZeroHeight", 9, 0, 9, 1},
                                           SizeCase{"Regular", 2, 3, 2, 3}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// Odd row lengths catch a missing unpack alignment of 1; the read-back catches a wrong upload format or type.
TEST_F(TexTest, R8RowsOfThreeBytes) {
  // Read with an alignment of 4, the second row would begin at 50 instead of 40 and run one byte
  // past the array.
  const uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 3, .height = 2, .format = GL_R8, .pixels = pixels}));
  EXPECT_EQ(Read<uint8_t>(GL_RED, GL_UNSIGNED_BYTE, 6), std::vector<uint8_t>(pixels, pixels + 6));
  GLint unpack = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  // The alignment belongs to the context and not to the texture, so CreateTex has to leave it at
  // the default of 4 for later uploads.
  EXPECT_EQ(unpack, 4);
}

TEST_F(TexTest, Rg8) {
  // Two bytes a texel: (1, 2), (3, 4) and (5, 6).
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 3, .height = 1, .format = GL_RG8, .pixels = pixels}));
  EXPECT_EQ(Read<uint8_t>(GL_RG, GL_UNSIGNED_BYTE, 6), std::vector<uint8_t>(pixels, pixels + 6));
}

TEST_F(TexTest, HalfFloatFormats) {
  // 0x3c00 = 1.0, 0x3800 = 0.5, 0xc000 = -2.0, 0x0000 = 0 in binary16.
  const uint16_t half[] = {0x3c00, 0x3800, 0xc000, 0x0000};
  // All four values are exact in both half and full floats, so the read-back can be compared for
  // equality.
  const std::vector<float> expect = {1.0f, 0.5f, -2.0f, 0.0f};
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 3, .height = 1, .format = GL_R16F, .pixels = half}));
  EXPECT_EQ(Read<float>(GL_RED, GL_FLOAT, 3), std::vector<float>(expect.begin(), expect.begin() + 3));
  // The same numbers are cut another way each time: three texels of one channel, then two rows of
  // two channels, then one texel of four. Each call replaces the live texture without a DestroyTex
  // in between.
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 1, .height = 2, .format = GL_RG16F, .pixels = half}));
  EXPECT_EQ(Read<float>(GL_RG, GL_FLOAT, 4), expect);
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 1, .height = 1, .format = GL_RGBA16F, .pixels = half}));
  EXPECT_EQ(Read<float>(GL_RGBA, GL_FLOAT, 4), expect);
}

TEST_F(TexTest, R32F) {
  // 1e6 lies beyond the largest half float, 65504, so it survives only if storage and upload both
  // use 32 bits.
  const float pixels[] = {0.125f, -7.0f, 1e6f};
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 3, .height = 1, .format = GL_R32F, .pixels = pixels}));
  EXPECT_EQ(Read<float>(GL_RED, GL_FLOAT, 3), std::vector<float>(pixels, pixels + 3));
}

TEST_F(TexTest, OtherFormatsUploadRgbaBytesAndOverridesWin) {
  // The first upload gives no format, so these bytes are taken as red, green, blue, alpha in spite
  // of the array's name.
  const uint8_t bgra[] = {1, 2, 3, 4};
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 1, .height = 1, .format = GL_RGBA8, .pixels = bgra}));
  EXPECT_EQ(Read<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(
      fx::CreateTex(tex, {.width = 1, .height = 1, .format = GL_RGBA8, .pixels = bgra, .uploadFormat = GL_BGRA}));
  // Now the first byte, 1, is blue and the third, 3, is red, so reading as RGBA returns 3, 2, 1,
  // 4.
  EXPECT_EQ(Read<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 4), (std::vector<uint8_t>{3, 2, 1, 4}));
  // Without the uploadType override these floats would be taken as bytes, the default for this
  // format.
  const float rgba[] = {0.0f, 1.0f, 0.5f, 0.25f};
  ASSERT_TRUE(
      fx::CreateTex(tex, {.width = 1, .height = 1, .format = GL_RGBA32F, .pixels = rgba, .uploadType = GL_FLOAT}));
  EXPECT_EQ(Read<float>(GL_RGBA, GL_FLOAT, 4), std::vector<float>(rgba, rgba + 4));
}

struct SamplingCase {
  const char* name;
  bool linear, repeat;
  // One expected filter serves for both minifying and magnifying, and one expected wrap mode for
  // both S and T.
  GLint filter, wrap;
};
void PrintTo(const SamplingCase& c, std::ostream* os) { *os << c.name; }

class TexSampling : public TexTest, public ::testing::WithParamInterface<SamplingCase> {};

TEST_P(TexSampling, SetsFiltersAndWrapping) {
  const SamplingCase& c = GetParam();
  ASSERT_TRUE(
      fx::CreateTex(tex, {.width = 4, .height = 4, .format = GL_RGBA8, .linear = c.linear, .repeat = c.repeat}));
  // GL's own initial values are a mipmapped minifying filter and GL_REPEAT, so the nearest and
  // clamp cases pass only if CreateTex sets these parameters itself.
  EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), c.filter);
  EXPECT_EQ(Param(GL_TEXTURE_MAG_FILTER), c.filter);
  EXPECT_EQ(Param(GL_TEXTURE_WRAP_S), c.wrap);
  EXPECT_EQ(Param(GL_TEXTURE_WRAP_T), c.wrap);
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0) << "CreateTex leaves texture 0 bound";
}

INSTANTIATE_TEST_SUITE_P(Flags, TexSampling,
                         ::testing::Values(SamplingCase{"NearestClamp", false, false, GL_NEAREST, GL_CLAMP_TO_EDGE},
                                           SamplingCase{"LinearClamp", true, false, GL_LINEAR, GL_CLAMP_TO_EDGE},
                                           SamplingCase{"NearestRepeat", false, true, GL_NEAREST, GL_REPEAT},
                                           SamplingCase{"LinearRepeat", true, true, GL_LINEAR, GL_REPEAT}),
                         [](const ::testing::TestParamInfo<SamplingCase>& info) { return info.param.name; });

TEST_F(TexTest, RecreatingFreesTheOldTexture) {
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 2, .height = 2, .format = GL_R8}));
  // Kept aside because the next CreateTex overwrites the id in the record.
  const GLuint old = tex.id;
  ASSERT_TRUE(fx::CreateTex(tex, {.width = 3, .height = 3, .format = GL_RG8, .linear = true, .repeat = true}));
  EXPECT_EQ(tex.height, 3);
  EXPECT_EQ(tex.width, 3);
  EXPECT_EQ(tex.format, static_cast<uint32_t>(GL_RG8));
  // GL may hand the freed name out again; any other old name must be gone.
  EXPECT_TRUE(tex.id == old || !glIsTexture(old));
}

TEST_F(TexTest, ErrorsRaisedBeforeTheCallDoNotFailIt) {
  // CreateTex has to read old errors away before its own upload, or it would take this one for a
  // failure of its own. The check at the end shows that the error was consumed.
  glEnable(0xFFFF);  // GL_INVALID_ENUM, left pending
  EXPECT_TRUE(fx::CreateTex(tex, {.width = 2, .height = 2, .format = GL_RGBA8}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexTest, AGlErrorFailsButKeepsTheNameForTheNextCall) {
  // Not an internal format at all: glTexImage2D raises an error.
  EXPECT_FALSE(fx::CreateTex(tex, {.width = 2, .height = 2, .format = 0x1234}));
  // After a GL error the record still owns its texture, so the caller has to pass it to DestroyTex
  // or it would leak.
  EXPECT_NE(tex.id, 0u);
  EXPECT_TRUE(glIsTexture(tex.id));
  const GLuint failed = tex.id;
  fx::DestroyTex(tex);
  EXPECT_FALSE(glIsTexture(failed));
  EXPECT_EQ(tex.id, 0u);
  EXPECT_EQ(tex.width, 0);
  EXPECT_EQ(tex.height, 0);
  EXPECT_EQ(tex.format, 0u);
}

TEST_F(TexTest, DestroyAcceptsAnEmptyRecord) {
  // The record was never filled, so both calls, and the one in TearDown, work on id 0.
  fx::DestroyTex(tex);
  fx::DestroyTex(tex);
  EXPECT_EQ(tex.id, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
