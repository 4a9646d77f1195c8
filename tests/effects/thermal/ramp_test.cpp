// The thermal palettes (`ramp` of the shader body) on a real GL context: against the CPU formula over the whole
// range, and at the published stops.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "effects/thermal/thermal_glsl.h"
#include "tests/effects/thermal/thermal_reference.h"
#include "tests/support/effect_harness.h"
#include "tests/support/gl_test.h"

namespace {

namespace glsl = fxtest::glsl;

// Draws the shader's `ramp` and compares the pixels read back with expected colours. SetUp builds
// one program that serves both tests and picks its mode by pixel row: rows from 1 up sweep t with
// one palette per row, while row 0 takes t and k from uP. The sweep test compares rows 1 to 8 with
// the CPU `Ramp`; the stop cases fill `harness.params` and draw a single pixel, which lands in row
// 0.
class RampTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(harness.BuildSnippet(std::string(fx::kThermalGLSL) + R"(
void main() {
  ivec2 pc = ivec2(gl_FragCoord.xy);
  // Row 0 of a 1-pixel-high draw takes t and k from uP; the grid rows sweep t for palette k = row - 1.
  float t = pc.y == 0 ? uP[0] : float(pc.x) / 63.0 * 1.4 - 0.2;
  int k = pc.y == 0 ? int(uP[1]) : pc.y - 1;
  fragColor = vec4(ramp(t, k), 0.0);
}
)"));
  }
  void TearDown() override { harness.Release(); }
  fxtest::EffectHarness harness;
};

// t from -0.2 to 1.2 for palettes 0 to 7 (6 and 7 are not palettes: Iron).
TEST_F(RampTest, EveryPaletteMatchesTheFormula) {
  // Nine rows are the uP row plus eight palettes. Row 0 is drawn too but not compared, hence the k
  // + 1 when reading.
  fxtest::Pixels pixels = harness.Draw(harness.MakeFrame(64, 9), 0, 64, 9);
  for (int k = 0; k < 8; ++k) {
    for (int x = 0; x < 64; ++x) {
      // Must stay the same expression as in the shader. Column 9 gives t = 0 and column 54 gives t
      // = 1, up to rounding, so about nine columns at each end exercise the clamp.
      const float t = static_cast<float>(x) / 63.0f * 1.4f - 0.2f;
      const glsl::V3 want = fxtest::thermal::Ramp(t, k);
      const fxtest::Rgba got = pixels.At(x, k + 1);
      EXPECT_NEAR(got[0], want.x, 1e-5f) << "palette " << k << " t " << t;
      EXPECT_NEAR(got[1], want.y, 1e-5f) << "palette " << k << " t " << t;
      EXPECT_NEAR(got[2], want.z, 1e-5f) << "palette " << k << " t " << t;
    }
  }
}

struct StopCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* name;
  float t;
  int k;
  glsl::V3 rgb;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class RampStop : public RampTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RampStop, GivesThePublishedColour) {
  const StopCase& c = GetParam();
  harness.params[0] = c.t;
  // The shader reads k back with int(), which is exact for small whole numbers.
  harness.params[1] = static_cast<float>(c.k);
  fxtest::Pixels pixels = harness.Draw(harness.MakeFrame(1, 1), 2, 1, 1);
  EXPECT_NEAR(pixels.At(0, 0)[0], c.rgb.x, 1e-6f);
  EXPECT_NEAR(pixels.At(0, 0)[1], c.rgb.y, 1e-6f);
  EXPECT_NEAR(pixels.At(0, 0)[2], c.rgb.z, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Stops, RampStop,
                         ::testing::Values(StopCase{"IronQuarterIsHalfwayC1C2", 0.25f, 0, {0.40f, 0.095f, 0.165f}},
                                           StopCase{"IronHalfIsC3", 0.5f, 0, {0.73f, 0.16f, 0.05f}},
                                           StopCase{"RainbowHalfIsC3", 0.5f, 1, {0.05f, 0.80f, 0.15f}},
                                           StopCase{"LavaHalfIsC3", 0.5f, 4, {0.88f, 0.22f, 0.0f}},
                                           StopCase{"ArcticHalfIsC3", 0.5f, 5, {0.20f, 0.70f, 0.88f}},
                                           StopCase{"RainbowSixthIsC1", 1.0f / 6.0f, 1, {0.05f, 0.05f, 0.75f}},
                                           StopCase{"IronAboveOneIsC6", 1.2f, 0, {0.94f, 0.80f, 0.50f}},
                                           StopCase{"ArcticOneIsC6", 1.0f, 5, {1.0f, 0.98f, 0.92f}},
                                           StopCase{"LavaBelowZeroIsC0", -0.3f, 4, {0.0f, 0.0f, 0.0f}},
                                           StopCase{"WhiteHotIsGrey", 0.3f, 2, {0.3f, 0.3f, 0.3f}},
                                           StopCase{"BlackHotIsInvertedGrey", 0.3f, 3, {0.7f, 0.7f, 0.7f}},
                                           StopCase{"BlackHotClamps", 1.5f, 3, {0.0f, 0.0f, 0.0f}},
                                           StopCase{"UnknownPaletteIsIron", 0.5f, 9, {0.73f, 0.16f, 0.05f}}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
