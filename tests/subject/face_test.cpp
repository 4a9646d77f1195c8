// Face detection without GL: the anchor table, the detector input made from a crop, the decoding of the best anchor
// (ties, clamped and NaN logits), the placement of the box in frame uv and the next crop region. Then the decoding
// of the real detector on the sample's face, our engine against the real TFLite runtime.
#include "subject/face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "nn/model.h"
#include "nn/net.h"
#include "tests/nn/pictures.h"
#include "tests/support/litert_oracle.h"

namespace fx {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSide = kFaceSize;

// ---------------------------------------------------------------------------------------------------------------
// Anchors.

struct AnchorCase {
  const char* name;
  int index;
  float x, y;
};

void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }

const AnchorCase kAnchorCases[] = {
    {"First", 0, 1 / 32.f, 1 / 32.f},
    {"SecondOfTheFirstCell", 1, 1 / 32.f, 1 / 32.f},
    {"SecondCell", 2, 3 / 32.f, 1 / 32.f},
    {"SecondRowOfTheFineLayer", 32, 1 / 32.f, 3 / 32.f},
    {"LastOfTheFineLayer", 511, 31 / 32.f, 31 / 32.f},
    {"FirstOfTheCoarseLayer", 512, 1 / 16.f, 1 / 16.f},
    {"SixthOfTheFirstCoarseCell", 517, 1 / 16.f, 1 / 16.f},
    {"SecondCoarseCell", 518, 3 / 16.f, 1 / 16.f},
    {"SecondRowOfTheCoarseLayer", 512 + 48, 1 / 16.f, 3 / 16.f},
    {"Last", 895, 15 / 16.f, 15 / 16.f},
};

class FaceAnchorTest : public testing::TestWithParam<AnchorCase> {};

TEST_P(FaceAnchorTest, Centre) {
  const AnchorCase& c = GetParam();
  const std::vector<float> anchors = FaceAnchors();
  ASSERT_EQ(anchors.size(), 2u * kFaceAnchors);
  EXPECT_FLOAT_EQ(anchors[2 * c.index], c.x);
  EXPECT_FLOAT_EQ(anchors[2 * c.index + 1], c.y);
}

