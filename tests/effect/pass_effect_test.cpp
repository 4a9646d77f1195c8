// fx::PassEffect and fx::BindCommon on a real GL context: the mix wrapper, every common uniform, the hooks and
// the failure of a broken body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/effect_harness.h"
#include "tests/support/gl_spy.h"
#include "tests/support/gl_test.h"
#include "tests/support/glsl_reference.h"
#include "tests/support/log_capture.h"

namespace {

using fxtest::Rgba;
namespace glsl = fxtest::glsl;

// An effect whose body is given, with every hook recording what it saw.
class TestPass : public fx::PassEffect {
 public:
  // The body must be in place before InitGL, which builds the program from it.
  explicit TestPass(const char* glsl) : fx::PassEffect(fx::kEffect) { body = glsl; }

  bool InitExtra() override {
    calls.push_back("InitExtra");
    programAtInitExtra = program.id;
    // The preset answer lets a test make InitGL fail at this point, after the program is built.
    return initExtraResult;
  }
  void DeInitExtra() override {
    calls.push_back("DeInitExtra");
    // A non-zero id here shows that the program still exists while the hook runs.
    programAtDeInitExtra = program.id;
  }
  void Prepare(const fx::Frame&) override {
    calls.push_back("Prepare");
    // Asks GL itself, so the test sees the state in which the hook was called.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fboAtPrepare);
    glGetIntegerv(GL_CURRENT_PROGRAM, &programAtPrepare);
  }
  void Bind(const fx::Frame&, fx::Program& p) override {
    calls.push_back("Bind");
    // Compares addresses, so a copy of the program would not pass.
    boundOwnProgram = &p == &program;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fboAtBind);
    glGetIntegerv(GL_CURRENT_PROGRAM, &programAtBind);
    glGetIntegerv(GL_VIEWPORT, viewportAtBind);
    blendAtBind = glIsEnabled(GL_BLEND);
    // Reads uMix back from the program, which shows whether the common uniforms were already set
    // when Bind was called.
    glGetUniformfv(p.id, p.Loc("uMix"), &mixAtBind);
  }

  const fx::Program& Prog() const { return program; }
  const fx::Quad& GetQuad() const { return quad; }

  std::vector<std::string> calls;
  bool initExtraResult = true;
  bool boundOwnProgram = false;
  GLuint programAtInitExtra = 0, programAtDeInitExtra = 0;
  // These start at values the tests do not expect (-1 where 0 is wanted, blending on where off is
  // wanted), so a hook that never runs cannot pass by accident.
  GLint fboAtPrepare = -1, programAtPrepare = -1, fboAtBind = -1, programAtBind = -1;
  GLint viewportAtBind[4] = {};
  GLboolean blendAtBind = GL_TRUE;
  float mixAtBind = -1;
};

// Returns values outside 0..1 in every channel for some inputs, so the wrapper's clamp shows.
const char* const kOutOfRangeBody = R"(
vec4 effect(vec2 uv) {
  vec4 s = srcPM(uv);
  return vec4(s.r * 4.0 - 1.0, -s.g, 0.5, 1.5 - 2.0 * s.a);
}
)";

constexpr int kW = 8, kH = 6;

// The input is premultiplied: the colours are scaled by alpha. Pixel (3,2) has a = (7 % 5) / 4 =
// 0.5, r = 3/7 and g = 2/5, which gives about (0.214, 0.2, 0.25, 0.5).
Rgba InputAt(int x, int y) {
  const float a = static_cast<float>((x + 2 * y) % 5) / 4.0f;  // 0, 0.25, ..., 1
  const float r = static_cast<float>(x) / (kW - 1), g = static_cast<float>(y) / (kH - 1), b = 0.5f;
  return {r * a, g * a, b * a, a};
}

// Each test starts with the input uploaded and the effect constructed but not initialised, so the
// test calls InitGL itself and can change the hooks' answers first.
class PassTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(harness.SetInput(kW, kH, fxtest::MakeRgba(kW, kH, InputAt)));
  }
  void TearDown() override {
    // Runs after every test, also one that has already called DeInitGL, so a second call in a row
    // has to be harmless.
    effect.DeInitGL();
    harness.Release();
  }
  fxtest::EffectHarness harness;
  TestPass effect{kOutOfRangeBody};
};

