// The thermal look rendered through its descriptor, as the plugin does (create, InitGL, Render), into a float
// target and compared pixel by pixel with the CPU computation of its formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "tests/effects/thermal/thermal_reference.h"
#include "tests/support/effect_harness.h"
#include "tests/support/gl_test.h"

namespace {

namespace glsl = fxtest::glsl;
namespace thermal = fxtest::thermal;
using fxtest::Rgba;

// Channels may differ by float round-off amplified through the hashes of the noise and the slope of the palette;
// a wrong formula moves them by far more.
constexpr float kTolerance = 2e-3f;

// Parameter values in table order: Palette, Level, Span, Body Heat, Soft, Noise, Scanlines, Heat Map.
struct Params {
  float palette = 0, level = 0.5f, span = 0.5f, bodyHeat = 0.9f, soft = 0.4f, noise = 0.25f, scan = 0.55f, map = 0;
};

enum class Mask { kBlob, kNone, kFull };

struct LookCase {
  const char* name;
  Params params;
  int width = 96, height = 72;
  Mask mask = Mask::kBlob;
  int64_t frame = 7;
  glsl::V3 personLum = {0.1f, 0.45f, 0.9f};
  float mix = 1;
};
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

float Hash(int x, int y, int salt) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(salt) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777216.0f;
}

// Straight colours of every brightness (pure black and white among them, for the dark and lamp ends of the room
// curve), premultiplied by an alpha that is mostly 1, sometimes 0, 0.5 or below the 0.0001 threshold.
Rgba InputPixel(int x, int y) {
  const float pick = Hash(x, y, 1);
  glsl::V3 c = {Hash(x, y, 2), Hash(x, y, 3), Hash(x, y, 4)};
  if (pick < 0.08f)
    c = {1, 1, 1};
  else if (pick < 0.14f)
    c = {0, 0, 0};
  const int a_kind = (x * 7 + y * 13) % 23;
  const float a = a_kind == 0 ? 0.0f : a_kind == 1 ? 0.5f : a_kind == 2 ? 0.00005f : 1.0f;
  return {c.x * a, c.y * a, c.z * a, a};
}

std::vector<uint8_t> MakeMask(Mask kind, int w, int h) {
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, kind == Mask::kFull ? 255 : 0);
  if (kind != Mask::kBlob) return mask;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float dx = (x - 0.5f * w) / (0.3f * w), dy = (y - 0.45f * h) / (0.4f * h);
      const float d = std::sqrt(dx * dx + dy * dy);
      const float m = d < 0.6f ? 1.0f : d < 1.0f ? (1.0f - d) / 0.4f : 0.0f;
      mask[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(m * 255.0f));
    }
  }
  return mask;
}

class LookTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    effect.reset(fx::kEffect.create());
    ASSERT_TRUE(effect->InitGL());
  }
  void TearDown() override {
    if (effect) effect->DeInitGL();
    harness.Release();
  }

  // Renders the case on the GPU and fills `scene` for the CPU computation.
  fxtest::Pixels Render(const LookCase& c) {
    scene.width = c.width;
    scene.height = c.height;
    scene.input = fxtest::MakeRgba(c.width, c.height, InputPixel);
    scene.mask = MakeMask(c.mask, c.width, c.height);
    const Params& p = c.params;
    values = {
        p.palette, p.level, p.span, p.bodyHeat, p.soft, p.noise,
        p.scan,    p.map,   c.mix,  0.0f,       0.5f};  // then Mix, Person, Edge Soft: these never reach the shader
    scene.params = values.data();
    scene.personLum = c.personLum;
    scene.frame = static_cast<float>(c.frame % 100000);
    scene.mix = c.mix;

    EXPECT_TRUE(harness.SetInput(c.width, c.height, scene.input));
    EXPECT_TRUE(harness.SetMask(c.width, c.height, scene.mask));
    harness.info.personLum[0] = c.personLum.x;
    harness.info.personLum[1] = c.personLum.y;
    harness.info.personLum[2] = c.personLum.z;
    fx::Frame frame = harness.MakeFrame(c.width, c.height);
    frame.params = values.data();
    frame.frame = c.frame;
    frame.mix = c.mix;
    frame.time = 3.25;
    return harness.Render(*effect, frame);
  }

  std::unique_ptr<fx::Effect> effect;
  fxtest::EffectHarness harness;
  thermal::Scene scene;
  std::vector<float> values;
};