INSTANTIATE_TEST_SUITE_P(Table, FaceAnchorTest, testing::ValuesIn(kAnchorCases),
                         [](const testing::TestParamInfo<AnchorCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// Detector input.

TEST(FaceInputTest, FlipsRowsAndMapsBytesToSignedRange) {
  // Bottom-first crop: red carries the column, green the stored row, blue alternates 0 and 255, alpha is noise.
  std::vector<uint8_t> crop(kSide * kSide * 4);
  for (int row = 0; row < kSide; ++row) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &crop[(static_cast<size_t>(row) * kSide + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(row);
      p[2] = (x + row) % 2 == 0 ? 0 : 255;
      p[3] = static_cast<uint8_t>(x * 7 + row * 13);
    }
  }
  std::vector<float> input(kSide * kSide * 3, kNaN);
  FaceInput(crop.data(), input.data());
  for (int y = 0; y < kSide; ++y) {
    const int row = kSide - 1 - y;  // the input is top row first
    for (int x = 0; x < kSide; ++x) {
      const float* v = &input[(static_cast<size_t>(y) * kSide + x) * 3];
      ASSERT_NEAR(v[0], x * 2.0f / 255 - 1, 1e-6f) << "x " << x << " y " << y;
      ASSERT_NEAR(v[1], row * 2.0f / 255 - 1, 1e-6f) << "x " << x << " y " << y;
      ASSERT_NEAR(v[2], (x + row) % 2 == 0 ? -1.0f : 1.0f, 1e-6f) << "x " << x << " y " << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Decoding.

struct DecodeCase {
  const char* name;
  float fill;                              // every anchor's logit ...
  std::vector<std::pair<int, float>> set;  // ... but these
  int anchor;                              // the winner, -1: no face
  float score;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

float Sigmoid(float logit) { return 1.0f / (1.0f + std::exp(-logit)); }

const DecodeCase kDecodeCases[] = {
    {"AllZeroIsNoFace", 0, {}, -1, 0},
    {"AllNegativeIsNoFace", -3, {}, -1, 0},
    {"AllFarBelowMinus100IsNoFace", -1e30f, {}, -1, 0},
    {"AllNaNIsNoFace", kNaN, {}, -1, 0},
    {"OneBarelyPositive", -5, {{700, 0.01f}}, 700, Sigmoid(0.01f)},
    {"FirstAnchor", -5, {{0, 4}}, 0, Sigmoid(4)},
    {"LastAnchor", -5, {{895, 4}}, 895, Sigmoid(4)},
    {"HighestWins", -5, {{100, 1}, {600, 3}, {800, 2}}, 600, Sigmoid(3)},
    {"EqualBestLowerIndexWins", -5, {{300, 2}, {100, 2}, {500, 1.5f}}, 100, Sigmoid(2)},
    // Above 100 every logit counts as 100: a score of exactly 1, so the lowest index among them wins.
    {"LogitsAbove100TieAtOne", -5, {{40, 1e30f}, {20, 150}, {60, 100}}, 20, 1.0f},
    {"InfiniteLogitScoresOne", -5, {{30, kInf}}, 30, 1.0f},
    {"NaNNeverWins", -5, {{0, kNaN}, {50, 3}, {60, kNaN}}, 50, Sigmoid(3)},
    {"MinusInfinityIsNoFace", -kInf, {}, -1, 0},
};

// Regressions that differ from anchor to anchor, so that a box read from the wrong anchor shows.
std::vector<float> Regressions() {
  std::vector<float> d(kFaceAnchors * kFaceRegressions);
  for (int i = 0; i < kFaceAnchors; ++i) {
    float* r = &d[static_cast<size_t>(i) * kFaceRegressions];
    r[0] = static_cast<float>(i % 7 - 3);
    r[1] = static_cast<float>(i % 5 - 2);
    r[2] = static_cast<float>(10 + i % 11);
    r[3] = static_cast<float>(12 + i % 13);
    for (int k = 4; k < kFaceRegressions; ++k) r[k] = 1000.0f + static_cast<float>(k);  // key points, unused
  }
  return d;
}

class DecodeFaceTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFaceTest, BestAnchor) {
  const DecodeCase& c = GetParam();
  std::vector<float> logits(kFaceAnchors, c.fill);
  for (const auto& s : c.set) logits[s.first] = s.second;
  const std::vector<float> anchors = FaceAnchors();
  const std::vector<float> d = Regressions();
  const FaceHit hit = DecodeFace(d.data(), logits.data(), anchors);
  EXPECT_EQ(hit.found, c.anchor >= 0);
  EXPECT_EQ(hit.anchor, c.anchor);
  if (c.anchor < 0) return;
  EXPECT_FLOAT_EQ(hit.score, c.score);
  const float* r = &d[static_cast<size_t>(c.anchor) * kFaceRegressions];
  const float cx = anchors[2 * c.anchor] + r[0] / 128, cy = anchors[2 * c.anchor + 1] + r[1] / 128;
  const float w = r[2] / 128, h = r[3] / 128;
  EXPECT_FLOAT_EQ(hit.box[0], cx - w / 2);
  EXPECT_FLOAT_EQ(hit.box[1], cy - h / 2);
  EXPECT_FLOAT_EQ(hit.box[2], cx + w / 2);
  EXPECT_FLOAT_EQ(hit.box[3], cy + h / 2);
}

INSTANTIATE_TEST_SUITE_P(Logits, DecodeFaceTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(DecodeFaceBoxTest, OffsetsAndSizeInCropPixels) {
  // Anchor 512 sits at (1/16, 1/16); offsets (12.8, -6.4) and size (32, 16) are crop pixels of 1/128.
  std::vector<float> d(kFaceAnchors * kFaceRegressions, 0.0f);
  std::vector<float> logits(kFaceAnchors, -10.0f);
  logits[512] = 5;
  d[512 * kFaceRegressions + 0] = 12.8f;
  d[512 * kFaceRegressions + 1] = -6.4f;
  d[512 * kFaceRegressions + 2] = 32;
  d[512 * kFaceRegressions + 3] = 16;
  const FaceHit hit = DecodeFace(d.data(), logits.data(), FaceAnchors());
  ASSERT_TRUE(hit.found);
  EXPECT_NEAR(hit.box[0], 0.0375f, 1e-6f);
  EXPECT_NEAR(hit.box[1], -0.05f, 1e-6f);
  EXPECT_NEAR(hit.box[2], 0.2875f, 1e-6f);
  EXPECT_NEAR(hit.box[3], 0.075f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------------------------
// Placement in the frame.

struct PlaceCase {
  const char* name;
  bool found;
  float box[4];  // crop, y down
  float roi[4];  // x0, y0, w, h in frame uv
  float face[4];
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const PlaceCase kPlaceCases[] = {
    {"IntoTheRegion", true, {0.25f, 0.1f, 0.75f, 0.6f}, {0.4f, 0.5f, 0.2f, 0.3f}, {0.45f, 0.62f, 0.55f, 0.77f}},
    {"WholeFrameFlipsY", true, {0.1f, 0.2f, 0.3f, 0.5f}, {0, 0, 1, 1}, {0.1f, 0.5f, 0.3f, 0.8f}},
    // A box reaching past the crop stays as it is: the region outside repeated the frame's edge.
    {"PastTheCropEdges", true, {-0.1f, -0.2f, 0.5f, 1.1f}, {0.2f, 0.3f, 0.4f, 0.4f}, {0.16f, 0.26f, 0.4f, 0.78f}},
    {"NoHitClears", false, {0.25f, 0.1f, 0.75f, 0.6f}, {0.4f, 0.5f, 0.2f, 0.3f}, {0, 0, 0, 0}},
};

class PlaceFaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceFaceTest, FrameUv) {
  const PlaceCase& c = GetParam();
  FaceHit hit;
  hit.found = c.found;
  hit.anchor = c.found ? 7 : -1;
  hit.score = c.found ? 0.875f : 0.0f;
  std::copy(c.box, c.box + 4, hit.box);
  // The record still holds the previous job's face.
  SubjectInfo info;
  info.hasFace = !c.found;
  info.faceScore = 0.6f;
  std::fill(info.face, info.face + 4, 0.33f);
  PlaceFace(hit, c.roi, info);
  EXPECT_EQ(info.hasFace, c.found);
  EXPECT_EQ(info.faceScore, c.found ? 0.875f : 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(info.face[k], c.face[k], 1e-6f) << "face[" << k << "]";
}

INSTANTIATE_TEST_SUITE_P(Boxes, PlaceFaceTest, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// The next crop region.

struct RoiCase {
  const char* name;
  bool hasFace;
  float face[4];
  float head[3];
  float aspect;
  float roi[4];
};

void PrintTo(const RoiCase& c, std::ostream* os) { *os << c.name; }

constexpr float kWide = 16.0f / 9.0f;

const RoiCase kRoiCases[] = {
    // Face 0.1 high around (0.5, 0.7): r = 0.05, h = 4.2 r, w = h / aspect; the head elsewhere plays no part.
    {"AroundTheFace",
     true,
     {0.45f, 0.65f, 0.55f, 0.75f},
     {0.2f, 0.3f, 0.02f},
     kWide,
     {0.4409375f, 0.595f, 0.118125f, 0.21f}},
    {"AroundTheHead", false, {}, {0.3f, 0.6f, 0.05f}, 1.0f, {0.195f, 0.495f, 0.21f, 0.21f}},
    // A face box left over from an earlier job counts only with hasFace.
    {"StaleFaceIgnored",
     false,
     {0.45f, 0.65f, 0.55f, 0.75f},
     {0.3f, 0.6f, 0.05f},
     1.0f,
     {0.195f, 0.495f, 0.21f, 0.21f}},
    {"SmallHeadTakesTheSmallestRegion", false, {}, {0.5f, 0.5f, 0.005f}, kWide, {0.483125f, 0.47f, 0.03375f, 0.06f}},
    {"LargeHeadTakesTheWholeHeight", false, {}, {0.5f, 0.5f, 0.3f}, 1.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
    {"TallFrame", true, {0.45f, 0.65f, 0.55f, 0.75f}, {}, 9.0f / 16.0f, {0.31333333f, 0.595f, 0.37333333f, 0.21f}},
    {"DegenerateAspect", false, {}, {0.5f, 0.5f, 0.05f}, 0.0f, {-0.55f, 0.395f, 2.1f, 0.21f}},
};

class NextFaceRoiTest : public testing::TestWithParam<RoiCase> {};

TEST_P(NextFaceRoiTest, Region) {
  const RoiCase& c = GetParam();
  SubjectInfo info;
  info.hasFace = c.hasFace;
  std::copy(c.face, c.face + 4, info.face);
  std::copy(c.head, c.head + 3, info.head);
  float roi[4];
  NextFaceRoi(info, c.aspect, roi);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(roi[k], c.roi[k], 1e-6f) << "roi[" << k << "]";
}

INSTANTIATE_TEST_SUITE_P(Records, NextFaceRoiTest, testing::ValuesIn(kRoiCases),
                         [](const testing::TestParamInfo<RoiCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// The real detector on the sample's face, decoded from our engine's outputs and from the runtime's.

// The square of the sample around the face (x 110..350, y 0..240 of 512), as bottom-first RGBA bytes.
std::vector<uint8_t> FaceCropBytes() {
  std::vector<float> rgb;
  std::string error;
  EXPECT_TRUE(fxnn::test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 110, 0, 240, 240, kSide, kSide, rgb, &error))
      << error;
  std::vector<uint8_t> crop(kSide * kSide * 4, 255);
  if (rgb.empty()) return crop;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = rgb[(static_cast<size_t>(y) * kSide + x) * 3 + c];
        crop[(static_cast<size_t>(kSide - 1 - y) * kSide + x) * 4 + c] = static_cast<uint8_t>(std::lround(v * 255));
      }
    }
  }
  return crop;
}

const std::vector<float>* OutputOfSize(const std::vector<std::vector<float>>& outputs, size_t size) {
  auto match = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.size() == size; });
  return match == outputs.end() ? nullptr : &*match;
}

TEST(FaceDecodeOracleTest, SameFaceAsTheRuntime) {
  const std::string missing = fxtest::OracleMissing(fxtest::kFaceFile);
  ASSERT_TRUE(missing.empty()) << missing;

  const std::vector<uint8_t> crop = FaceCropBytes();
  fxnn::Net net;
  net.Load(fxnn::face_sr_model);
  std::vector<float>& input = net.bufs[net.input];
  ASSERT_EQ(input.size(), static_cast<size_t>(kSide * kSide * 3));
  FaceInput(crop.data(), input.data());
  net.Run();

  std::vector<std::vector<float>> theirs;
  std::string error;
  ASSERT_TRUE(fxtest::RunOracle(fxtest::kFaceFile, kSide, kSide, 3, input, theirs, &error)) << error;
  const std::vector<float>* regressions = OutputOfSize(theirs, kFaceAnchors * kFaceRegressions);
  const std::vector<float>* logits = OutputOfSize(theirs, kFaceAnchors);
  ASSERT_NE(regressions, nullptr) << "no runtime output of " << kFaceAnchors * kFaceRegressions << " values";
  ASSERT_NE(logits, nullptr) << "no runtime output of " << kFaceAnchors << " values";

  const std::vector<float> anchors = FaceAnchors();
  const FaceHit ours = DecodeFace(net.bufs[net.out0].data(), net.bufs[net.out1].data(), anchors);
  const FaceHit runtime = DecodeFace(regressions->data(), logits->data(), anchors);
  std::printf("face: anchor %d score %.6f box %.4f %.4f %.4f %.4f (runtime: anchor %d score %.6f)\n", ours.anchor,
              ours.score, ours.box[0], ours.box[1], ours.box[2], ours.box[3], runtime.anchor, runtime.score);
  ASSERT_TRUE(ours.found);
  ASSERT_TRUE(runtime.found);
  EXPECT_EQ(ours.anchor, runtime.anchor);
  EXPECT_NEAR(ours.score, runtime.score, 1e-4f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(ours.box[k], runtime.box[k], 1e-4f) << "box[" << k << "]";

  // The face in the crop: about x 40..190 and y 20..190 of its 240 source pixels (y down). The detector's box
  // (brows to chin) lies inside that and is a sizeable part of it.
  const float cx = (ours.box[0] + ours.box[2]) / 2, cy = (ours.box[1] + ours.box[3]) / 2;
  EXPECT_GT(cx, 40 / 240.f);
  EXPECT_LT(cx, 190 / 240.f);
  EXPECT_GT(cy, 20 / 240.f);
  EXPECT_LT(cy, 190 / 240.f);
  EXPECT_GT(ours.box[0], 30 / 240.f);
  EXPECT_LT(ours.box[2], 200 / 240.f);
  EXPECT_GT(ours.box[1], 10 / 240.f);
  EXPECT_LT(ours.box[3], 200 / 240.f);
  EXPECT_GT(ours.box[2] - ours.box[0], 0.2f);
  EXPECT_GT(ours.box[3] - ours.box[1], 0.2f);
}

}  // namespace
}  // namespace fx