struct MixCase {
  const char* name;
  float mix;
};
// GoogleTest finds this by overload and prints the case's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class Wrapper : public PassTest, public ::testing::WithParamInterface<MixCase> {};

// Computes the wrapper's result again on the CPU for each pixel: the effect's output is clamped to
// 0..1 per channel, then mixed with the source by the clamped amount.
TEST_P(Wrapper, MixesTheClampedEffectWithTheSource) {
  const float mix = GetParam().mix;
  ASSERT_TRUE(effect.InitGL());
  fx::Frame frame = harness.MakeFrame(kW, kH);
  frame.mix = mix;
  fxtest::Pixels pixels = harness.Render(effect, frame);
  // An amount of -0.5 must act as 0 and 1.7 as 1.
  const float m = glsl::Clamp(mix, 0.0f, 1.0f);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgba s = InputAt(x, y);
      // The same arithmetic as kOutOfRangeBody, so the two must change together. At pixel (4,0)
      // the source has red 4/7 and alpha 1; the body gives red 1.286 and alpha -0.5, clamped to 1
      // and 0. With a mix of 0.25 the expected red is 0.679 and the alpha 0.75.
      const Rgba o = {s[0] * 4.0f - 1.0f, -s[1], 0.5f, 1.5f - 2.0f * s[3]};
      const Rgba got = pixels.At(x, y);
      for (int k = 0; k < 4; ++k) {
        const float want = glsl::Mix(s[k], glsl::Clamp(o[k], 0.0f, 1.0f), m);
        EXPECT_NEAR(got[k], want, 1e-6f) << "pixel " << x << "," << y << " channel " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Amounts, Wrapper,
                         ::testing::Values(MixCase{"Zero", 0.0f}, MixCase{"One", 1.0f}, MixCase{"Quarter", 0.25f},
                                           MixCase{"BelowZero", -0.5f}, MixCase{"AboveOne", 1.7f},
                                           MixCase{"Tiny", 0.002f}),
                         [](const ::testing::TestParamInfo<MixCase>& info) { return info.param.name; });

// Compares with no tolerance, unlike the test above: an effect mixed out entirely has to leave the
// picture's values bit for bit.
TEST_F(PassTest, MixZeroGivesTheInputExactly) {
  ASSERT_TRUE(effect.InitGL());
  fx::Frame frame = harness.MakeFrame(kW, kH);
  frame.mix = 0;
  fxtest::Pixels pixels = harness.Render(effect, frame);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) EXPECT_EQ(pixels.At(x, y), InputAt(x, y)) << x << "," << y;
  }
}

// Follows one effect through its life and checks, from what the hooks recorded, both their order
// and the GL state each of them finds.
TEST_F(PassTest, HooksRunInTheirPlaces) {
  ASSERT_TRUE(effect.InitGL());
  EXPECT_EQ(effect.calls, std::vector<std::string>{"InitExtra"});
  EXPECT_NE(effect.programAtInitExtra, 0u) << "InitExtra runs after the program is built";

  fx::Frame frame = harness.MakeFrame(kW, kH);
  // 0.625 is exact in binary, so the value read back in Bind can be compared for equality.
  frame.mix = 0.625f;
  // Blending on, an odd viewport, no program and framebuffer 0: Prepare must still find the last
  // two as they are here, while Bind must find all four replaced.
  glEnable(GL_BLEND);
  glViewport(1, 2, 3, 4);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Drops the InitExtra entry, so the list compared next holds only what the render called.
  effect.calls.clear();
  harness.Render(effect, frame);
  EXPECT_EQ(effect.calls, (std::vector<std::string>{"Prepare", "Bind"}));
  EXPECT_EQ(effect.fboAtPrepare, 0) << "Prepare runs before the output is bound";
  EXPECT_EQ(effect.programAtPrepare, 0) << "and before any uniform is set";
  EXPECT_TRUE(effect.boundOwnProgram);
  EXPECT_EQ(static_cast<GLuint>(effect.fboAtBind), harness.target.fbo);
  EXPECT_EQ(static_cast<GLuint>(effect.programAtBind), effect.Prog().id);
  EXPECT_EQ(effect.mixAtBind, 0.625f) << "common uniforms are set before Bind";
  EXPECT_EQ(effect.viewportAtBind[0], 0);
  EXPECT_EQ(effect.viewportAtBind[1], 0);
  EXPECT_EQ(effect.viewportAtBind[2], kW);
  EXPECT_EQ(effect.viewportAtBind[3], kH);
  EXPECT_FALSE(effect.blendAtBind);

  effect.calls.clear();
  // The hook saw a live program, yet the ids are 0 once DeInitGL has returned: the release comes
  // after the hook.
  effect.DeInitGL();
  EXPECT_EQ(effect.calls, std::vector<std::string>{"DeInitExtra"});
  EXPECT_NE(effect.programAtDeInitExtra, 0u) << "DeInitExtra runs first";
  EXPECT_EQ(effect.Prog().id, 0u);
  EXPECT_EQ(effect.GetQuad().vao, 0u);
}

