// The shader prelude rendered on a real GL context and compared, pixel by pixel, with its CPU mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "tests/support/effect_harness.h"
#include "tests/support/gl_test.h"
#include "tests/support/glsl_reference.h"

namespace {

namespace glsl = fxtest::glsl;
using fxtest::Rgba;

constexpr int kGrid = 16;

// Pixel (x, y) of the grid becomes the argument P = (x * 1.37 - 9.5, y * -2.11 + 3.25): negative and positive
// values, integers and fractions.
const char* const kHead = R"(
void main() {
  ivec2 pc = ivec2(gl_FragCoord.xy);
  vec2 P = vec2(pc) * vec2(1.37, -2.11) + vec2(-9.5, 3.25);
)";

glsl::V2 P(int x, int y) { return {static_cast<float>(x) * 1.37f + -9.5f, static_cast<float>(y) * -2.11f + 3.25f}; }

struct PreludeCase {
  const char* name;
  const char* glsl;  // the rest of main: writes fragColor
  Rgba (*expect)(int x, int y, float resY);
  // The hashes amplify rounding (products near 10^4 before fract): 1e-2 still rejects any other formula, whose
  // values are unrelated. Everything else is held to float round-off.
  Rgba tolerance;
  float resY = 1080;      // output height seen by the shader (uRes.y)
  bool circular = false;  // hash values: compared on the circle (see glsl::kHashWrap)
};
void PrintTo(const PreludeCase& c, std::ostream* os) { *os << c.name; }

const Rgba kHashTol = {1e-2f, 1e-2f, 1e-2f, 1e-2f};
const Rgba kTight = {2e-6f, 2e-6f, 2e-6f, 2e-6f};

const PreludeCase kCases[] = {
    {"Hash12", "fragColor = vec4(fxHash12(P), fxHash12(P.yx), 0.0, 0.0); }",
     [](int x, int y, float) -> Rgba {
       glsl::V2 p = P(x, y);
       return {glsl::Hash12(p), glsl::Hash12({p.y, p.x}), 0, 0};
     },
     kHashTol, 1080, true},
    {"Hash22", "fragColor = vec4(fxHash22(P), fxHash22(-P)); }",
     [](int x, int y, float) -> Rgba {
       glsl::V2 p = P(x, y);
       glsl::V2 a = glsl::Hash22(p), b = glsl::Hash22({-p.x, -p.y});
       return {a.x, a.y, b.x, b.y};
     },
     kHashTol, 1080, true},
    {"Hash11", "fragColor = vec4(fxHash11(P.x), fxHash11(P.y), fxHash11(P.x * P.y), 0.0); }",
     [](int x, int y, float) -> Rgba {
       glsl::V2 p = P(x, y);
       return {glsl::Hash11(p.x), glsl::Hash11(p.y), glsl::Hash11(p.x * p.y), 0};
     },
     kHashTol, 1080, true},
    // At a lattice point the fade weights are 0: the noise is exactly the corner's hash.
    {"NoiseAtLatticePoints",
     "vec2 I = floor(P); fragColor = vec4(fxNoise(I) - fxHash12(I), fxNoise(I), 0.0, 0.0); }",
     [](int x, int y, float) -> Rgba {
       glsl::V2 p = P(x, y);
       return {0, glsl::Hash12({std::floor(p.x), std::floor(p.y)}), 0, 0};
     },
     {0.0f, 1e-2f, 0.0f, 0.0f},
     1080,
     true},

    {"Luma", "fragColor = vec4(fxLuma(vec3(vec2(pc) / 15.0, 0.3)), fxLuma(vec3(0.0, 0.0, 1.0)), 0.0, 0.0); }",
     [](int x, int y, float) -> Rgba {
       return {glsl::Luma({static_cast<float>(x) / 15.0f, static_cast<float>(y) / 15.0f, 0.3f}), 0.0722f, 0, 0};
     },
     kTight},
    // Alpha per column around the 0.0001 threshold; at or below it the colour is black.
    {"Unpremul",
     "float a = pc.x == 0 ? 0.0 : pc.x == 1 ? 0.00005 : pc.x == 2 ? 0.0001 : pc.x == 3 ? 0.00011 : float(pc.x) / 15.0;"
     "fragColor = vec4(fxUnpremul(vec4(vec3(0.2, 0.5, 0.9) * a, a)), a); }",
     [](int x, int, float) -> Rgba {
       const float a = x == 0 ? 0.0f : x == 1 ? 0.00005f : x == 2 ? 0.0001f : x == 3 ? 0.00011f : x / 15.0f;
       glsl::V3 c = glsl::Unpremul({0.2f * a, 0.5f * a, 0.9f * a, a});
       return {c.x, c.y, c.z, a};
     },
     {2e-6f, 2e-6f, 2e-6f, 0.0f}},
    // Phase x / 4 against duty y / 8: 1 where the phase is at most the duty (equal included).
    {"Stripe",
     "fragColor = vec4(fxStripe(float(pc.x), 4.0, float(pc.y) / 8.0), fxStripe(float(pc.x) + 0.5, 2.5, 0.3), 0.0, "
     "0.0); }",
     [](int x, int y, float) -> Rgba {
       return {glsl::Stripe(static_cast<float>(x), 4.0f, static_cast<float>(y) / 8.0f),
               glsl::Stripe(static_cast<float>(x) + 0.5f, 2.5f, 0.3f), 0, 0};
     },
     {0, 0, 0, 0}},
    // Ranges narrower than 0.08 (also inverted ones) divide by 0.08.
    {"AutoLevel",
     "float l = float(pc.x) / 15.0 + float(pc.y) * 0.001;"
     "fragColor = vec4(autoLevel(l, vec3(0.4, 0.5, 0.42)), autoLevel(l, vec3(0.1, 0.45, 0.9)),"
     "autoLevel(l, vec3(0.6, 0.6, 0.3)), autoLevel(l, vec3(0.0, 0.5, 1.0))); }",
     [](int x, int y, float) -> Rgba {
       const float l = static_cast<float>(x) / 15.0f + static_cast<float>(y) * 0.001f;
       return {glsl::AutoLevel(l, {0.4f, 0.5f, 0.42f}), glsl::AutoLevel(l, {0.1f, 0.45f, 0.9f}),
               glsl::AutoLevel(l, {0.6f, 0.6f, 0.3f}), glsl::AutoLevel(l, {0.0f, 0.5f, 1.0f})};
     },
     {1e-6f, 1e-6f, 1e-6f, 1e-6f}},
    // Stripe period: 2 px at 1080 lines (the floor of 2), 3.375 px at 2160. Amount 0 is exactly 1; amount 1 dips to
    // 0.78 at every whole period.
    {"ScanV1080",
     "float per = max(2.0, uRes.y / 640.0);"
     "fragColor = vec4(scanV(gl_FragCoord.xy, 1.0), scanV(gl_FragCoord.xy, 0.0),"
     "scanV(vec2(float(pc.x) * per, 0.0), 1.0), scanV(gl_FragCoord.xy * 0.1, float(pc.y) / 15.0)); }",
     [](int x, int y, float resY) -> Rgba {
       const float px = static_cast<float>(x) + 0.5f;
       return {glsl::ScanV(px, resY, 1.0f), 1.0f, 0.78f, glsl::ScanV(px * 0.1f, resY, static_cast<float>(y) / 15.0f)};
     },
     {1e-5f, 0.0f, 1e-5f, 1e-5f},
     1080},
    {"ScanV2160",
     "float per = max(2.0, uRes.y / 640.0);"
     "fragColor = vec4(scanV(gl_FragCoord.xy, 1.0), scanV(gl_FragCoord.xy, 0.0),"
     "scanV(vec2(float(pc.x) * per, 0.0), 1.0), per); }",
     [](int x, int, float resY) -> Rgba {
       return {glsl::ScanV(static_cast<float>(x) + 0.5f, resY, 1.0f), 1.0f, 0.78f, 3.375f};
     },
     {1e-5f, 0.0f, 1e-5f, 0.0f},
     2160},
};

class Prelude : public fxtest::GlTest, public ::testing::WithParamInterface<PreludeCase> {
 protected:
  void TearDown() override { harness.Release(); }
  fxtest::EffectHarness harness;
};

TEST_P(Prelude, MatchesTheCpuMirror) {
  const PreludeCase& c = GetParam();
  ASSERT_TRUE(harness.BuildSnippet(std::string(kHead) + c.glsl));
  fx::Frame frame = harness.MakeFrame(1920, static_cast<int>(c.resY));
  fxtest::Pixels pixels = harness.Draw(frame, 0, kGrid, kGrid);
  int bad = 0;
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      const Rgba got = pixels.At(x, y), want = c.expect(x, y, c.resY);
      for (int k = 0; k < 4; ++k) {
        const float d = c.circular ? glsl::HashDistance(got[k], want[k]) : std::fabs(got[k] - want[k]);
        if (!(d <= c.tolerance[k]) && bad++ < 8) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k] << " want " << want[k];
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Functions, Prelude, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PreludeCase>& info) { return info.param.name; });

