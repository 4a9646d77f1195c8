// fx::ResetState puts back exactly the documented state; fx::DrainGlErrors reads at most 16 errors.
#include <gtest/gtest.h>

#include "effect/shaders.h"
#include "gl/gl.h"
#include "tests/support/gl_spy.h"
#include "tests/support/gl_test.h"

namespace {

using fxtest::GlTest;

// The value starts at -1 so that a query GL rejects, which writes nothing, cannot pass for the 0
// that most checks here expect.
GLint Get(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// GL reports the 2D binding of the active unit only, so this switches to the unit first and leaves
// it active. A check of GL_ACTIVE_TEXTURE therefore has to come before the first call.
GLint BoundTexture(int unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  return Get(GL_TEXTURE_BINDING_2D);
}

class StateTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // Nine textures cover units 0 to 7, which the reset must empty, and unit 8, which it must not
    // touch.
    glGenTextures(9, textures);
    glGenBuffers(3, buffers);
    glGenVertexArrays(1, &vao);
    glGenFramebuffers(1, &fbo);
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    ASSERT_TRUE(program.Build(vs, fs, "state"));
  }
  void TearDown() override {
    // The reset comes first because GL only marks a program for deletion while it is still in use.
    // It leaves the framebuffer and unit 8 alone, so the lines after it unbind those by hand.
    fx::ResetState();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE8);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(9, textures);
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    program.Release();
  }

  // All names start at 0, which the glDelete calls ignore. TearDown runs even when SetUp stops at
  // a failed assertion, so it may meet names that were never made.
  GLuint textures[9] = {};
  GLuint buffers[3] = {};
  GLuint vao = 0, fbo = 0;
  fx::Program program;
};

