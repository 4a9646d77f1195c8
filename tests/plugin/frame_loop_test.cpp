// The plugin instance's frame loop on a real GL context, with a probe effect that records what it is given and a
// controlled module clock: refused frames, the effect clock, bypass and restart, beat information and resizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "plugin/clock.h"
#include "plugin/fx_plugin.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/log_capture.h"

namespace {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

// Side of the output texture and of the viewport given at InitGL. It is larger than the 4 x 2
// input, so the bypass copy has to magnify: two used texels spread over 16 pixels, which gives a
// linear filter room to blend at the edges.
constexpr int kSize = 16;
// Every channel is 0 or 1, so the colours pass through RGBA8 without rounding and the tests can
// compare pixels for equality. Each source has its own primary, so a wrong pixel shows where it
// came from.
const fxtest::Rgba kInputColour = {1, 0, 0, 1};   // the used part of the input
const fxtest::Rgba kUnusedColour = {0, 0, 1, 1};  // the rest of its texture
const fxtest::Rgba kEffectColour = {0, 1, 0, 1};  // what the probe draws

// The channel between a test and the probe. Render and Restart write the first three fields for
// the test to read, while initResult goes the other way: the test sets it and the next InitGL
// returns it.
struct ProbeLog {
  std::vector<fx::Frame> frames;
  std::vector<std::array<GLint, 4>> viewports;  // GL viewport when Render ran
  int restarts = 0;
  bool initResult = true;
};

// The plugin makes its effect through a factory without arguments, so a test cannot hand the probe
// a place to write. One static log serves instead, and SetUp has to wipe it because it outlives
// each test.
ProbeLog& probe() {
  static ProbeLog log;
  return log;
}

class Probe : public fx::Effect {
 public:
  bool InitGL() override { return probe().initResult; }
  void DeInitGL() override {}
  void Render(const fx::Frame& frame) override {
    probe().frames.push_back(frame);
    std::array<GLint, 4> viewport;
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    probe().viewports.push_back(viewport);
    // glClear obeys the scissor box but not the viewport, so this fills the bound framebuffer even
    // when the viewport is smaller. That is why the viewport is recorded above: pixels could not
    // show whether it was set correctly for the effect.
    glClearColor(kEffectColour[0], kEffectColour[1], kEffectColour[2], kEffectColour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void Restart() override { ++probe().restarts; }
  // The person mask is wanted while "Amount" is above a quarter.
  bool UseMask(const float* params) const override { return params[0] > 0.25f; }
};

const fx::ParamDef kProbeParams[] = {{"Amount", fx::kStandardParam, 0.5f, "Look", nullptr, "0|100|%.0f %%"}};
// The cast makes the lambda return fx::Effect* instead of Probe*. The flag fx::kUsesSubject is
// what brings in the "Person" parameter and the mask.
const fx::EffectDef kProbeEffect = {
    "PRB1",           "Probe",      "probe", "records frames",
    fx::kUsesSubject, kProbeParams, 1,       [] { return static_cast<fx::Effect*>(new Probe); }};
// Its factory yields null, for the test of a plugin that has a parameter table but no effect
// object.
const fx::EffectDef kNoEffect = {"NON1", "Nothing",    "nothing", "",
                                 0,      kProbeParams, 1,         [] {
                                   return static_cast<fx::Effect*>(nullptr); }};
// Only "Amount" comes from the table above. The plugin adds "Mix" behind the table and then, for
// an effect that uses the subject, "Person", so another row in the table would shift both of
// these.
constexpr unsigned kAmount = 0, kMix = 1, kPerson = 2;

// Module time in seconds. It moves only when a test assigns it, so the gap between two frames is
// exactly what the test chose.
double s_now = 0;
double FakeNow() { return s_now; }

// Gives each test a fresh plugin that is initialised at kSize x kSize, with its parameters at
// their defaults and the fake clock at 100 s. A test first calls SetHostFbo so that drawing lands
// in the texture Output reads, then steps time and draws with Frame.
class FrameLoopTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // Has to come before InitGL below, which asks the probe for initResult: a false left by an
    // earlier test would make this SetUp fail.
    probe() = ProbeLog{};
    // Installed before the plugin exists, so no real time can slip into its clock.
    fxp::SetSecondsSourceForTest(FakeNow);
    s_now = 100.0;
    MakeInput();
    MakeOutput();
    plugin = std::make_unique<FxPlugin>(kProbeEffect);
    for (unsigned i = 0; i < plugin->GetNumParams(); ++i) {
      plugin->SetFloatParameter(i, plugin->FindParamInfo(i)->defaultValue);
    }
    FFGLViewportStructTag viewport = {0, 0, kSize, kSize};
    ASSERT_EQ(plugin->InitGL(&viewport), FF_SUCCESS);
  }