class PreludeRange : public fxtest::GlTest {};

// Value noise between the lattice points: the fade-weighted mix of the four corner hashes.
TEST_F(PreludeRange, NoiseBetweenLatticePoints) {
  fxtest::EffectHarness harness;
  ASSERT_TRUE(harness.BuildSnippet(std::string(kHead) +
                                   "fragColor = vec4(fxNoise(P * 0.37), fxNoise(P * 0.37 + 0.5), 0.0, 0.0); }"));
  fxtest::Pixels pixels = harness.Draw(harness.MakeFrame(kGrid, kGrid), 0, kGrid, kGrid);
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      const glsl::V2 p = P(x, y);
      const glsl::V2 q = {p.x * 0.37f, p.y * 0.37f};
      const glsl::V2 points[2] = {q, {q.x + 0.5f, q.y + 0.5f}};
      for (int k = 0; k < 2; ++k) {
        float best = 1;
        for (float v : glsl::NoiseCandidates(points[k])) best = std::min(best, std::fabs(pixels.At(x, y)[k] - v));
        EXPECT_LE(best, 1e-2f) << "pixel " << x << "," << y << " channel " << k;
      }
    }
  }
  harness.Release();
}

// Every hash stays in [0, 1) over a wide range of arguments.
TEST_F(PreludeRange, HashesStayInUnitRange) {
  fxtest::EffectHarness harness;
  ASSERT_TRUE(harness.BuildSnippet(R"(
void main() {
  vec2 P = (gl_FragCoord.xy - 32.0) * 917.3;
  fragColor = vec4(fxHash12(P), fxHash22(P).x, fxHash22(P).y, fxHash11(P.x - P.y));
}
)"));
  fxtest::Pixels pixels = harness.Draw(harness.MakeFrame(64, 64), 0, 64, 64);
  for (float v : pixels.rgba) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
  }
  harness.Release();
}