// Covers two ways back to a working effect: InitGL again straight after a refusal, with no
// DeInitGL between, and InitGL after a DeInitGL.
TEST_F(PassTest, InitExtraDecidesInitGlAndTheEffectCanBeInitialisedAgain) {
  effect.initExtraResult = false;
  EXPECT_FALSE(effect.InitGL());
  effect.initExtraResult = true;
  EXPECT_TRUE(effect.InitGL());
  effect.DeInitGL();
  EXPECT_TRUE(effect.InitGL());
  fx::Frame frame = harness.MakeFrame(kW, kH);
  frame.mix = 0;
  // With mix 0 a correct pixel shows that the program and the quad work again after the second
  // start.
  EXPECT_EQ(harness.Render(effect, frame).At(3, 2), InputAt(3, 2));
}

// The body calls a function that is declared nowhere, so the fragment shader cannot compile and
// InitGL must return false with a single log line.
TEST_F(PassTest, ABrokenBodyFailsInitGlNamingTheEffectAndStage) {
  fxtest::LogCapture log;
  TestPass broken("vec4 effect(vec2 uv) { return undefinedColour(uv); }\n");
  EXPECT_FALSE(broken.InitGL());
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the text after
  // it comes from the GL driver and differs between systems.
  EXPECT_EQ(log.lines()[0].rfind(std::string("shader '") + fx::kEffect.name + "' (fs) failed: ", 0), 0u)
      << log.lines()[0];
  EXPECT_TRUE(broken.calls.empty()) << "InitExtra is not reached";
  // Comes after the check on `calls`, since the DeInitExtra hook writes to that list as well.
  broken.DeInitGL();
}

// ---- fx::BindCommon ----

// Uses every common uniform, so none is optimised away.
const char* const kAllUniforms = R"(
void main() {
  float s = uTime + uMix + uHasFace + uHasPerson + uPerson + uBeat + uFrame + uMax.x + uRes.y;
  for (int i = 0; i < 32; ++i) s += uP[i];
  s += dot(uBox + uFace, vec4(1.0)) + dot(uHead + uPLum + uFLum, vec3(1.0));
  fragColor = texture(uIn, vUV) + texture(uMask, vUV) + vec4(s);
}
)";