  // GL resources go while the context is still there: first those of the plugin, then the textures
  // and framebuffer it was using. Some tests have already called DeInitGL or made InitGL fail, so
  // the call here must cope with a plugin that is not initialised. Its result is not checked.
  void TearDown() override {
    plugin->DeInitGL();
    plugin.reset();
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &output);
    glDeleteTextures(1, &inputTex);
    fxp::SetSecondsSourceForTest(nullptr);
  }

  // 4 x 2 texture whose left 2 x 2 texels are the picture.
  void MakeInput(GLint filter = GL_NEAREST) {
    // SetUp has already made one input. A test that calls this again for another filter replaces
    // it, and the texture record at the end then carries the new name.
    if (inputTex) glDeleteTextures(1, &inputTex);
    std::vector<float> pixels = fxtest::MakeRgba(4, 2, [](int x, int) { return x < 2 ? kInputColour : kUnusedColour; });
    glGenTextures(1, &inputTex);
    glBindTexture(GL_TEXTURE_2D, inputTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Repeat makes the left edge sensitive too: a linear sample left of texel 0 wraps round to
    // texel 3, which has the unused colour. With clamping, only the border between texels 1 and 2
    // could give a bad copy away.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The order is used width, used height, full width, full height, name. The effect's texture
    // limits follow as 2 / 4 = 0.5 and 2 / 2 = 1.
    texture = {2, 2, 4, 2, inputTex};
  }

  void MakeOutput() {
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    // The texture was allocated without data, so its contents are undefined until this clear.
    ClearOutput();
  }

  // Transparent black differs from all three test colours in alpha as well, so an untouched pixel
  // cannot be mistaken for a drawn one. The call also leaves fbo bound for drawing and reading.
  void ClearOutput() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // The time has to be set first, because ProcessOpenGL reads it through FakeNow during the call.
  // Times are absolute, so Frame(100.1) after Frame(100.0) is a step of 0.1 s.
  ffgl::FFResult Frame(double at) {
    s_now = at;
    return plugin->ProcessOpenGL(&record);
  }

  // Binds for reading only, so looking at the result does not disturb the draw binding the plugin
  // left behind.
  fxtest::Pixels Output() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    return fxtest::ReadPixels(kSize, kSize);
  }

  // The last frame that reached Render, which is not the last call if that one was refused or
  // bypassed. At least one must have been rendered, and the reference is good only until the next
  // one, since push_back may move the vector's storage.
  const fx::Frame& Last() { return probe().frames.back(); }

  GLuint inputTex = 0, output = 0, fbo = 0;
  ffgl::FFGLTextureStruct texture{};
  // Points at the fixture's own texture record, so assigning to texture is enough to change what
  // the next frame receives.
  ffgl::FFGLTextureStruct* inputs[1] = {&texture};
  ProcessOpenGLStructTag record = {1, inputs, 0};
  std::unique_ptr<FxPlugin> plugin;

  // HostFBO cannot be filled in where record is declared, because fbo is 0 until SetUp has created
  // it.
  void SetHostFbo() { record.HostFBO = fbo; }
};