// Input of 8 x 4 texels of which 6 x 2 are used (uMax 0.75, 0.5), sampled nearest; a 4 x 2 mask covering the
// whole frame.
// Row 0 of the output is srcPM, row 1 srcRGB and srcA, row 2 person, for six sample positions.
TEST_F(PreludeRange, SourceAccessClampsToTheFrameAndScalesToTheUsedPart) {
  constexpr int kTexW = 8, kTexH = 4;
  auto straight = [](int x, int y) -> Rgba {
    const float a = (x == 0 && y == 1) ? 0.0f : (x == 5 && y == 1) ? 0.00005f : 0.25f + 0.125f * ((x + y) % 4);
    return {static_cast<float>(x) / kTexW, static_cast<float>(y) / kTexH, 0.5f, a};
  };
  auto premultiplied = [&](int x, int y) -> Rgba {
    Rgba c = straight(x, y);
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
  };
  std::vector<uint8_t> mask(8);
  for (int i = 0; i < 8; ++i) mask[i] = static_cast<uint8_t>(30 * i + 15);

  fxtest::EffectHarness harness;
  ASSERT_TRUE(harness.SetInput(kTexW, kTexH, fxtest::MakeRgba(kTexW, kTexH, premultiplied)));
  ASSERT_TRUE(harness.SetMask(4, 2, mask));
  ASSERT_TRUE(harness.BuildSnippet(R"(
const vec2 kUV[7] = vec2[7](vec2(1.5, -0.2), vec2(-1.0, 2.0), vec2(3.5 / 6.0, 0.75), vec2(0.1, 0.9),
                            vec2(0.5 / 6.0, 0.25), vec2(5.5 / 6.0, 0.75), vec2(2.5 / 6.0, 0.25));
void main() {
  ivec2 pc = ivec2(gl_FragCoord.xy);
  vec2 uv = kUV[pc.x];
  if (pc.y == 0) fragColor = srcPM(uv);
  else if (pc.y == 1) fragColor = vec4(srcRGB(uv), srcA(uv));
  else fragColor = vec4(person(uv), 0.0, 0.0, 0.0);
}
)"));
  fx::Frame frame = harness.MakeFrame(640, 360);
  frame.maxU = 0.75f;
  frame.maxV = 0.5f;
  fxtest::Pixels pixels = harness.Draw(frame, 0, 7, 3);

  struct Sample {
    int inX, inY;      // input texel sampled: clamp(uv, 0, 1) * uMax, nearest
    int maskX, maskY;  // mask texel: clamp(uv, 0, 1) over the whole mask
  };
  // (1.5, -0.2) lands on the used part's right and bottom edges, (-1, 2) on its left and top edges: the last texels
  // of the used part, never the unused ones beyond. The others are texel centres: (0, 1) is transparent and (5, 1)
  // has an alpha under the threshold, so both give black straight colour.
  const Sample samples[7] = {{5, 0, 3, 0}, {0, 1, 0, 1}, {3, 1, 2, 1}, {0, 1, 0, 1},
                             {0, 0, 0, 0}, {5, 1, 3, 1}, {2, 0, 1, 0}};
  for (int i = 0; i < 7; ++i) {
    const Sample& s = samples[i];
    const Rgba pm = premultiplied(s.inX, s.inY);
    EXPECT_EQ(pixels.At(i, 0), pm) << "srcPM sample " << i;
    glsl::V3 rgb = glsl::Unpremul(pm);
    const Rgba want = {rgb.x, rgb.y, rgb.z, pm[3]};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixels.At(i, 1)[k], want[k], 1e-6f) << "srcRGB/srcA sample " << i;
    EXPECT_NEAR(pixels.At(i, 2)[0], mask[s.maskY * 4 + s.maskX] / 255.0f, 1e-6f) << "person sample " << i;
  }
  harness.Release();
}

