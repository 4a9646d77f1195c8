// The three subject shaders on a real GL context, each built from its body as the front end builds it and drawn
// into a float target: "subject-down" (footprints, un-premultiplying, the region, the frame's edge), "subject-refine"
// (the edge width, guided upsampling) and "subject-alpha". Inputs are drawn at their own size and, padded with an
// opaque magenta border, as the used part of a larger host texture: both must give the same pixels.
#include "subject/shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "gl/gl.h"
#include "gl/glsl.h"
#include "tests/subject/subject_fixture.h"
#include "tests/support/glsl_reference.h"

namespace {

using fxtest::Input;
using fxtest::Pixels;
using fxtest::Rgba;

class SubjectShaderTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(quad.Init());
    ASSERT_TRUE(down.Build(fx::kFullscreenVS, fx::Glsl(fx::kSubjectDownGLSL).c_str(), "subject-down"));
    ASSERT_TRUE(refine.Build(fx::kFullscreenVS, fx::Glsl(fx::kSubjectRefineGLSL).c_str(), "subject-refine"));
    ASSERT_TRUE(alpha.Build(fx::kFullscreenVS, fx::Glsl(fx::kSubjectAlphaGLSL).c_str(), "subject-alpha"));
  }
  void TearDown() override {
    fxtest::ReleaseInput(input);
    if (mask != 0) glDeleteTextures(1, &mask);
    fx::DestroyTarget(out);
    down.Release();
    refine.Release();
    alpha.Release();
    quad.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // The float target of the next draw; made before any texture is bound, since making one rebinds the active unit.
  void Prepare(int width, int height) {
    ASSERT_TRUE(fx::EnsureTarget(out, {.width = width, .height = height, .format = GL_RGBA32F}));
  }

  // Draws the program in use into the prepared target and reads it back.
  Pixels Draw(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    quad.Draw();
    Pixels pixels = fxtest::ReadPixels(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }

  // `roi` x0, y0, w, h in frame uv; one output pixel covers roi / output size, as the front end sets uStep.
  Pixels Down(const float roi[4], int width, int height) {
    Prepare(width, height);
    glUseProgram(down.id);
    down.SetTex("uIn", 0, input.id, GL_TEXTURE_2D);
    down.Set2f("uMax", input.maxU(), input.maxV());
    down.Set4fv("uRoi", roi);
    down.Set2f("uStep", roi[2] / static_cast<float>(width), roi[3] / static_cast<float>(height));
    return Draw(width, height);
  }

  // A float mask texture (red), linear and clamped like the worker mask, from one value per texel (bottom row first).
  void MakeMask(int width, int height, const std::vector<float>& values) {
    if (mask != 0) glDeleteTextures(1, &mask);
    glGenTextures(1, &mask);
    glBindTexture(GL_TEXTURE_2D, mask);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, values.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    maskWidth = width;
    maskHeight = height;
  }

  Pixels Refine(float edgeSoft, int width, int height) {
    Prepare(width, height);
    glUseProgram(refine.id);
    refine.SetTex("uMask", 0, mask, GL_TEXTURE_2D);
    refine.SetTex("uIn", 1, input.id, GL_TEXTURE_2D);
    refine.Set2f("uMax", input.maxU(), input.maxV());
    refine.Set2f("uMaskSize", static_cast<float>(maskWidth), static_cast<float>(maskHeight));
    refine.Set1f("uSoft", edgeSoft);
    return Draw(width, height);
  }

  Pixels Alpha(int width, int height) {
    Prepare(width, height);
    glUseProgram(alpha.id);
    alpha.SetTex("uIn", 0, input.id, GL_TEXTURE_2D);
    alpha.Set2f("uMax", input.maxU(), input.maxV());
    return Draw(width, height);
  }

  fx::Quad quad;
  fx::Program down, refine, alpha;
  fx::Target out;
  Input input;
  GLuint mask = 0;
  int maskWidth = 0, maskHeight = 0;
};

// ---- subject-down ----

// Opaque, a distinct colour per texel: red follows a checkerboard of footprints (a tap from a neighbouring
// footprint would move it off 0 or 1), green and blue vary per texel (so the 16 taps must cover the footprint).
Rgba PatternTexel(int x, int y, int footprint) {
  const float checker = static_cast<float>(((x / footprint) + (y / footprint)) % 2);
  return {checker, static_cast<float>((x * 5 + y * 11) % 23) / 22.0f, static_cast<float>((x * 13 + y * 7) % 19) / 18.0f,
          1.0f};
}

// The mean of the texels in [x0, x0 + w) x [y0, y0 + h).
Rgba MeanOver(const std::function<Rgba(int, int)>& texel, int x0, int y0, int w, int h) {
  Rgba sum = {0, 0, 0, 0};
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const Rgba c = texel(x, y);
      for (int k = 0; k < 4; ++k) sum[k] += c[k];
    }
  }
  for (float& v : sum) v /= static_cast<float>(w * h);
  return sum;
}