// Fills a frame and a subject record with known values; each test then builds a shader, calls
// BindCommon and reads the uniforms back from the program.
class BindCommonTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // 4 x 4 pixels of four channels make the 64 floats.
    ASSERT_TRUE(harness.SetInput(4, 4, std::vector<float>(64, 0.5f)));
    frame = harness.MakeFrame(640, 360);
    frame.time = 12.5;
    frame.mix = 0.375f;
    frame.barPhase = 0.625f;
    frame.bpm = 133;
    // Above 100000, so the wrap of the frame counter shows in uFrame.
    frame.frame = 123456;
    // The opposite of info.hasPerson below, so uPerson and uHasPerson cannot be mistaken for each
    // other.
    frame.person = false;
    frame.maxU = 0.625f;
    frame.maxV = 0.75f;
    // The tests rely on the frame referring to this record: values written here, after MakeFrame,
    // still have to reach BindCommon.
    fx::SubjectInfo& info = harness.info;
    info.hasPerson = true;
    info.hasFace = true;
    const float box[] = {0.1f, 0.2f, 0.3f, 0.4f}, face[] = {0.45f, 0.55f, 0.65f, 0.75f};
    const float head[] = {0.5f, 0.6f, 0.07f}, personLum[] = {0.2f, 0.3f, 0.8f}, frameLum[] = {0.05f, 0.4f, 0.95f};
    std::copy(box, box + 4, info.box);
    std::copy(face, face + 4, info.face);
    std::copy(head, head + 3, info.head);
    std::copy(personLum, personLum + 3, info.personLum);
    std::copy(frameLum, frameLum + 3, info.frameLum);
    for (int i = 0; i < 32; ++i) harness.params[i] = 0.01f * static_cast<float>(i + 1);
  }
  void TearDown() override { harness.Release(); }

  std::vector<float> Uniform(const char* name, int n) {
    // GL writes nothing for a location it does not know, so a missing uniform shows up as -99
    // rather than as a plausible 0.
    std::vector<float> v(n, -99.0f);
    glGetUniformfv(harness.program.id, glGetUniformLocation(harness.program.id, name), v.data());
    return v;
  }
  std::vector<float> Params() {
    std::vector<float> v;
    // glGetUniformfv returns one array element for each location, so every element is looked up by
    // its own name.
    for (int i = 0; i < 32; ++i) v.push_back(Uniform(("uP[" + std::to_string(i) + "]").c_str(), 1)[0]);
    return v;
  }

  fxtest::EffectHarness harness;
  fx::Frame frame{};
};

