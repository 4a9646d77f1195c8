// fx::CreateTarget, EnsureTarget, BindTarget and DestroyTarget: completeness, reuse and the caller's binding.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "gl/gl.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/log_capture.h"

namespace {

using fxtest::GlTest;

// A failed query would leave -1, which becomes the largest GLuint and so matches neither 0 nor a
// name the tests hold.
GLuint BoundFramebuffer() {
  GLint fbo = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  return static_cast<GLuint>(fbo);
}

// A framebuffer of the caller's (the host's output, say) that the helpers must leave bound.
class TargetTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(fx::CreateTarget(host, {.width = 2, .height = 2, .format = GL_RGBA8}));
    // Bound by hand because CreateTarget puts back the binding it found, as the first test checks.
    glBindFramebuffer(GL_FRAMEBUFFER, host.fbo);
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx::DestroyTarget(target);
    fx::DestroyTarget(host);
  }

  // Paints the target's texture a colour only a draw can leave there; a recreated target is cleared to 0.
  void Paint(float r) {
    // Paint, like FirstPixel, binds the target for its own work and then binds the host again.
    // Later checks of the binding thus measure the fx helpers and not these two.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    // The clear colour stays set after this call, so a recreated target reads 0 only if its
    // creation sets a clear colour of its own.
    glClearColor(r, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, host.fbo);
  }
  fxtest::Rgba FirstPixel() {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    fxtest::Pixels pixels = fxtest::ReadPixels(1, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, host.fbo);
    return pixels.At(0, 0);
  }
  // The filter is stored in the texture object and has to be read through a binding. The start
  // value 0 is neither GL_NEAREST nor GL_LINEAR, so a failed query fails the comparison. Texture 0
  // is left bound on the active unit.
  GLint MinFilter() {
    glBindTexture(GL_TEXTURE_2D, target.tex.id);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    return filter;
  }

  fx::Target host;
  fx::Target target;
};

TEST_F(TargetTest, CreateMakesACompleteClearedTargetAndKeepsTheCallersBinding) {
  // A clear colour other than GL's default of 0, so that the clear to 0 cannot succeed by luck.
  // CreateTarget does not put this colour back: the query below expects four zeros.
  glClearColor(0.9f, 0.8f, 0.7f, 0.6f);
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 5, .height = 3, .format = GL_RGBA32F, .linear = true}));
  EXPECT_EQ(BoundFramebuffer(), host.fbo);
  EXPECT_NE(target.fbo, 0u);
  EXPECT_EQ(target.tex.width, 5);
  EXPECT_EQ(target.tex.height, 3);
  EXPECT_EQ(target.tex.format, static_cast<uint32_t>(GL_RGBA32F));
  // Starts at 1 so that a query that writes nothing cannot look like the expected zeros.
  float clear[4] = {1, 1, 1, 1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(fxtest::Rgba({clear[0], clear[1], clear[2], clear[3]}), fxtest::Rgba({0, 0, 0, 0}));

  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  GLint attached = 0;
  // Completeness alone does not say which image is attached, so the attachment's name is compared
  // with the texture in the record.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), target.tex.id);
  fxtest::Pixels pixels = fxtest::ReadPixels(5, 3);
  // 5 * 3 pixels of four channels make 60 floats, and the assertion stops at the first one that is
  // not 0.
  for (float v : pixels.rgba) ASSERT_EQ(v, 0.0f);
}