TEST_F(FrameLoopTest, FirstFrameStartsTheClockAndFillsTheRecord) {
  SetHostFbo();
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  ASSERT_EQ(probe().frames.size(), 1u);
  const fx::Frame& f = Last();
  EXPECT_EQ(f.width, kSize);
  EXPECT_EQ(f.height, kSize);
  EXPECT_EQ(f.time, 0.0);
  // There is no earlier frame to measure from, so dt is a sixtieth of a second and not 0.
  EXPECT_EQ(f.dt, 0.016666666666666666);
  EXPECT_EQ(f.frame, 0);
  // No beat information has been sent, so these are the starting tempo and phase.
  EXPECT_EQ(f.bpm, 120.0f);
  EXPECT_EQ(f.barPhase, 0.0f);
  EXPECT_EQ(f.inputTex, inputTex);
  EXPECT_EQ(f.maxU, 0.5f);
  EXPECT_EQ(f.maxV, 1.0f);
  EXPECT_NE(f.maskTex, 0u);
  EXPECT_TRUE(f.person) << "the probe wants the mask at its defaults, and \"Person\" is Auto";
  ASSERT_NE(f.subject, nullptr);
  // The subject record is there even before anyone has been found. Its box and head then hold
  // fixed starting values, which an effect can use without testing for null.
  EXPECT_FALSE(f.subject->hasPerson);
  EXPECT_EQ(f.subject->box[0], 0.3f);
  EXPECT_EQ(f.subject->head[2], 0.06f);
  EXPECT_EQ(f.fbo, fbo);
  EXPECT_EQ(f.params[0], 0.5f);
  EXPECT_EQ(f.mix, 1.0f);
  EXPECT_EQ(probe().restarts, 0) << "the first rendered frame is no resumption";
  EXPECT_EQ(Output().At(3, 3), kEffectColour);
}

