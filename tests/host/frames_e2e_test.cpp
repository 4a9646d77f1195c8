// Frames through the real module: rendering, refused frames, bypass, beat information, resize, an input smaller
// than its texture, and the GL state the plugin hands back after every call.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <thread>

#include "host/gl_objects.h"
#include "host/module.h"
#include "tests/host/e2e_support.h"

namespace fxtest {
namespace {

using namespace ffgl;

// A colour the plugin never draws: what the host framebuffer holds before a frame.
constexpr uint8_t kMarker[4] = {255, 0, 255, 255};

void FillMarker(const host::Instance& instance) {
  host::ClearOutput(instance.output(), kMarker[0] / 255.0f, kMarker[1] / 255.0f, kMarker[2] / 255.0f, 1.0f);
}

int MarkerPixels(const host::Image& image) {
  int count = 0;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    count += image.rgba[i] == kMarker[0] && image.rgba[i + 1] == kMarker[1] && image.rgba[i + 2] == kMarker[2];
  }
  return count;
}

host::Image Output(const host::Instance& instance) {
  host::Image image;
  EXPECT_TRUE(instance.ReadOutput(image));
  return image;
}

class Frames : public PluginTest {
 protected:
  // One frame, with the baseline checked after it.
  FFResult Frame(host::Instance& instance) {
    const FFResult result = instance.Process();
    ExpectBaseline(instance.output().fbo, "process");
    return result;
  }
  // A parameter value; the framebuffer bound before the call must still be bound after it.
  void Set(host::Instance& instance, const char* name, float value) {
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    ASSERT_EQ(instance.SetParam(Index(name), value), FF_SUCCESS) << name;
    ExpectBaseline(static_cast<GLuint>(bound), std::string("set ") + name);
  }
};

TEST_F(Frames, DefaultLookDrawsEveryPixel) {
  Start(instance_, 64, 48);
  FillMarker(instance_);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  const host::Image out = Output(instance_);
  EXPECT_EQ(MarkerPixels(out), 0);
  EXPECT_GT(MaxDifference(out, TestPicture(64, 48)), 40) << "the thermal look changes the picture";
  for (size_t i = 3; i < out.rgba.size(); i += 4) ASSERT_EQ(out.rgba[i], 255) << "an opaque input stays opaque";
}

TEST_F(Frames, ManyFramesWithTheAnalysisRunningLeaveTheBaseline) {
  Start(instance_, 96, 64);
  for (float person : {0.0f, 1.0f, 2.0f, 3.0f}) {
    Set(instance_, "Person", person);
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(Frame(instance_), FF_SUCCESS) << "person mode " << person << ", frame " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));  // lets analysis images and results flow
    }
  }
  for (const std::string& line : host::LogLines()) EXPECT_EQ(line.find("failed"), std::string::npos) << line;
}