void ExpectNear(const Rgba& got, const Rgba& want, float tolerance, const char* what, int x, int y) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(got[k], want[k], tolerance) << what << " at (" << x << ", " << y << ") channel " << k;
  }
}

struct DownCase {
  const char* name;
  int footprint;  // input texels per output pixel, each way
  int pad;        // texels of magenta border around the used part
};

void PrintTo(const DownCase& c, std::ostream* os) { *os << c.name; }

class DownFootprint : public SubjectShaderTest, public ::testing::WithParamInterface<DownCase> {};

// At 4 and 8 texels per output pixel the taps sit on texel centres or midway between two texels of the same
// footprint, so each output is exactly the mean of its own footprint.
TEST_P(DownFootprint, EachPixelIsTheMeanOfItsOwnFootprint) {
  const DownCase& c = GetParam();
  const int outW = 8, outH = 5;
  auto texel = [&c](int x, int y) { return PatternTexel(x, y, c.footprint); };
  input = fxtest::MakeInput(outW * c.footprint, outH * c.footprint, texel, c.pad);
  const float all[4] = {0, 0, 1, 1};
  const Pixels pixels = Down(all, outW, outH);
  for (int y = 0; y < outH; ++y) {
    for (int x = 0; x < outW; ++x) {
      ExpectNear(pixels.At(x, y), MeanOver(texel, x * c.footprint, y * c.footprint, c.footprint, c.footprint), 1e-4f,
                 "output", x, y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, DownFootprint,
                         ::testing::Values(DownCase{"By4", 4, 0}, DownCase{"By4Padded", 4, 13}, DownCase{"By8", 8, 0},
                                           DownCase{"By8Padded", 8, 13}),
                         [](const ::testing::TestParamInfo<DownCase>& info) { return info.param.name; });

class DownRegion : public SubjectShaderTest, public ::testing::WithParamInterface<DownCase> {};

TEST_P(DownRegion, RoiCropsTheRegion) {
  const DownCase& c = GetParam();
  auto texel = [](int x, int y) { return PatternTexel(x, y, 4); };
  input = fxtest::MakeInput(64, 64, texel, c.pad);
  // Texels 16..31 across and 32..47 up, at 4 texels per output pixel.
  const float roi[4] = {0.25f, 0.5f, 0.25f, 0.25f};
  const Pixels pixels = Down(roi, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      ExpectNear(pixels.At(x, y), MeanOver(texel, 16 + 4 * x, 32 + 4 * y, 4, 4), 1e-4f, "region", x, y);
  }
}

// A region three frames wide centred on the frame: the outer ring of output pixels lies (partly) outside it, where
// the frame's edge repeats. Corners see only the corner texel, edges the mean of the edge row or column.
TEST_P(DownRegion, OutsideTheFrameTheEdgeRepeats) {
  const DownCase& c = GetParam();
  const int n = 8;
  auto texel = [](int x, int y) { return PatternTexel(x, y, 1); };
  input = fxtest::MakeInput(n, n, texel, c.pad);
  const float roi[4] = {-1, -1, 3, 3};
  const Pixels pixels = Down(roi, 3, 3);
  // Per output column (row): the texel range it averages.
  const int from[3] = {0, 0, n - 1}, count[3] = {1, n, 1};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      ExpectNear(pixels.At(x, y), MeanOver(texel, from[x], from[y], count[x], count[y]), 1e-4f, "ring", x, y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DownRegion, ::testing::Values(DownCase{"Exact", 4, 0}, DownCase{"Padded", 4, 16}),
                         [](const ::testing::TestParamInfo<DownCase>& info) { return info.param.name; });

struct UnpremulCase {
  const char* name;
  Rgba in;    // premultiplied, the same everywhere
  Rgba want;  // straight colour and the alpha
};

void PrintTo(const UnpremulCase& c, std::ostream* os) { *os << c.name; }

class DownColour : public SubjectShaderTest, public ::testing::WithParamInterface<UnpremulCase> {};

TEST_P(DownColour, OutputsStraightColourWithTheAlpha) {
  const UnpremulCase& c = GetParam();
  input = fxtest::MakeUniformInput(32, 16, c.in);
  const float all[4] = {0, 0, 1, 1};
  const Pixels pixels = Down(all, 8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) ExpectNear(pixels.At(x, y), c.want, 1e-5f, c.name, x, y);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Alphas, DownColour,
    ::testing::Values(UnpremulCase{"Opaque", {0.2f, 0.4f, 0.6f, 1}, {0.2f, 0.4f, 0.6f, 1}},
                      UnpremulCase{"Half", {0.4f, 0.2f, 0.1f, 0.5f}, {0.8f, 0.4f, 0.2f, 0.5f}},
                      UnpremulCase{"JustAboveTheFloor", {0.0021f, 0.00105f, 0, 0.0021f}, {1, 0.5f, 0, 0.0021f}},
                      UnpremulCase{"JustBelowTheFloorIsBlack", {0.0019f, 0.0019f, 0.001f, 0.0019f}, {0, 0, 0, 0.0019f}},
                      UnpremulCase{"Transparent", {0, 0, 0, 0}, {0, 0, 0, 0}},
                      UnpremulCase{"BrighterThanAlphaClamps", {0.6f, 0.1f, 0, 0.5f}, {1, 0.2f, 0, 0.5f}}),
    [](const ::testing::TestParamInfo<UnpremulCase>& info) { return info.param.name; });

// Cut-out edges: a footprint half opaque red, half transparent averages to alpha 0.5 and keeps full red, while a
// footprint transparent except for a trace of colour turns black.
TEST_F(SubjectShaderTest, DownUnpremultipliesEachFootprint) {
  input = fxtest::MakeInput(8, 4, [](int x, int) -> Rgba {
    if (x < 4) return x < 2 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 0};
    return {0.001f, 0.0005f, 0.001f, 0.001f};
  });
  const float all[4] = {0, 0, 1, 1};
  const Pixels pixels = Down(all, 2, 1);
  ExpectNear(pixels.At(0, 0), {1, 0, 0, 0.5f}, 1e-5f, "half cut out", 0, 0);
  ExpectNear(pixels.At(1, 0), {0, 0, 0, 0.001f}, 1e-6f, "transparent", 1, 0);
}

// ---- subject-refine ----

// Premultiplied colours that differ from texel to texel and in alpha: a guide no mask texel resembles.
Rgba NoisyGuide(int x, int y) {
  const float a = 0.2f + 0.8f * static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
  return {a * static_cast<float>((x * 5 + y) % 7) / 6.0f, a * static_cast<float>((x + y * 9) % 5) / 4.0f,
          a * static_cast<float>((x * 3 + y * 2) % 13) / 12.0f, a};
}

struct ConstantMaskCase {
  const char* name;
  float mask;
  float edgeSoft;
  float want;
};

void PrintTo(const ConstantMaskCase& c, std::ostream* os) { *os << c.name; }

class RefineConstant : public SubjectShaderTest, public ::testing::WithParamInterface<ConstantMaskCase> {};

TEST_P(RefineConstant, AConstantMaskStaysWhateverTheGuide) {
  const ConstantMaskCase& c = GetParam();
  input = fxtest::MakeInput(97, 61, NoisyGuide);
  MakeMask(16, 9, std::vector<float>(16 * 9, c.mask));
  const Pixels pixels = Refine(c.edgeSoft, 64, 36);
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(pixels.At(x, y), Rgba({c.want, c.want, c.want, c.want})) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, RefineConstant,
                         ::testing::Values(ConstantMaskCase{"OneHardEdge", 1, 0, 1},
                                           ConstantMaskCase{"OneSoftEdge", 1, 1, 1},
                                           ConstantMaskCase{"ZeroHardEdge", 0, 0, 0},
                                           ConstantMaskCase{"ZeroSoftEdge", 0, 1, 0}),
                         [](const ::testing::TestParamInfo<ConstantMaskCase>& info) { return info.param.name; });

class RefineEdgeWidth : public SubjectShaderTest, public ::testing::WithParamInterface<ConstantMaskCase> {};

// With one guide colour everywhere every weight is spatial only, so the averaged mask is the mask value itself and
// the output is the edge curve at that value: smoothstep over 0.5 -/+ (0.03 + 0.45 Edge Soft).
TEST_P(RefineEdgeWidth, MapsTheAveragedMaskThroughTheEdge) {
  const ConstantMaskCase& c = GetParam();
  input = fxtest::MakeUniformInput(40, 24, {0.2f, 0.3f, 0.4f, 1});
  MakeMask(10, 6, std::vector<float>(10 * 6, c.mask));
  const Pixels pixels = Refine(c.edgeSoft, 40, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_NEAR(pixels.At(x, y)[0], c.want, 2e-4f) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefineEdgeWidth,
    ::testing::Values(ConstantMaskCase{"HardAtLowerEnd", 0.47f, 0, 0}, ConstantMaskCase{"HardBelow", 0.3f, 0, 0},
                      ConstantMaskCase{"HardThird", 0.49f, 0, 7.0f / 27.0f},  // t = 1/3
                      ConstantMaskCase{"HardMiddle", 0.5f, 0, 0.5f}, ConstantMaskCase{"HardAtUpperEnd", 0.53f, 0, 1},
                      ConstantMaskCase{"HardAbove", 0.8f, 0, 1}, ConstantMaskCase{"SoftAtLowerEnd", 0.02f, 1, 0},
                      ConstantMaskCase{"SoftQuarter", 0.26f, 1, 0.15625f},        // t = 0.25
                      ConstantMaskCase{"SoftThreeQuarters", 0.74f, 1, 0.84375f},  // t = 0.75
                      ConstantMaskCase{"SoftAtUpperEnd", 0.98f, 1, 1},
                      ConstantMaskCase{"HalfSoftQuarter", 0.3725f, 0.5f, 0.15625f}),  // s = 0.255, t = 0.25
    [](const ::testing::TestParamInfo<ConstantMaskCase>& info) { return info.param.name; });

// A coarse mask 8 texels across, blurred over the middle two texels, refined to 64 pixels across under a guide that
// turns from dark to light at column `edge`.
constexpr int kCoarse = 8, kFine = 64;
const std::vector<float> kBlurredRow = {0, 0, 0, 0.3f, 0.7f, 1, 1, 1};

struct GuideEdgeCase {
  const char* name;
  int edge;  // first light column
};

void PrintTo(const GuideEdgeCase& c, std::ostream* os) { *os << c.name; }

class RefineGuide : public SubjectShaderTest, public ::testing::WithParamInterface<GuideEdgeCase> {};

std::vector<float> BlurredMask() {
  std::vector<float> mask;
  for (int y = 0; y < 4; ++y) mask.insert(mask.end(), kBlurredRow.begin(), kBlurredRow.end());
  return mask;
}

// The joint bilateral weights let only mask texels under the same guide colour count, so the blurred mask turns
// into a step exactly where the guide has its edge, wherever that is within the blur.
TEST_P(RefineGuide, TheMaskEdgeFollowsTheGuideEdge) {
  const int edge = GetParam().edge;
  input = fxtest::MakeInput(kFine, 32, [edge](int x, int) -> Rgba {
    return x < edge ? Rgba{0.1f, 0.1f, 0.1f, 1} : Rgba{0.9f, 0.9f, 0.9f, 1};
  });
  MakeMask(kCoarse, 4, BlurredMask());
  const Pixels pixels = Refine(0, kFine, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < kFine; ++x) {
      if (x < edge) {
        ASSERT_LT(pixels.At(x, y)[0], 0.01f) << "under the dark guide at " << x << ", " << y;
      } else {
        ASSERT_GT(pixels.At(x, y)[0], 0.99f) << "under the light guide at " << x << ", " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, RefineGuide,
                         ::testing::Values(GuideEdgeCase{"AtTheBlurCentre", 32}, GuideEdgeCase{"TwoLeft", 30},
                                           GuideEdgeCase{"TwoRight", 34}),
                         [](const ::testing::TestParamInfo<GuideEdgeCase>& info) { return info.param.name; });

// The same mask under a plain guide keeps its blur: a ramp of in-between values, rising from left to right.
TEST_F(SubjectShaderTest, WithoutAGuideEdgeTheBlurRemains) {
  input = fxtest::MakeUniformInput(kFine, 32, {0.5f, 0.5f, 0.5f, 1});
  MakeMask(kCoarse, 4, BlurredMask());
  const Pixels pixels = Refine(1, kFine, 32);
  int between = 0;
  for (int x = 0; x < kFine; ++x) {
    const float v = pixels.At(x, 16)[0];
    between += v > 0.05f && v < 0.95f;
    if (x > 0) {
      EXPECT_GE(v + 1e-6f, pixels.At(x - 1, 16)[0]) << "column " << x;
    }
  }
  EXPECT_GE(between, 8) << "the soft edge spans at least one coarse texel";
}

// A CPU model of the guided upsampling for a guide of the output's own size: each pixel's guide colour is its own
// texel, mask texels are read at their centres (clamped at the border), the guide under them bilinearly.
float RefineModel(const std::function<Rgba(int, int)>& guide, int width, int height,
                  const std::function<float(int, int)>& mask, int maskW, int maskH, float edgeSoft, int x, int y) {
  auto guideAt = [&](float u, float v) {
    u = std::min(std::max(u, 0.5f / width), 1 - 0.5f / width);
    v = std::min(std::max(v, 0.5f / height), 1 - 0.5f / height);
    const float gx = u * width - 0.5f, gy = v * height - 0.5f;
    const int x0 = static_cast<int>(std::floor(gx)), y0 = static_cast<int>(std::floor(gy));
    const float fx = gx - x0, fy = gy - y0;
    auto at = [&](int i, int j) {
      return guide(std::min(std::max(i, 0), width - 1), std::min(std::max(j, 0), height - 1));
    };
    Rgba c;
    for (int k = 0; k < 3; ++k) {
      c[k] = (at(x0, y0)[k] * (1 - fx) + at(x0 + 1, y0)[k] * fx) * (1 - fy) +
             (at(x0, y0 + 1)[k] * (1 - fx) + at(x0 + 1, y0 + 1)[k] * fx) * fy;
    }
    return c;
  };
  const Rgba g = guide(x, y);
  const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
  const float mpx = u * maskW - 0.5f, mpy = v * maskH - 0.5f;
  const float bx = std::floor(mpx), by = std::floor(mpy);
  double sumMW = 0, sumW = 0;
  for (int j = -1; j <= 2; ++j) {
    for (int i = -1; i <= 2; ++i) {
      const float cx = bx + i, cy = by + j;
      const float m = mask(std::min(std::max(static_cast<int>(cx), 0), maskW - 1),
                           std::min(std::max(static_cast<int>(cy), 0), maskH - 1));
      const Rgba gc = guideAt((cx + 0.5f) / maskW, (cy + 0.5f) / maskH);
      const float dx = cx - mpx, dy = cy - mpy;
      const float dr = g[0] - gc[0], dg = g[1] - gc[1], db = g[2] - gc[2];
      const double w = std::exp(-(dx * dx + dy * dy) * 0.78) * (std::exp(-(dr * dr + dg * dg + db * db) * 40.0) + 0.02);
      sumMW += m * w;
      sumW += w;
    }
  }
  const float s = 0.03f + 0.45f * edgeSoft;
  return fxtest::glsl::Smoothstep(0.5f - s, 0.5f + s, static_cast<float>(sumMW / std::max(sumW, 0.00001)));
}

// Two guide colours a little apart (so the colour weight is neither 0 nor 1) along a diagonal, under a coarse mask
// that rises across and up: every weight of the upsampling shows in the result.
TEST_F(SubjectShaderTest, RefineMatchesTheModel) {
  const int width = 48, height = 30, maskW = 6, maskH = 5;
  auto guide = [](int x, int y) -> Rgba {
    return x + y < 40 ? Rgba{0.35f, 0.4f, 0.45f, 1} : Rgba{0.5f, 0.45f, 0.3f, 0.9f};
  };
  auto maskAt = [](int x, int y) { return std::min(1.0f, 0.12f * x + 0.1f * y); };
  input = fxtest::MakeInput(width, height, guide);
  std::vector<float> values;
  for (int y = 0; y < maskH; ++y) {
    for (int x = 0; x < maskW; ++x) values.push_back(maskAt(x, y));
  }
  MakeMask(maskW, maskH, values);
  for (float edgeSoft : {0.0f, 1.0f}) {
    const Pixels pixels = Refine(edgeSoft, width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_NEAR(pixels.At(x, y)[0], RefineModel(guide, width, height, maskAt, maskW, maskH, edgeSoft, x, y), 1e-3f)
            << "Edge Soft " << edgeSoft << " at " << x << ", " << y;
      }
    }
  }
}

// ---- subject-alpha ----

struct AlphaCase {
  const char* name;
  float (*alpha)(int x, int y);
  int pad;
  Rgba border;
  int scale;  // output pixels per input texel, each way
};

void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

float Opaque(int, int) { return 1; }
float Half(int, int) { return 0.5f; }
float Varying(int x, int y) { return static_cast<float>((x * 3 + y * 5) % 17) / 16.0f; }

class AlphaMask : public SubjectShaderTest, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaMask, IsTheInputsAlpha) {
  const AlphaCase& c = GetParam();
  input = fxtest::MakeInput(
      24, 16,
      [&c](int x, int y) -> Rgba {
        return {0.3f * c.alpha(x, y), 0, 0, c.alpha(x, y)};
      },
      c.pad, c.border);
  const Pixels pixels = Alpha(24 * c.scale, 16 * c.scale);
  for (int y = 0; y < 16 * c.scale; ++y) {
    for (int x = 0; x < 24 * c.scale; ++x) {
      const float a = c.alpha(x / c.scale, y / c.scale);
      ASSERT_NEAR(pixels.At(x, y)[0], a, 1e-4f) << x << ", " << y;
      ASSERT_NEAR(pixels.At(x, y)[3], a, 1e-4f) << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, AlphaMask,
                         ::testing::Values(AlphaCase{"Opaque", Opaque, 0, {}, 1}, AlphaCase{"Half", Half, 0, {}, 1},
                                           AlphaCase{"PerPixel", Varying, 0, {}, 1},
                                           AlphaCase{"PerPixelPadded", Varying, 9, {1, 0, 1, 1}, 1},
                                           // Drawn larger than the picture, the outermost pixels sit within half a
                                           // texel of the edge: a transparent border must not eat into it.
                                           AlphaCase{
                                               "OpaqueEdgeInsideATransparentPadding", Opaque, 9, {0, 0, 0, 0}, 2}),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) { return info.param.name; });

}  // namespace