// A host's padded texture, filtered linearly: the used part is one colour, the texels beyond it another. Wherever
// and however far outside the frame a tap lands, no unused texel may blend in.
TEST_F(PreludeRange, FilteredTapsStayInsideTheUsedPart) {
  constexpr int kTexW = 16, kTexH = 8, kUsedW = 10, kUsedH = 5;
  const Rgba used = {0.25f, 0.5f, 0.125f, 0.5f}, unused = {1, 0, 1, 1};
  fxtest::EffectHarness harness;
  const std::vector<float> texels =
      fxtest::MakeRgba(kTexW, kTexH, [&](int x, int y) { return x < kUsedW && y < kUsedH ? used : unused; });
  ASSERT_TRUE(fx::CreateTex(harness.input, {.width = kTexW,
                                            .height = kTexH,
                                            .format = GL_RGBA32F,
                                            .linear = true,
                                            .pixels = texels.data(),
                                            .uploadFormat = GL_RGBA,
                                            .uploadType = GL_FLOAT}));
  ASSERT_TRUE(harness.BuildSnippet(R"(
void main() {
  // uv from -0.25 to 1.25 over the grid, finer than a texel near the edges.
  vec2 uv = (gl_FragCoord.xy - 0.5) / 47.0 * 1.5 - 0.25;
  fragColor = srcPM(uv);
}
)"));
  fx::Frame frame = harness.MakeFrame(640, 360);
  frame.maxU = static_cast<float>(kUsedW) / kTexW;
  frame.maxV = static_cast<float>(kUsedH) / kTexH;
  fxtest::Pixels pixels = harness.Draw(frame, 0, 48, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const Rgba got = pixels.At(x, y);
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[k], used[k], 1e-6f) << "pixel " << x << "," << y;
    }
  }
  harness.Release();
}

}  // namespace