TEST_F(TargetTest, IncompleteFramebufferIsLoggedAndUndone) {
  fxtest::LogCapture log;
  // Shared-exponent colour is a texture format but not one GL must render to.
  EXPECT_FALSE(fx::CreateTarget(target, {.width = 0, .height = 7, .format = GL_RGB9_E5}));
  // After the failure the host's framebuffer is bound again and the record is empty, so the caller
  // has nothing to clean up.
  EXPECT_EQ(BoundFramebuffer(), host.fbo);
  EXPECT_EQ(target.fbo, 0u);
  EXPECT_EQ(target.tex.id, 0u);
  EXPECT_EQ(target.tex.width, 0);
  EXPECT_EQ(target.tex.format, 0u);
  ASSERT_EQ(log.lines().size(), 1u);
  // The size as the caller passed it, before clamping.
  // The status is the driver's (0x8cdd unsupported on Mesa); the rest is fixed.
  const std::string& line = log.lines()[0];
  // In the tail, 0x7 is no hex number but the size, width 0 by height 7, and 0x8c3d is GL_RGB9_E5.
  // Between head and tail stand the last two digits of the status, so the line is 19 + 2 + 17 = 38
  // characters long.
  const std::string head = "fbo incomplete 0x8c", tail = " (0x7 fmt 0x8c3d)";
  EXPECT_EQ(line.size(), head.size() + 2 + tail.size()) << line;
  EXPECT_EQ(line.substr(0, head.size()), head) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

TEST_F(TargetTest, TextureFailureFailsWithoutAMessage) {
  fxtest::LogCapture log;
  // 0x1234 is no internal format, so the texture fails before there is a framebuffer to report on,
  // hence no log line.
  EXPECT_FALSE(fx::CreateTarget(target, {.width = 4, .height = 4, .format = 0x1234}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(target.fbo, 0u);
  EXPECT_EQ(BoundFramebuffer(), host.fbo);
  // DestroyTarget has to accept whatever a failed creation leaves in the record. The framebuffer
  // name is 0 by then; the texture name is not checked here.
  fx::DestroyTarget(target);
}

TEST_F(TargetTest, CreateOnALiveTargetReplacesIt) {
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 4, .height = 4, .format = GL_RGBA8}));
  // The second request is identical, so only the paint tells the two targets apart: zeros
  // afterwards prove that CreateTarget, unlike EnsureTarget, does not reuse a match.
  Paint(1.0f);
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 4, .height = 4, .format = GL_RGBA8}));
  EXPECT_EQ(FirstPixel(), fxtest::Rgba({0, 0, 0, 0}));
}

struct EnsureCase {
  const char* name;
  int width, height;  // first request
  GLenum format;
  bool linear;
  int nextWidth, nextHeight;  // second request
  GLenum nextFormat;
  bool nextLinear;
  // True when the second request must be met by the target the first one made.
  bool kept;
  int expectWidth, expectHeight;  // size after the second request
};
// GoogleTest finds this by its name and argument type and prints the case name in place of the raw
// bytes.
void PrintTo(const EnsureCase& c, std::ostream* os) { *os << c.name; }

class Ensure : public TargetTest, public ::testing::WithParamInterface<EnsureCase> {};

TEST_P(Ensure, KeepsWhatFitsAndRecreatesTheRest) {
  const EnsureCase& c = GetParam();
  // The target is still empty here, so this first request also shows that EnsureTarget creates one
  // when there is none.
  ASSERT_TRUE(fx::EnsureTarget(target, {.width = c.width, .height = c.height, .format = c.format, .linear = c.linear}));
  // The names are compared only when the target is kept. GL may hand a freed name out again, so
  // for a recreated target the cleared pixel is the proof.
  const GLuint fbo = target.fbo, tex = target.tex.id;
  Paint(1.0f);
  // The second request always asks for repeat and the first never does, so the cases that keep the
  // target also show that wrapping alone does not recreate it.
  ASSERT_TRUE(fx::EnsureTarget(
      target,
      {.width = c.nextWidth, .height = c.nextHeight, .format = c.nextFormat, .linear = c.nextLinear, .repeat = true}));
  EXPECT_EQ(BoundFramebuffer(), host.fbo);
  EXPECT_EQ(target.tex.width, c.expectWidth);
  EXPECT_EQ(target.tex.height, c.expectHeight);
  EXPECT_EQ(target.tex.format, static_cast<uint32_t>(c.nextFormat));
  if (c.kept) {
    EXPECT_EQ(target.fbo, fbo);
    EXPECT_EQ(target.tex.id, tex);
    // Only red is compared because one kept case is GL_R8, which stores no other channel.
    EXPECT_EQ(FirstPixel()[0], 1.0f) << "the kept target still holds what was drawn";
    EXPECT_EQ(MinFilter(), c.linear ? GL_LINEAR : GL_NEAREST) << "a kept target keeps its old filtering";
  } else {
    EXPECT_EQ(FirstPixel(), fxtest::Rgba({0, 0, 0, 0})) << "a new target starts cleared";
    EXPECT_EQ(MinFilter(), c.nextLinear ? GL_LINEAR : GL_NEAREST);
  }
}