struct MaskCase {
  const char* name;
  float amount, person;  // "Amount" (the mask is wanted above 0.25) and "Person"
  bool framePerson;      // fx::Frame::person
  int width, height;     // of the mask texture
  uint8_t value;         // its texel at (0, 0)
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MaskTest : public FrameLoopTest, public ::testing::WithParamInterface<MaskCase> {};

// Which mask the effect is given. The subject's own mask is all 0 until its first analysis arrives.
TEST_P(MaskTest, FrameCarriesTheMaskOfTheMode) {
  const MaskCase& c = GetParam();
  SetHostFbo();
  plugin->SetFloatParameter(kAmount, c.amount);
  plugin->SetFloatParameter(kPerson, c.person);
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  EXPECT_EQ(Last().person, c.framePerson);
  glBindTexture(GL_TEXTURE_2D, Last().maskTex);
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  // At least one element, so that reading texels[0] stays valid even if the texture reports no
  // size; the size checks then fail in an orderly way.
  std::vector<uint8_t> texels(static_cast<size_t>(std::max(width, 1) * std::max(height, 1)));
  // With the default of 4, rows whose width is not a multiple of four are padded, and the read
  // could run past a buffer of width * height bytes. The default is put back afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(texels[0], c.value);
}

// "Person" is rounded to a mode: 2.4 becomes 2 and takes the input's alpha, which is 1 and so
// reads 255, while 2.5 becomes 3 and means the whole frame. In the first case "Amount" is 0.2, so
// the mask is not wanted and the mode does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTest,
    ::testing::Values(MaskCase{"NotWantedIsTheWhiteTexel", 0.2f, 0, false, 1, 1, 255},
                      MaskCase{"AutoBeforeTheFirstAnalysisIsEmpty", 0.5f, 0, true, kSize, kSize, 0},
                      MaskCase{"AiPersonBeforeTheFirstAnalysisIsEmpty", 0.5f, 1, true, kSize, kSize, 0},
                      MaskCase{"InputAlphaIsTheAlpha", 0.5f, 2.4f, true, kSize, kSize, 255},
                      MaskCase{"WholeFrameIsTheWhiteTexel", 0.5f, 2.5f, false, 1, 1, 255}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// The gaps are sums of powers of two, so 100.0 + gap and the difference taken from it are exact,
// and the test can compare doubles for equality.
struct ClockCase {
  const char* name;
  double gap;       // seconds between two frames
  double time, dt;  // of the second frame
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockTest : public FrameLoopTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, SecondFrame) {
  SetHostFbo();
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  ASSERT_EQ(Frame(100.0 + GetParam().gap), FF_SUCCESS);
  EXPECT_EQ(Last().time, GetParam().time);
  EXPECT_EQ(Last().dt, GetParam().dt);
  // The counter goes on to 1 even in the case where the effect time starts again at 0.
  EXPECT_EQ(Last().frame, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockTest,
                         ::testing::Values(ClockCase{"TenthSecond", 0.125, 0.125, 0.125},
                                           ClockCase{"HalfSecondClampsDt", 0.5, 0.5, 0.25},
                                           ClockCase{"ExactlyOneSecondRunsOn", 1.0, 1.0, 0.25},
                                           ClockCase{"OneAndAHalfSecondsRestart", 1.5, 0.0, 0.25},
                                           ClockCase{"SameInstant", 0.0, 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// spoil takes the record pointer by reference so that a case can replace the pointer itself with
// null; the other cases change what it points to or the texture.
struct RefusedCase {
  const char* name;
  void (*spoil)(ProcessOpenGLStructTag*& record, ffgl::FFGLTextureStruct& texture);
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedFrameTest : public FrameLoopTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFrameTest, FailsAndLeavesClockAndCounterAlone) {
  SetHostFbo();
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  // The accepted frame has just painted the output, so it must be wiped before "nothing drawn" can
  // mean anything.
  ClearOutput();

  ProcessOpenGLStructTag* spoiled = &record;
  ffgl::FFGLTextureStruct good = texture;
  // Saved separately because the record holds only a pointer to the inputs array. Restoring the
  // record would not bring back an element that a case set to null.
  ffgl::FFGLTextureStruct* goodInputs = inputs[0];
  ProcessOpenGLStructTag goodRecord = record;
  GetParam().spoil(spoiled, texture);
  s_now = 100.1;
  EXPECT_EQ(plugin->ProcessOpenGL(spoiled), FF_FAIL);
  EXPECT_EQ(probe().frames.size(), 1u) << "nothing rendered";
  EXPECT_EQ(Output().At(3, 3), (fxtest::Rgba{0, 0, 0, 0})) << "nothing drawn";

  texture = good;
  inputs[0] = goodInputs;
  record = goodRecord;
  ASSERT_EQ(Frame(100.2), FF_SUCCESS);
  EXPECT_EQ(Last().frame, 1);
  // Measured from the accepted frame at 100.0. Had the refused one at 100.1 been taken as the
  // previous frame, dt would be 0.1.
  EXPECT_NEAR(Last().dt, 0.2, 1e-9) << "the refused frame did not move the clock";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFrameTest,
    ::testing::Values(
        RefusedCase{"NullRecord", [](ProcessOpenGLStructTag*& r, ffgl::FFGLTextureStruct&) { r = nullptr; }},
        RefusedCase{"NoInputs", [](ProcessOpenGLStructTag*& r, ffgl::FFGLTextureStruct&) { r->numInputTextures = 0; }},
        RefusedCase{"NullInputArray",
                    [](ProcessOpenGLStructTag*& r, ffgl::FFGLTextureStruct&) { r->inputTextures = nullptr; }},
        RefusedCase{"NullFirstInput",
                    [](ProcessOpenGLStructTag*& r, ffgl::FFGLTextureStruct&) { r->inputTextures[0] = nullptr; }},
        RefusedCase{"TextureNameZero", [](ProcessOpenGLStructTag*&, ffgl::FFGLTextureStruct& t) { t.Handle = 0; }},
        RefusedCase{"HardwareWidthZero",
                    [](ProcessOpenGLStructTag*&, ffgl::FFGLTextureStruct& t) { t.HardwareWidth = 0; }},
        RefusedCase{"HardwareHeightZero",
                    [](ProcessOpenGLStructTag*&, ffgl::FFGLTextureStruct& t) { t.HardwareHeight = 0; }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Unlike a bad record, an empty viewport is refused only after the clock has moved. The last dt is
// 100.15 - 100.1 = 0.05, not the 0.15 since the last rendered frame.
TEST_F(FrameLoopTest, EmptyViewportFailsButTheClockAdvances) {
  SetHostFbo();
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  for (FFGLViewportStructTag empty : {FFGLViewportStructTag{0, 0, 0, kSize}, FFGLViewportStructTag{0, 0, kSize, 0}}) {
    // Resize itself accepts a zero width or height; the refusal comes with the next frame.
    ASSERT_EQ(plugin->Resize(&empty), FF_SUCCESS);
    EXPECT_EQ(Frame(100.1), FF_FAIL);
  }
  FFGLViewportStructTag full = {0, 0, kSize, kSize};
  ASSERT_EQ(plugin->Resize(&full), FF_SUCCESS);
  ASSERT_EQ(Frame(100.15), FF_SUCCESS);
  EXPECT_EQ(Last().frame, 1) << "refused frames are not counted";
  EXPECT_NEAR(Last().dt, 0.05, 1e-9) << "but they moved the clock";
}

TEST_F(FrameLoopTest, FramesFailBetweenDeInitGLAndInitGL) {
  SetHostFbo();
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(Frame(100.1), FF_FAIL);
  EXPECT_EQ(Frame(100.2), FF_FAIL);
  FFGLViewportStructTag viewport = {0, 0, kSize, kSize};
  ASSERT_EQ(plugin->InitGL(&viewport), FF_SUCCESS);
  ASSERT_EQ(Frame(100.3), FF_SUCCESS);
  // The counter survives the new initialisation, and the two refused frames in between did not add
  // to it.
  EXPECT_EQ(Last().frame, 1);
  EXPECT_EQ(Output().At(0, 0), kEffectColour);
}

TEST_F(FrameLoopTest, MixAtTheThresholdCopiesTheUsedPartOfTheInput) {
  SetHostFbo();
  // The threshold belongs to the bypass: at 0.002 the input is copied, and at 0.01 further down
  // the effect runs.
  ASSERT_EQ(plugin->SetFloatParameter(kMix, 0.002f), FF_SUCCESS);
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  EXPECT_TRUE(probe().frames.empty()) << "the effect is not called";
  fxtest::Pixels out = Output();
  for (auto [x, y] : {std::pair{0, 0}, std::pair{kSize - 1, kSize - 1}, std::pair{kSize - 1, 0}}) {
    EXPECT_EQ(out.At(x, y), kInputColour) << x << "," << y;
  }

  ASSERT_EQ(plugin->SetFloatParameter(kMix, 0.01f), FF_SUCCESS);
  ASSERT_EQ(Frame(100.1), FF_SUCCESS);
  ASSERT_EQ(probe().frames.size(), 1u);
  EXPECT_EQ(Last().mix, 0.01f);
  // The bypassed frame was number 0, so the first one the effect sees is already number 1.
  EXPECT_EQ(Last().frame, 1) << "bypass frames are counted";
  EXPECT_EQ(Output().At(5, 5), kEffectColour);
}

// An output larger than the input, a linearly filtered, repeating input texture: the copy shows the used part only.
TEST_F(FrameLoopTest, CopyNeverBlendsInTexelsOutsideTheUsedPart) {
  // Output pixel 15 samples at u = 15.5 / 16 * 0.5, which is 1.9375 texels. A plain linear lookup
  // there would take about 44 % from texel 2, which is unused, and pixel 0 would take as much from
  // texel 3 through the wrap. The copy therefore has to keep its samples inside the used part.
  MakeInput(GL_LINEAR);
  SetHostFbo();
  ASSERT_EQ(plugin->SetFloatParameter(kMix, 0.0f), FF_SUCCESS);
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  fxtest::Pixels out = Output();
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) ASSERT_EQ(out.At(x, y), kInputColour) << x << "," << y;
  }
}

TEST_F(FrameLoopTest, RestartOnceWhenResumingAfterBypass) {
  SetHostFbo();
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  EXPECT_EQ(probe().restarts, 0);
  plugin->SetFloatParameter(kMix, 0.0f);
  ASSERT_EQ(Frame(100.1), FF_SUCCESS);
  ASSERT_EQ(Frame(100.2), FF_SUCCESS);
  EXPECT_EQ(probe().restarts, 0) << "not while bypassed";
  plugin->SetFloatParameter(kMix, 1.0f);
  ASSERT_EQ(Frame(100.3), FF_SUCCESS);
  // A second frame after resuming shows that Restart is not repeated while the effect keeps
  // running.
  ASSERT_EQ(Frame(100.4), FF_SUCCESS);
  EXPECT_EQ(probe().restarts, 1);
  EXPECT_NEAR(Last().time, 0.4, 1e-9) << "a bypass does not restart the clock";
  // A small value that is not 0 counts as bypass too, so coming back from it is a second
  // resumption.
  plugin->SetFloatParameter(kMix, 0.001f);
  ASSERT_EQ(Frame(100.5), FF_SUCCESS);
  plugin->SetFloatParameter(kMix, 0.5f);
  ASSERT_EQ(Frame(100.6), FF_SUCCESS);
  EXPECT_EQ(probe().restarts, 2);
}

struct BeatCase {
  const char* name;
  std::vector<std::pair<float, float>> sent;
  float bpm, barPhase;  // what the next frame carries
};

void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }

class BeatTest : public FrameLoopTest, public ::testing::WithParamInterface<BeatCase> {};

TEST_P(BeatTest, KeepsTempoAndPhaseInBounds) {
  SetHostFbo();
  // All pairs are sent before a single frame, so the frame shows what is left after the last one,
  // including values kept from earlier pairs.
  for (auto [bpm, phase] : GetParam().sent) plugin->SetBeatInfo(bpm, phase);
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  EXPECT_EQ(Last().bpm, GetParam().bpm);
  EXPECT_EQ(Last().barPhase, GetParam().barPhase);
}

const float kNaNf = std::nanf("");
// Only the fraction of the phase is kept: 2.25 gives 0.25 and -0.25 gives 0.75. For -1e-9, adding
// 1 would round to 1.0f, outside the range 0 to below 1, so 0 is expected. Tempo and phase are
// judged separately: -90 leaves the tempo at 120 while its phase of 0.125 is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeatTest,
    ::testing::Values(BeatCase{"Plain", {{128, 2.25f}}, 128, 0.25f},
                      BeatCase{"ZeroTempoKeptNegativePhaseWraps", {{128, 2.25f}, {0, -0.25f}}, 128, 0.75f},
                      BeatCase{"OutOfBoundsChangeNothing", {{1000, 1e6f}}, 120, 0},
                      BeatCase{"TinyNegativePhaseIsZero", {{128, 0.5f}, {128, -1e-9f}}, 128, 0},
                      BeatCase{"NaNChangesNothing", {{140, 0.5f}, {kNaNf, kNaNf}}, 140, 0.5f},
                      BeatCase{"InfinityChangesNothing", {{140, 0.5f}, {INFINITY, -INFINITY}}, 140, 0.5f},
                      BeatCase{"NegativeTempoKept", {{-90, 0.125f}}, 120, 0.125f}),
    [](const ::testing::TestParamInfo<BeatCase>& info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, ResizeDrawsAtTheNewSize) {
  SetHostFbo();
  FFGLViewportStructTag smaller = {0, 0, 8, 4};
  ASSERT_EQ(plugin->Resize(&smaller), FF_SUCCESS);
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  EXPECT_EQ(Last().width, 8);
  EXPECT_EQ(Last().height, 4);
  EXPECT_EQ(probe().viewports.back(), (std::array<GLint, 4>{0, 0, 8, 4}));

  ClearOutput();
  plugin->SetFloatParameter(kMix, 0.0f);
  ASSERT_EQ(Frame(100.1), FF_SUCCESS);
  fxtest::Pixels out = Output();
  // Pixel (7, 3) is the last one inside the 8 x 4 viewport, and the next two checks look one step
  // past it to the right and upwards.
  EXPECT_EQ(out.At(7, 3), kInputColour);
  EXPECT_EQ(out.At(8, 3), (fxtest::Rgba{0, 0, 0, 0})) << "the copy stays inside the viewport";
  EXPECT_EQ(out.At(7, 4), (fxtest::Rgba{0, 0, 0, 0}));
}

TEST_F(FrameLoopTest, UsedPartOfALargerTexture) {
  SetHostFbo();
  // Only the numbers change; the GL texture is still 4 x 2, which does no harm because the probe
  // never samples it. The limits are 1280 / 2048 = 0.625 and 768 / 1024 = 0.75.
  texture = {1280, 768, 2048, 1024, inputTex};
  ASSERT_EQ(Frame(100.0), FF_SUCCESS);
  EXPECT_EQ(Last().maxU, 0.625f);
  EXPECT_EQ(Last().maxV, 0.75f);
}

TEST_F(FrameLoopTest, LeavesTheBaselineStateAndTheHostFramebufferBound) {
  SetHostFbo();
  // Runs once through the effect and once through the bypass copy, since both paths must leave the
  // same state.
  for (float mix : {1.0f, 0.0f}) {
    plugin->SetFloatParameter(kMix, mix);
    ASSERT_EQ(Frame(100.0), FF_SUCCESS);
    GLint value = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), fbo);
  }
}

TEST_F(FrameLoopTest, FailedEffectSetUpFailsInitGLWithOneLine) {
  // SetUp has already initialised the plugin, so it is taken down first. The log capture starts
  // after that and holds only what the failing InitGL writes.
  plugin->DeInitGL();
  fxtest::LogCapture log;
  probe().initResult = false;
  FFGLViewportStructTag viewport = {0, 0, kSize, kSize};
  EXPECT_EQ(plugin->InitGL(&viewport), FF_FAIL);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Probe: GL init failed"});
  SetHostFbo();
  EXPECT_EQ(Frame(100.0), FF_FAIL);
}

// A host that calls without its context current gets a refusal that says so (the GL functions were loaded before).
TEST_F(FrameLoopTest, InitGLWithNoContextCurrentFailsWithOneLine) {
  plugin->DeInitGL();
  fxtest::LogCapture log;
  fxtest::Context().ReleaseCurrent();
  FFGLViewportStructTag viewport = {0, 0, kSize, kSize};
  const ffgl::FFResult result = plugin->InitGL(&viewport);
  // The context has to be back before anything else, because glGetError below and TearDown both
  // need one. The result is therefore kept and checked afterwards.
  ASSERT_TRUE(fxtest::Context().MakeCurrent());
  EXPECT_EQ(result, FF_FAIL);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Probe: GL init failed: no GL context is current"});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameLoopTest, WithoutAnEffectObjectInitSucceedsButFramesAreRefused) {
  // A second plugin beside the fixture's own. A missing effect is not an error at InitGL; it shows
  // only when a frame is asked for.
  FxPlugin empty(kNoEffect);
  FFGLViewportStructTag viewport = {0, 0, kSize, kSize};
  ASSERT_EQ(empty.InitGL(&viewport), FF_SUCCESS);
  SetHostFbo();
  EXPECT_EQ(empty.ProcessOpenGL(&record), FF_FAIL);
  EXPECT_EQ(empty.DeInitGL(), FF_SUCCESS);
}

}  // namespace