TEST_F(BindCommonTest, SetsEveryCommonUniform) {
  ASSERT_TRUE(harness.BuildSnippet(kAllUniforms));
  fx::BindCommon(harness.program, frame, 8);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The active unit has to be read before the glActiveTexture calls below change it.
  GLint current = 0, active = 0, unit0 = 0, unit1 = 0, in = -1, mask = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(static_cast<GLuint>(current), harness.program.id);
  EXPECT_EQ(active, GL_TEXTURE1) << "unit 1 stays active";
  // The binding query answers for the active unit only, so each unit is selected before it is
  // asked.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
  EXPECT_EQ(static_cast<GLuint>(unit0), harness.input.id);
  EXPECT_EQ(static_cast<GLuint>(unit1), harness.mask.id);
  glGetUniformiv(harness.program.id, harness.program.Loc("uIn"), &in);
  glGetUniformiv(harness.program.id, harness.program.Loc("uMask"), &mask);
  EXPECT_EQ(in, 0);
  // A sampler starts at unit 0 when the program is linked, so the 1 proves that uMask was set.
  EXPECT_EQ(mask, 1);

  using V = std::vector<float>;
  EXPECT_EQ(Uniform("uMax", 2), (V{0.625f, 0.75f}));
  EXPECT_EQ(Uniform("uRes", 2), (V{640.0f, 360.0f}));
  EXPECT_EQ(Uniform("uTime", 1), V{12.5f});
  EXPECT_EQ(Uniform("uMix", 1), V{0.375f});
  EXPECT_EQ(Uniform("uBox", 4), (V{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(Uniform("uHead", 3), (V{0.5f, 0.6f, 0.07f}));
  EXPECT_EQ(Uniform("uFace", 4), (V{0.45f, 0.55f, 0.65f, 0.75f}));
  EXPECT_EQ(Uniform("uHasFace", 1), V{1.0f});
  EXPECT_EQ(Uniform("uHasPerson", 1), V{1.0f});
  EXPECT_EQ(Uniform("uPerson", 1), V{0.0f});
  EXPECT_EQ(Uniform("uBeat", 1), V{0.625f}) << "the bar phase, not the tempo";
  // 123456 modulo 100000.
  EXPECT_EQ(Uniform("uFrame", 1), V{23456.0f});
  EXPECT_EQ(Uniform("uPLum", 3), (V{0.2f, 0.3f, 0.8f}));
  EXPECT_EQ(Uniform("uFLum", 3), (V{0.05f, 0.4f, 0.95f}));

  // The flags follow the record the other way round too.
  harness.info.hasFace = false;
  harness.info.hasPerson = false;
  frame.person = true;
  // Binds the same program again, so the ones left by the first call must be overwritten with
  // zeros, not just skipped.
  fx::BindCommon(harness.program, frame, 8);
  EXPECT_EQ(Uniform("uHasFace", 1), V{0.0f});
  EXPECT_EQ(Uniform("uHasPerson", 1), V{0.0f});
  EXPECT_EQ(Uniform("uPerson", 1), V{1.0f});
}

struct CountCase {
  const char* name;
  int count;
  int held;  // values the plugin holds
  int sent;  // values expected in uP, the rest 0
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ParamCount : public BindCommonTest, public ::testing::WithParamInterface<CountCase> {};

// Separates the count passed to BindCommon from the number of values held. For EightOfEleven,
// uP[0] to uP[7] are 0.5 to 7.5 and the other 24 elements are 0, although the plugin holds 11
// values.
TEST_P(ParamCount, FillsUpTo32AndZeroesTheRest) {
  const CountCase& c = GetParam();
  harness.params.resize(c.held);
  // Every value ends in .5, so none can be taken for a zeroed element or for the stale 7.
  for (int i = 0; i < c.held; ++i) harness.params[i] = 0.5f + static_cast<float>(i);
  // The resize may have moved the values, so the frame's pointer is taken again.
  frame.params = harness.params.data();
  ASSERT_TRUE(harness.BuildSnippet(kAllUniforms));
  // Leftovers of an earlier frame must not survive a frame with fewer values.
  std::vector<float> stale(32, 7.0f);
  // glUniform1fv writes to the program in use, so this one has to be current first.
  glUseProgram(harness.program.id);
  glUniform1fv(glGetUniformLocation(harness.program.id, "uP"), 32, stale.data());
  fx::BindCommon(harness.program, frame, c.count);
  std::vector<float> want(32, 0.0f);
  for (int i = 0; i < c.sent; ++i) want[i] = 0.5f + static_cast<float>(i);
  EXPECT_EQ(Params(), want);
}

// Forty checks the cap at the size of the shader's array; a negative count has to behave like zero
// and clear all 32 elements.
INSTANTIATE_TEST_SUITE_P(Counts, ParamCount,
                         ::testing::Values(CountCase{"EightOfEleven", 8, 11, 8},
                                           CountCase{"FortyCappedAt32", 40, 40, 32}, CountCase{"Exactly32", 32, 32, 32},
                                           CountCase{"Zero", 0, 11, 0}, CountCase{"Negative", -3, 11, 0}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST_F(BindCommonTest, ArrayReportedOnlyAsPlainNameStillReceivesTheValues) {
  ASSERT_TRUE(harness.BuildSnippet(kAllUniforms));
  {
    // The spy's scope ends before Params runs, because Params looks up uP[0] by that very name.
    fxtest::UniformLocationSpy spy("uP[0]");
    fx::BindCommon(harness.program, frame, 3);
  }
  std::vector<float> want(32, 0.0f);
  // Only the first three of the 32 values held are sent: 0.01, 0.02 and 0.03.
  for (int i = 0; i < 3; ++i) want[i] = 0.01f * static_cast<float>(i + 1);
  EXPECT_EQ(Params(), want);
}

struct FrameCase {
  const char* name;
  int64_t frame;
  float uFrame;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameCounter : public BindCommonTest, public ::testing::WithParamInterface<FrameCase> {};

// A float holds every whole number only up to 2^24, so the counter must be wrapped as an integer
// before the conversion: 1234567890123 becomes 90123, which is exact.
TEST_P(FrameCounter, WrapsEvery100000Frames) {
  ASSERT_TRUE(harness.BuildSnippet(kAllUniforms));
  frame.frame = GetParam().frame;
  fx::BindCommon(harness.program, frame, 8);
  EXPECT_EQ(Uniform("uFrame", 1)[0], GetParam().uFrame);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameCounter,
                         ::testing::Values(FrameCase{"First", 0, 0.0f}, FrameCase{"LastBeforeWrap", 99999, 99999.0f},
                                           FrameCase{"Wrap", 100000, 0.0f}, FrameCase{"AfterWrap", 100001, 1.0f},
                                           FrameCase{"Huge", 1234567890123, 90123.0f}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// A program that declares none of the common names must pass through BindCommon without a GL error
// and still draw, even with a count above 32.
TEST_F(BindCommonTest, AShaderWithoutCommonUniformsStillRenders) {
  fx::Program bare;
  fx::Quad quad;
  ASSERT_TRUE(quad.Init());
  ASSERT_TRUE(bare.Build(
      fx::kFullscreenVS,
      fx::Glsl("out vec4 fragColor;\nvoid main() { fragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n").c_str(), "bare"));
  fx::Target target;
  // A float target stores 0.25, 0.5 and 0.75 exactly, so the pixels can be compared for equality.
  ASSERT_TRUE(fx::CreateTarget(target, {.width = 4, .height = 3, .format = GL_RGBA32F}));
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, 4, 3);
  fx::BindCommon(bare, frame, 40);
  quad.Draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  fxtest::Pixels pixels = fxtest::ReadPixels(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels.At(x, y), (Rgba{0.25f, 0.5f, 0.75f, 1.0f}));
  }
  // GL answers -1 for a name the program does not use and silently ignores values sent to that
  // location.
  for (const fx::Program::U& entry : bare.cache) EXPECT_EQ(entry.loc, -1) << entry.name;
  fx::ResetState();
  // Unbinds the target before it is destroyed.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  fx::DestroyTarget(target);
  bare.Release();
  quad.Release();
}

}  // namespace

namespace {

// The parameter constants a pass effect's shader reads: each name to one identifier, each option element to its
// value, in table order.
TEST(ParamConstants, NameEveryParameterAndOptionElement) {
  // Names with a leading digit, a hyphen, doubled spaces and spaces at the ends, to exercise the
  // conversion to identifiers.
  static constexpr fx::ParamDef kTable[] = {
      {"Body Heat", fx::kStandardParam, 0.9f, nullptr, nullptr, nullptr},
      {"Heat Map", fx::kOptionParam, 0.0f, nullptr, "Dark = Hot|People = Hot", nullptr},
      {" 3D  depth-of field ", fx::kStandardParam, 0.0f, nullptr, nullptr, nullptr},
      {"Mode", fx::kOptionParam, 0.0f, nullptr, "A", nullptr},
  };
  // Checked at compile time: the whole name has to match, so Heat does not find Heat Map.
  static_assert(fx::ParamIndex(kTable, "Heat Map") == 1 && fx::ParamIndex(kTable, "Heat") == -1);
  const fx::EffectDef def = {"TEST", "Test", "test", "", 0, kTable, 4, nullptr};
  // Letters become capitals, each run of other characters one underscore, and the ends are
  // trimmed: " 3D  depth-of field " gives 3D_DEPTH_OF_FIELD, which the P_ in front makes a valid
  // identifier despite its digit. An option element takes its parameter's name as prefix and its
  // place in the list, counted from 0, as value.
  EXPECT_EQ(fx::ParamConstantsGlsl(def),
            "const int P_BODY_HEAT = 0;\n"
            "const int P_HEAT_MAP = 1;\n"
            "const int HEAT_MAP_DARK_HOT = 0;\n"
            "const int HEAT_MAP_PEOPLE_HOT = 1;\n"
            "const int P_3D_DEPTH_OF_FIELD = 2;\n"
            "const int P_MODE = 3;\n"
            "const int MODE_A = 0;\n");
}

}  // namespace