// Sizes are compared after clamping. NegativeMatchesOne asks for -4 by 1, which counts as 1 by 1
// and fits. HeightChangeRecreates goes from 8 by 4 to 8 by 0, which counts as 8 by 1, so the
// target is replaced.
INSTANTIATE_TEST_SUITE_P(
    Requests, Ensure,
    ::testing::Values(EnsureCase{"SameSizeAndFormat", 8, 4, GL_RGBA8, true, 8, 4, GL_RGBA8, true, true, 8, 4},
                      EnsureCase{"ZeroByZeroKeepsOneByOne", 0, 0, GL_RGBA8, false, 0, 0, GL_RGBA8, false, true, 1, 1},
                      EnsureCase{"NegativeMatchesOne", 1, 1, GL_R8, false, -4, 1, GL_R8, false, true, 1, 1},
                      EnsureCase{"OtherFilterKeeps", 8, 4, GL_RGBA8, false, 8, 4, GL_RGBA8, true, true, 8, 4},
                      EnsureCase{"FormatChangeRecreates", 8, 4, GL_RGBA8, false, 8, 4, GL_RGBA16F, false, false, 8, 4},
                      EnsureCase{"WidthChangeRecreates", 8, 4, GL_RGBA8, false, 9, 4, GL_RGBA8, false, false, 9, 4},
                      EnsureCase{"HeightChangeRecreates", 8, 4, GL_RGBA8, true, 8, 0, GL_RGBA8, false, false, 8, 1}),
    [](const ::testing::TestParamInfo<EnsureCase>& info) { return info.param.name; });

TEST_F(TargetTest, EnsureRecreatesADestroyedTarget) {
  ASSERT_TRUE(fx::EnsureTarget(target, {.width = 4, .height = 4, .format = GL_RGBA8}));
  // Destroying empties the record, so the same request that would have fitted before now has to
  // create both objects again.
  fx::DestroyTarget(target);
  ASSERT_TRUE(fx::EnsureTarget(target, {.width = 4, .height = 4, .format = GL_RGBA8}));
  EXPECT_NE(target.fbo, 0u);
  EXPECT_NE(target.tex.id, 0u);
}

TEST_F(TargetTest, BindTargetFallsBackForAnEmptyTarget) {
  fx::BindTarget(target, host.fbo);
  EXPECT_EQ(BoundFramebuffer(), host.fbo);
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 2, .height = 2, .format = GL_RGBA8}));
  fx::BindTarget(target, host.fbo);
  EXPECT_EQ(BoundFramebuffer(), target.fbo);
  // The target's framebuffer is bound at this point, so reading 0 afterwards proves that the
  // fallback really was bound.
  fx::BindTarget(fx::Target{}, 0);
  EXPECT_EQ(BoundFramebuffer(), 0u);
}

TEST_F(TargetTest, DestroyFreesBothObjectsAndAcceptsAnEmptyTarget) {
  fx::DestroyTarget(target);
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 2, .height = 2, .format = GL_RGBA8}));
  // The names are copied first because DestroyTarget sets them to 0 in the record, and GL has to
  // be asked about the old ones.
  const GLuint fbo = target.fbo, tex = target.tex.id;
  fx::DestroyTarget(target);
  EXPECT_FALSE(glIsFramebuffer(fbo));
  EXPECT_FALSE(glIsTexture(tex));
  EXPECT_EQ(target.fbo, 0u);
  EXPECT_EQ(target.tex.id, 0u);
  EXPECT_EQ(target.tex.width, 0);
  // A second destroy finds only zeros and must raise no GL error.
  fx::DestroyTarget(target);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