class Look : public LookTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(Look, MatchesTheFormulasPixelByPixel) {
  const LookCase& c = GetParam();
  const fxtest::Pixels pixels = Render(c);
  int bad = 0, wrapped = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const Rgba got = pixels.At(x, y);
      const std::vector<Rgba> wants = thermal::Pixel(scene, x, y);
      bool match = false;
      wrapped += wants.size() > 1;
      for (const Rgba& want : wants) {
        bool all = true;
        for (int k = 0; k < 4; ++k) all = all && std::fabs(got[k] - want[k]) <= kTolerance;
        match = match || all;
      }
      if (!match && bad++ < 6) {
        const Rgba& want = wants[0];
        ADD_FAILURE() << "pixel " << x << "," << y << ": (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
                      << got[3] << ") want (" << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3]
                      << ")";
      }
      const Rgba src = scene.Texel(x, y);
      // Transparent in, transparent out; the colour stays premultiplied.
      if (src[3] == 0.0f) {
        EXPECT_EQ(got, (Rgba{0, 0, 0, 0})) << "pixel " << x << "," << y;
      }
      for (int k = 0; k < 3; ++k) EXPECT_LE(got[k], got[3] + 1e-6f) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(bad, 0) << "pixels off by more than " << kTolerance;
  // About 4 corners x 2 x kHashWrap of the pixels have a choice; many more would make the comparison toothless.
  EXPECT_LT(wrapped, c.width * c.height / 10);
}

Params With(float Params::*field, float value, Params p = {}) {
  p.*field = value;
  return p;
}

// Noise and scanlines off, body heat 0: only the room curve, level, span and palette remain.
Params Plain(float palette) {
  Params p;
  p.palette = palette;
  p.noise = 0;
  p.scan = 0;
  p.bodyHeat = 0;
  return p;
}

const LookCase kLooks[] = {
    {"Defaults", Params{}},
    {"Rainbow", With(&Params::palette, 1)},
    {"WhiteHot", With(&Params::palette, 2)},
    {"BlackHot", With(&Params::palette, 3)},
    {"Lava", With(&Params::palette, 4)},
    {"Arctic", With(&Params::palette, 5)},
    {"Palette2point4IsWhiteHot", With(&Params::palette, 2.4f)},
    {"Palette2point5IsBlackHot", With(&Params::palette, 2.5f)},
    {"PaletteBelowHalfIsIron", With(&Params::palette, 0.49f)},
    {"PlainWhiteHot", Plain(2)},
    {"LevelLow", With(&Params::level, 0, Plain(2))},
    {"LevelHigh", With(&Params::level, 1, Plain(2))},
    {"SpanNarrow", With(&Params::span, 0, Plain(2))},
    {"SpanWide", With(&Params::span, 1, Plain(0))},
    {"BodyHeatOff", With(&Params::bodyHeat, 0)},
    {"BodyHeatFullDarkIsHot", With(&Params::bodyHeat, 1)},
    {"PeopleAreHot", With(&Params::map, 1, With(&Params::bodyHeat, 1))},
    {"HeatMapHalfIsDarkHot", With(&Params::map, 0.5f, With(&Params::bodyHeat, 1))},
    {"PersonRangeNarrow", With(&Params::bodyHeat, 1), 96, 72, Mask::kBlob, 7, {0.4f, 0.5f, 0.42f}},
    {"PersonRangeWide",
     With(&Params::map, 1, With(&Params::bodyHeat, 0.6f)),
     96,
     72,
     Mask::kBlob,
     7,
     {0.05f, 0.3f, 0.95f}},
    {"WholeFrameMask", With(&Params::bodyHeat, 0.7f), 96, 72, Mask::kFull},
    {"EmptyMask", With(&Params::bodyHeat, 1), 96, 72, Mask::kNone},
    {"NoiseOff", With(&Params::noise, 0)},
    {"NoiseFull", With(&Params::noise, 1)},
    {"NoiseFullAtFrame99999", With(&Params::noise, 1), 96, 72, Mask::kBlob, 99999},
    {"NoiseFullAtFrame100000", With(&Params::noise, 1), 96, 72, Mask::kBlob, 100000},
    {"ScanlinesOff", With(&Params::scan, 0)},
    {"ScanlinesFull", With(&Params::scan, 1, Plain(2))},
    // Softness radius mix(0.5, 6, Soft) * lines / 1080 pixels: below half a pixel the taps stay on the centre
    // texel; 180 lines with Soft 1 reach the neighbours, 360 lines the texels two away.
    {"SoftZero", With(&Params::soft, 0, Plain(0)), 240, 180},
    {"SoftFullOnePixel", With(&Params::soft, 1, Plain(0)), 240, 180},
    {"SoftFullTwoPixels", With(&Params::soft, 1), 400, 360},
    {"HalfMix", Params{}, 96, 72, Mask::kBlob, 7, {0.1f, 0.45f, 0.9f}, 0.5f},
    {"MixAboveOne", Params{}, 96, 72, Mask::kBlob, 7, {0.1f, 0.45f, 0.9f}, 1.5f},
};