struct MixCase {
  const char* name;
  float mix;
  bool bypass;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class MixBypass : public Frames, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixBypass, CopiesTheInputAtOrBelowTheThreshold) {
  Start(instance_, 64, 48);
  Set(instance_, "Mix", GetParam().mix);
  FillMarker(instance_);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  const int difference = MaxDifference(Output(instance_), TestPicture(64, 48));
  if (GetParam().bypass) {
    EXPECT_EQ(difference, 0);
  } else {
    EXPECT_GT(difference, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Mix, MixBypass,
                         ::testing::Values(MixCase{"Zero", 0.0f, true}, MixCase{"AtThreshold", 0.002f, true},
                                           MixCase{"OnePercent", 0.01f, false}, MixCase{"Full", 1.0f, false}),
                         [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

TEST_F(Frames, RendersAgainAfterBypassFrames) {
  Start(instance_, 64, 48);
  Set(instance_, "Mix", 0.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  Set(instance_, "Mix", 1.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  EXPECT_GT(MaxDifference(Output(instance_), TestPicture(64, 48)), 40);
}

// The test picture with alpha falling from opaque at the left to fully transparent at the right.
host::Image Translucent(int width, int height) {
  host::Image image = TestPicture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = static_cast<uint8_t>(255 - x * 255 / (width - 1));
    }
  }
  return image;
}

TEST_F(Frames, TranslucentInputKeepsItsAlpha) {
  Start(instance_, 64, 48);
  const host::Image input = Translucent(64, 48);
  ASSERT_TRUE(instance_.SetInput(input));
  Set(instance_, "Body Heat", 0.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  const host::Image out = Output(instance_);
  int worst = 0;
  for (size_t i = 3; i < out.rgba.size(); i += 4) worst = std::max(worst, std::abs(out.rgba[i] - input.rgba[i]));
  EXPECT_LE(worst, 1) << "the effect draws with the input's alpha";
}

TEST_F(Frames, TranslucentInputBypassesUnchanged) {
  Start(instance_, 64, 48);
  const host::Image input = Translucent(64, 48);
  ASSERT_TRUE(instance_.SetInput(input));
  Set(instance_, "Mix", 0.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  const host::Image out = Output(instance_);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    const int alpha = input.rgba[i + 3];
    ASSERT_EQ(out.rgba[i + 3], alpha);
    if (alpha == 0) continue;
    // Premultiplied 8-bit storage keeps a colour to within half a step of 255 / alpha.
    const int tolerance = 1 + 255 / (2 * alpha);
    for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(out.rgba[i + c] - input.rgba[i + c]), tolerance) << i / 4;
  }
}

// A frame record the host got wrong, or a viewport that leaves nothing to draw.
struct RefusedCase {
  const char* name;
  std::function<FFResult(host::Instance&, const host::Module&)> call;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

FFResult WithTexture(host::Instance& instance, const std::function<void(FFGLTextureStruct&)>& spoil) {
  FFGLTextureStruct texture = instance.InputRecord();
  spoil(texture);
  FFGLTextureStruct* inputs[1] = {&texture};
  ProcessOpenGLStruct record{1, inputs, instance.output().fbo};
  return instance.ProcessRecord(&record);
}

// The input names a texture made for another target than GL_TEXTURE_2D. The baseline is checked before the texture
// is deleted, since deleting it would unbind it wherever it was left bound.
FFResult WithTextureOfTarget(host::Instance& instance, GLenum target) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  glBindTexture(target, 0);
  const FFResult result = WithTexture(instance, [texture](FFGLTextureStruct& t) { t.Handle = texture; });
  ExpectBaseline(instance.output().fbo, "a frame with a texture of another target");
  glDeleteTextures(1, &texture);
  return result;
}

const RefusedCase kRefused[] = {
    {"NoRecord",
     [](host::Instance& i, const host::Module& m) {
       glBindFramebuffer(GL_FRAMEBUFFER, i.output().fbo);
       return m.CallPtr(FF_PROCESS_OPENGL, nullptr, i.id()).UIntValue;
     }},
    {"NoInput",
     [](host::Instance& i, const host::Module&) {
       FFGLTextureStruct texture = i.InputRecord();
       FFGLTextureStruct* inputs[1] = {&texture};
       ProcessOpenGLStruct record{0, inputs, i.output().fbo};
       return i.ProcessRecord(&record);
     }},
    {"NullInputArray",
     [](host::Instance& i, const host::Module&) {
       ProcessOpenGLStruct record{1, nullptr, i.output().fbo};
       return i.ProcessRecord(&record);
     }},
    {"NullInput",
     [](host::Instance& i, const host::Module&) {
       FFGLTextureStruct* inputs[1] = {nullptr};
       ProcessOpenGLStruct record{1, inputs, i.output().fbo};
       return i.ProcessRecord(&record);
     }},
    {"ZeroTextureName",
     [](host::Instance& i, const host::Module&) { return WithTexture(i, [](FFGLTextureStruct& t) { t.Handle = 0; }); }},
    {"ZeroHardwareWidth",
     [](host::Instance& i, const host::Module&) {
       return WithTexture(i, [](FFGLTextureStruct& t) { t.HardwareWidth = 0; });
     }},
    {"ZeroWidth",
     [](host::Instance& i, const host::Module&) { return WithTexture(i, [](FFGLTextureStruct& t) { t.Width = 0; }); }},
    {"ZeroHeight",
     [](host::Instance& i, const host::Module&) { return WithTexture(i, [](FFGLTextureStruct& t) { t.Height = 0; }); }},
    {"ZeroHardwareHeight",
     [](host::Instance& i, const host::Module&) {
       return WithTexture(i, [](FFGLTextureStruct& t) { t.HardwareHeight = 0; });
     }},
    {"HandleNeverMadeByGL",
     [](host::Instance& i, const host::Module&) {
       return WithTexture(i, [](FFGLTextureStruct& t) { t.Handle = 0x7ffffff0u; });
     }},
    {"HandleOfADeletedTexture",
     [](host::Instance& i, const host::Module&) {
       GLuint texture = 0;
       glGenTextures(1, &texture);
       glBindTexture(GL_TEXTURE_2D, texture);
       glBindTexture(GL_TEXTURE_2D, 0);
       glDeleteTextures(1, &texture);
       return WithTexture(i, [texture](FFGLTextureStruct& t) { t.Handle = texture; });
     }},
    {"HandleOfA3DTexture",
     [](host::Instance& i, const host::Module&) { return WithTextureOfTarget(i, GL_TEXTURE_3D); }},
    {"HandleOfAnArrayTexture",
     [](host::Instance& i, const host::Module&) { return WithTextureOfTarget(i, GL_TEXTURE_2D_ARRAY); }},
    {"HandleOfACubeMap",
     [](host::Instance& i, const host::Module&) { return WithTextureOfTarget(i, GL_TEXTURE_CUBE_MAP); }},
    {"HandleOfARectangleTexture",
     [](host::Instance& i, const host::Module&) { return WithTextureOfTarget(i, GL_TEXTURE_RECTANGLE); }},
    {"HostFramebufferThatDoesNotExist",
     [](host::Instance& i, const host::Module&) {
       FFGLTextureStruct texture = i.InputRecord();
       FFGLTextureStruct* inputs[1] = {&texture};
       ProcessOpenGLStruct record{1, inputs, i.output().fbo + 777};
       return i.ProcessRecord(&record);
     }},
    {"ZeroViewport",
     [](host::Instance& i, const host::Module& m) {
       FFGLViewportStruct empty{0, 0, 0, 0};
       EXPECT_EQ(m.CallPtr(FF_RESIZE, &empty, i.id()).UIntValue, FF_SUCCESS);
       return i.Process();
     }},
};

class RefusedFrames : public Frames, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFrames, FailAndDrawNothing) {
  Start(instance_, 64, 48);
  FillMarker(instance_);
  while (glGetError() != GL_NO_ERROR) {
  }
  EXPECT_EQ(GetParam().call(instance_, plugin().module()), FF_FAIL);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a refused frame leaves no GL error for the host";
  ExpectBaseline(instance_.output().fbo, "a refused frame");
  EXPECT_EQ(MarkerPixels(Output(instance_)), 64 * 48);
}

INSTANTIATE_TEST_SUITE_P(Host, RefusedFrames, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Frames, AFrameAfterARefusedOneRenders) {
  Start(instance_, 64, 48);
  EXPECT_EQ(WithTexture(instance_, [](FFGLTextureStruct& t) { t.Handle = 0; }), FF_FAIL);
  FillMarker(instance_);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  EXPECT_EQ(MarkerPixels(Output(instance_)), 0);
}

struct BeatCase {
  const char* name;
  float bpm, barPhase;
};

void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }

class BeatInfo : public Frames, public ::testing::WithParamInterface<BeatCase> {};

TEST_P(BeatInfo, IsAcceptedAndFramesGoOn) {
  Start(instance_, 64, 48);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  EXPECT_EQ(instance_.SetBeat(GetParam().bpm, GetParam().barPhase), FF_SUCCESS);
  ExpectBaseline(instance_.output().fbo, "beat information");
  FillMarker(instance_);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  EXPECT_EQ(MarkerPixels(Output(instance_)), 0);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Host, BeatInfo,
                         ::testing::Values(BeatCase{"Ordinary", 128, 2.25f}, BeatCase{"NegativePhase", 0, -0.25f},
                                           BeatCase{"OutOfBounds", 1000, 1e6f}, BeatCase{"TinyNegative", 90, -1e-9f},
                                           BeatCase{"NotANumber", kNaN, kNaN}, BeatCase{"Infinite", kInf, -kInf}),
                         [](const ::testing::TestParamInfo<BeatCase>& info) { return std::string(info.param.name); });

struct ResizeCase {
  const char* name;
  int width, height;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class Resize : public Frames, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, NextFrameDrawsTheNewViewport) {
  Start(instance_, 64, 48);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  const ResizeCase& c = GetParam();
  ASSERT_EQ(instance_.Resize(c.width, c.height), FF_SUCCESS);
  ExpectBaseline(instance_.output().fbo, "resize");
  ASSERT_TRUE(instance_.SetInput(TestPicture(c.width, c.height)));
  FillMarker(instance_);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  const host::Image out = Output(instance_);
  ASSERT_EQ(out.width, c.width);
  EXPECT_EQ(MarkerPixels(out), 0);
  Set(instance_, "Mix", 0.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  EXPECT_EQ(MaxDifference(Output(instance_), TestPicture(c.width, c.height)), 0) << "the copy covers it exactly";
}

INSTANTIATE_TEST_SUITE_P(Host, Resize,
                         ::testing::Values(ResizeCase{"Larger", 96, 80}, ResizeCase{"Smaller", 32, 24},
                                           ResizeCase{"Wider", 128, 24}),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

// The used part of the input is its lower-left corner; the rest of the texture (magenta) must never show.
class UsedPart : public Frames {
 protected:
  void StartBoth(float mix) {
    Start(instance_, 96, 64);
    Start(padded_, 96, 64);
    ASSERT_TRUE(padded_.SetInput(TestPicture(96, 64), 128, 128));
    for (host::Instance* i : {&instance_, &padded_}) {
      Set(*i, "Body Heat", 0.0f);  // no person mask: the output depends on the frame only
      Set(*i, "Noise", 0.0f);
      Set(*i, "Mix", mix);
    }
  }
  void TearDown() override {
    padded_.Destroy();
    Frames::TearDown();
  }
  host::Instance padded_;
};

TEST_F(UsedPart, BypassCopiesOnlyTheUsedPart) {
  StartBoth(0.0f);
  ASSERT_EQ(Frame(padded_), FF_SUCCESS);
  EXPECT_EQ(MaxDifference(Output(padded_), TestPicture(96, 64)), 0);
}

// Largest channel difference inside (interior) or on the outermost ring of pixels (edge).
int RegionDifference(const host::Image& a, const host::Image& b, bool edge) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const bool onEdge = x == 0 || y == 0 || x == a.width - 1 || y == a.height - 1;
      if (onEdge != edge) continue;
      const size_t i = (static_cast<size_t>(y) * a.width + x) * 4;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
    }
  }
  return worst;
}

TEST_F(UsedPart, EffectSeesTheSamePictureAsWithAnExactTexture) {
  StartBoth(1.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  ASSERT_EQ(Frame(padded_), FF_SUCCESS);
  EXPECT_LE(RegionDifference(Output(instance_), Output(padded_), false), 2);
}

// Filtered taps at the border of the used part must not blend in texels beyond it.
TEST_F(UsedPart, EdgesDoNotBleedTheUnusedTexels) {
  StartBoth(1.0f);
  ASSERT_EQ(Frame(instance_), FF_SUCCESS);
  ASSERT_EQ(Frame(padded_), FF_SUCCESS);
  EXPECT_LE(RegionDifference(Output(instance_), Output(padded_), true), 2);
}

}  // namespace
}  // namespace fxtest
