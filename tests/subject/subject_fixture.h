// Shared pieces of the subject front end's GL tests: float input textures (padded as a host may pad them), target
// read-back, a spy that keeps read-backs in flight, and a fixture holding an fx::Subject on a host-like framebuffer
// with helpers to publish results as the worker would, or to drive the real worker until it delivers one.
// The worker is reached only through its own interface, as the subject reaches it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl.h"
#include "subject/subject.h"
#include "subject/test_hooks.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"

namespace fxtest {

// Waiting for the worker: generous, because a loaded machine (or a sanitizer build) analyses slowly.
constexpr std::chrono::seconds kWorkerDeadline{20};
constexpr double kFrameDt = 1.0 / 30.0;

// A premultiplied RGBA32F input, linear and clamped: the picture fills the lower-left width x height; the rest of a
// padded texture holds `border`, so that a tap past the used part shows.
struct Input {
  GLuint id = 0;
  int width = 0, height = 0, texWidth = 0, texHeight = 0;
  Rgba border = {1, 0, 1, 1};

  float maxU() const { return static_cast<float>(width) / static_cast<float>(texWidth); }
  float maxV() const { return static_cast<float>(height) / static_cast<float>(texHeight); }
};

inline void FillInput(Input& input, const std::function<Rgba(int, int)>& picture) {
  const std::vector<float> data = MakeRgba(input.texWidth, input.texHeight, [&](int x, int y) {
    return x < input.width && y < input.height ? picture(x, y) : input.border;
  });
  glBindTexture(GL_TEXTURE_2D, input.id);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, input.texWidth, input.texHeight, GL_RGBA, GL_FLOAT, data.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

inline Input MakeInput(int width, int height, const std::function<Rgba(int, int)>& picture, int pad = 0,
                       Rgba border = {1, 0, 1, 1}) {
  Input input;
  input.width = width;
  input.height = height;
  input.texWidth = width + pad;
  input.texHeight = height + pad;
  input.border = border;
  glGenTextures(1, &input.id);
  glBindTexture(GL_TEXTURE_2D, input.id);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, input.texWidth, input.texHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  FillInput(input, picture);
  return input;
}

inline Input MakeUniformInput(int width, int height, Rgba colour) {
  return MakeInput(width, height, [colour](int, int) { return colour; });
}

inline void ReleaseInput(Input& input) {
  if (input.id != 0) glDeleteTextures(1, &input.id);
  input = Input{};
}

// A target's pixels as floats (an R8 target reads as (r, 0, 0, 1)); leaves `restore` bound.
inline Pixels ReadTarget(const fx::Target& target, GLuint restore) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  Pixels pixels = ReadPixels(target.tex.width, target.tex.height);
  glBindFramebuffer(GL_FRAMEBUFFER, restore);
  return pixels;
}

// While alive, every fence polled with glClientWaitSync reads as not yet signalled, as on a GPU running far behind:
// read-backs stay in flight for as long as a test needs, and none of them reaches the worker.
class HeldReadBacks {
 public:
  HeldReadBacks() {
    real_ = fx::glfn::glClientWaitSync;
    fx::glfn::glClientWaitSync = NotYet;
  }
  ~HeldReadBacks() { fx::glfn::glClientWaitSync = real_; }
  HeldReadBacks(const HeldReadBacks&) = delete;
  HeldReadBacks& operator=(const HeldReadBacks&) = delete;

 private:
  static GLenum NotYet(GLsync, GLbitfield, GLuint64) { return GL_TIMEOUT_EXPIRED; }
  static inline PFNGLCLIENTWAITSYNCPROC real_ = nullptr;
};

// One fx::Subject after InitGL, the host's output framebuffer bound, and the frame the next Update describes.
class SubjectTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    FxTestAnalysisHooks(0, 0);
    ASSERT_TRUE(fx::CreateTarget(host, {.width = 4, .height = 4, .format = GL_RGBA8}));
    glBindFramebuffer(GL_FRAMEBUFFER, host.fbo);
    input = MakeUniformInput(64, 36, {0.3f, 0.5f, 0.7f, 1.0f});
    ASSERT_TRUE(subject.InitGL());
  }
  void TearDown() override {
    subject.DeInitGL();
    FxTestAnalysisHooks(0, 0);
    ReleaseInput(input);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx::DestroyTarget(host);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  void RunFrame(double time, double dt = kFrameDt) {
    fx::Subject::Input in;
    in.inputTex = input.id;
    in.maxU = input.maxU();
    in.maxV = input.maxV();
    in.width = width;
    in.height = height;
    in.mode = mode;
    in.soft = soft;
    in.face = face;
    in.time = time;
    in.dt = dt;
    in.fbo = host.fbo;
    subject.Update(in);
  }

  // The worker is held: no read-back becomes a job and no analysis image is rendered, so the only results that
  // arrive are the ones a test publishes. DeInitGL ends the hold.
  void HoldWorker() { subject.Worker().Hold(true); }

  // Publishes a result as the worker does.
  void Publish(const fx::Subject::Info& info, int maskWidth, int maskHeight, const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> published = mask;
    subject.Worker().Publish(published, maskWidth, maskHeight, info);
  }
  void Publish(const fx::Subject::Info& info, uint8_t maskValue = 255, int maskWidth = 256, int maskHeight = 144) {
    Publish(info, maskWidth, maskHeight, std::vector<uint8_t>(static_cast<size_t>(maskWidth) * maskHeight, maskValue));
  }

  uint64_t ResultSeq() { return subject.Worker().Peek().results; }

  // Frames at 30 per second, a few milliseconds apart, until the subject has taken over a new result of the worker.
  ::testing::AssertionResult DriveUntilTaken(double& time) {
    const uint64_t start = subject.TakenSeq();
    const auto deadline = std::chrono::steady_clock::now() + kWorkerDeadline;
    while (subject.TakenSeq() == start) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the worker delivered no result within " << kWorkerDeadline.count()
                                             << " s (result sequence " << ResultSeq() << ")";
      }
      RunFrame(time);
      time += kFrameDt;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return ::testing::AssertionSuccess();
  }

  // Waits, without frames, until the worker has no job and none is pending.
  ::testing::AssertionResult WaitUntilIdle() {
    const auto deadline = std::chrono::steady_clock::now() + kWorkerDeadline;
    for (;;) {
      const fx::AnalysisWorker::State state = subject.Worker().Peek();
      if (!state.busy && !state.pending) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the worker was still busy after " << kWorkerDeadline.count() << " s";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int FencedSlots() const {
    int count = 0;
    for (int i = 0; i < fx::Subject::kSlots; ++i) count += subject.ReadBack(i).fence != nullptr;
    return count;
  }

  fx::Subject subject;
  fx::Target host;
  Input input;
  int width = 64, height = 36, mode = fx::SubjectMode::kAiPerson;
  float soft = 0;
  bool face = false;
};

}  // namespace fxtest