INSTANTIATE_TEST_SUITE_P(Cases, Look, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<LookCase>& info) { return info.param.name; });

TEST_F(LookTest, WithoutBodyHeatTheMaskDoesNotMatter) {
  LookCase c{"", With(&Params::bodyHeat, 0)};
  const fxtest::Pixels blob = Render(c);
  c.mask = Mask::kFull;
  EXPECT_EQ(Render(c).rgba, blob.rgba);
  c.mask = Mask::kNone;
  EXPECT_EQ(Render(c).rgba, blob.rgba);
}

TEST_F(LookTest, NoiseOffIsStillAndNoiseOnMoves) {
  LookCase c{"", With(&Params::noise, 0)};
  const fxtest::Pixels first = Render(c);
  c.frame += 1;
  EXPECT_EQ(Render(c).rgba, first.rgba);
  c.params.noise = 0.8f;
  const fxtest::Pixels noisy = Render(c);
  c.frame += 1;
  EXPECT_NE(Render(c).rgba, noisy.rgba);
}

// Room pixels (no body heat) at White Hot, level and span neutral, no noise or stripes: the grey is the room
// temperature itself.
struct RoomCase {
  const char* name;
  float grey;  // uniform input brightness
  float temperature;
  float tolerance;
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class RoomCurve : public LookTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(RoomCurve, FollowsBrightness) {
  const RoomCase& c = GetParam();
  const float g = c.grey;
  ASSERT_TRUE(harness.SetInput(8, 8, fxtest::MakeRgba(8, 8, [g](int, int) { return Rgba{g, g, g, 1}; })));
  ASSERT_TRUE(harness.SetMask(1, 1, {255}));
  values = {2, 0.5f, 0.5f, 0, 0.4f, 0, 0, 0};
  fx::Frame frame = harness.MakeFrame(8, 8);
  frame.params = values.data();
  const fxtest::Pixels pixels = harness.Render(*effect, frame);
  for (float v : {pixels.At(0, 0)[0], pixels.At(7, 7)[1], pixels.At(3, 4)[2]}) {
    EXPECT_NEAR(v, c.temperature, c.tolerance);
  }
  EXPECT_NEAR(pixels.At(2, 5)[0], thermal::Room(glsl::Luma({g, g, g})), 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Brightness, RoomCurve,
                         ::testing::Values(RoomCase{"Black", 0.0f, 0.40f, 1e-5f},
                                           RoomCase{"DarkEnd", 0.04f, 0.40f, 1e-5f},
                                           RoomCase{"Half", 0.5f, 0.636f, 5e-4f}, RoomCase{"Peak", 0.66f, 0.73f, 5e-3f},
                                           RoomCase{"Bright", 0.8f, 0.219f, 5e-4f},
                                           RoomCase{"Lamp", 0.9f, 0.07f, 1e-5f}, RoomCase{"White", 1.0f, 0.07f, 1e-5f}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

}  // namespace