TEST_F(StateTest, ResetStateRestoresTheBaseline) {
  // Everything the plugin may leave behind after a frame...
  glUseProgram(program.id);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[2]);
  for (int unit = 0; unit < 9; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textures[unit]);
  }
  // Unit 5 is neither the 0 expected after the reset nor the 8 where the loop stopped.
  glActiveTexture(GL_TEXTURE5);
  glEnable(GL_BLEND);
  // GL_MAX ignores the blend factors, but GL still stores them, so the equation and the factors
  // are set and checked separately.
  glBlendEquation(GL_MAX);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  // Only green stays writable, so the reset has to turn the other three channels back on.
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
  // ...and what belongs to the caller.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // Four different numbers, so that two swapped viewport values would show.
  glViewport(3, 4, 50, 60);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);

  fx::ResetState();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  EXPECT_EQ(Get(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(Get(GL_VERTEX_ARRAY_BINDING), 0);
  EXPECT_EQ(Get(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(Get(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  EXPECT_EQ(Get(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  // Read before the loop over the units below, because BoundTexture moves the active unit.
  EXPECT_EQ(Get(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(Get(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  EXPECT_EQ(Get(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  EXPECT_EQ(Get(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(Get(GL_BLEND_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(Get(GL_BLEND_DST_RGB), GL_ZERO);
  EXPECT_EQ(Get(GL_BLEND_DST_ALPHA), GL_ZERO);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);

  EXPECT_EQ(static_cast<GLuint>(Get(GL_FRAMEBUFFER_BINDING)), fbo);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[1], 4);
  EXPECT_EQ(viewport[2], 50);
  EXPECT_EQ(viewport[3], 60);
  float clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  // 0.25 and 1.0 are exact in binary, so comparing the floats for equality is sound.
  EXPECT_EQ(clear[0], 0.25f);
  EXPECT_EQ(clear[3], 1.0f);

  // Units 0 to 7 are emptied; unit 8 is not the plugin's and keeps its texture.
  for (int unit = 0; unit < 8; ++unit) EXPECT_EQ(BoundTexture(unit), 0) << "unit " << unit;
  EXPECT_EQ(static_cast<GLuint>(BoundTexture(8)), textures[8]);
}

class DrainTest : public GlTest {};

TEST_F(DrainTest, ReadsAPendingRealError) {
  // 0xFFFF names no capability, so GL records GL_INVALID_ENUM and changes nothing else.
  glEnable(0xFFFF);
  fx::DrainGlErrors();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  fx::DrainGlErrors();  // nothing pending: returns at once
}

// Twenty real errors from invalid calls, held in order (see ErrorQueueSpy): the drain reads sixteen and stops.
TEST_F(DrainTest, ReadsAtMostSixteenErrors) {
  // GL may keep just one flag for each kind of error, so twenty errors of two kinds could shrink
  // to two. The spy holds every captured one until it is read.
  fxtest::ErrorQueueSpy spy;
  for (int i = 0; i < 20; ++i) {
    // Alternating the two codes makes the order visible. After sixteen reads, calls 16 to 19 are
    // left, and since 16 is even they begin with GL_INVALID_ENUM.
    if (i % 2 == 0) {
      glEnable(0xFFFF);  // GL_INVALID_ENUM
    } else {
      glLineWidth(-1.0f);  // GL_INVALID_VALUE
    }
    ASSERT_NE(spy.Capture(), static_cast<GLenum>(GL_NO_ERROR)) << "call " << i << " raised no error";
  }
  ASSERT_EQ(spy.pending(), 20u);
  fx::DrainGlErrors();
  EXPECT_EQ(spy.reads(), 16);
  ASSERT_EQ(spy.pending(), 4u);
  // What is left are the last four, oldest first.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class QuadTest : public GlTest {};

TEST_F(QuadTest, DrawsTheWholeViewport) {
  fx::Quad quad;
  ASSERT_TRUE(quad.Init());
  const GLuint vao = quad.vao;
  // A second Init on a live quad must succeed without making another vertex array, or the first
  // name would be lost.
  ASSERT_TRUE(quad.Init());
  EXPECT_EQ(quad.vao, vao) << "Init keeps a live vertex array";

  fx::Target target;
  // Width and height differ, so swapped axes would show. Float channels keep the coordinates far
  // finer than 8 bits could, which the 1e-5 tolerance below needs.
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 7, .height = 5, .format = GL_RGBA32F}));
  fx::Program program;
  // Blue is a constant 1 that marks a pixel as drawn, since a new target is cleared to 0. The
  // input has to carry the name vUV to link with the vertex shader's output.
  const char* fs = "#version 410 core\nin vec2 vUV;\nout vec4 c;\nvoid main() { c = vec4(vUV, 1.0, 1.0); }\n";
  ASSERT_TRUE(program.Build(fx::kFullscreenVS, fs, "quad"));
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, 7, 5);
  glUseProgram(program.id);
  quad.Draw();
  EXPECT_EQ(Get(GL_VERTEX_ARRAY_BINDING), 0);
  GLfloat px[7 * 5 * 4];
  glReadPixels(0, 0, 7, 5, GL_RGBA, GL_FLOAT, px);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // Four floats a pixel, rows from the bottom: pixel (2, 1) starts at (1 * 7 + 2) * 4 = 36.
      // Its centre gives 2.5 / 7 for red and 1.5 / 5 for green.
      const float* p = &px[(y * 7 + x) * 4];
      EXPECT_NEAR(p[0], (x + 0.5f) / 7, 1e-5f);
      EXPECT_NEAR(p[1], (y + 0.5f) / 5, 1e-5f);
      EXPECT_EQ(p[2], 1.0f) << "pixel " << x << "," << y << " not written";
    }
  }
  // The program and the framebuffer are taken out of use before they are deleted.
  fx::ResetState();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  program.Release();
  fx::DestroyTarget(target);
  quad.Release();
  EXPECT_EQ(quad.vao, 0u);
  EXPECT_FALSE(glIsVertexArray(vao));
  quad.Release();
}

}  // namespace
