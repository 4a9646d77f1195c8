// One analysis job at a time on the real networks, without the worker thread: the sample picture as the read-back
// delivers it (RGBA, bottom row first) at both analysis shapes, the mask bytes, the temporal smoothing from job to
// job and across shape changes, and the face stage with and without a crop. The smoothing formula and the byte
// conversion are also checked on their own.
#include "subject/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "nn/model.h"
#include "nn/net.h"
#include "subject/face.h"
#include "tests/nn/pictures.h"

namespace fx {
namespace {

constexpr int kSide = kFaceSize;

// ---------------------------------------------------------------------------------------------------------------
// Jobs made from the sample picture.

// A stage on which the finder found somebody across the whole frame: the segmentation runs, and its first mask is
// kept whole.
Stage Everyone() {
  Stage stage;
  PersonBox all;
  all.box[2] = all.box[3] = 1;
  all.score = 1;
  stage.Found(&all, 1);
  return stage;
}

// Top-first float RGB (k / 255) to bottom-first RGBA bytes, appended to `bytes`.
void AppendBytes(const std::vector<float>& rgb, int width, int height, std::vector<uint8_t>& bytes) {
  const size_t start = bytes.size();
  bytes.resize(start + static_cast<size_t>(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bytes.data() + start + static_cast<size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[4 * x + c] = static_cast<uint8_t>(std::lround(rgb[(static_cast<size_t>(y) * width + x) * 3 + c] * 255));
      }
    }
  }
}

// The analysis image of the sample: the whole square, or its middle 16:9 band for the landscape shape. `mirror`
// flips it left to right, a different picture of the same person.
std::vector<uint8_t> SampleJob(int width, int height, bool mirror = false) {
  std::vector<float> rgb;
  std::string error;
  const int y0 = height == width ? 0 : 112, cropH = height == width ? 512 : 288;
  EXPECT_TRUE(fxnn::test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 0, y0, 512, cropH, width, height, rgb, &error))
      << error;
  rgb.resize(static_cast<size_t>(width) * height * 3);
  if (mirror) {
    for (int y = 0; y < height; ++y) {
      float* row = rgb.data() + static_cast<size_t>(y) * width * 3;
      for (int x = 0; x < width / 2; ++x) std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * (width - 1 - x));
    }
  }
  std::vector<uint8_t> bytes;
  AppendBytes(rgb, width, height, bytes);
  return bytes;
}

// The square around the face (x 110..350, y 0..240 of the 512 sample) as a face crop behind the job's image.
void AppendFaceCrop(std::vector<uint8_t>& job) {
  std::vector<float> rgb;
  std::string error;
  EXPECT_TRUE(fxnn::test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 110, 0, 240, 240, kSide, kSide, rgb, &error))
      << error;
  rgb.resize(kSide * kSide * 3);
  AppendBytes(rgb, kSide, kSide, job);
}

// Where that crop lies in the square frame's uv (y up): x0, y0, w, h.
const float kFaceCropRoi[4] = {110 / 512.f, 1 - 240 / 512.f, 240 / 512.f, 240 / 512.f};
// The astronaut's face in the square frame's uv: x 150..300, y 20..190 of 512 from the top.
const float kFaceUv[4] = {150 / 512.f, 1 - 190 / 512.f, 300 / 512.f, 1 - 20 / 512.f};

// The segmentation network's own output on a job, prepared by hand: top row first, bytes times the float nearest
// 1/255 (as the read-back's bytes are scaled everywhere).
std::vector<float> NetworkMask(const std::vector<uint8_t>& job, int width, int height) {
  fxnn::Net net;
  net.Load(height == 144 ? fxnn::seg_land_model : fxnn::seg_sq_model);
  float* input = net.bufs[net.input].data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = job.data() + static_cast<size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) input[(static_cast<size_t>(y) * width + x) * 3 + c] = row[4 * x + c] * 0.003921569f;
    }
  }
  net.Run();
  const std::vector<float>& out = net.bufs[net.out0];
  return std::vector<float>(out.begin(), out.begin() + static_cast<ptrdiff_t>(width) * height);
}

// Index of the first value that differs bit for bit, or -1.
ptrdiff_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// The sample at both shapes.

struct ShapeCase {
  const char* name;
  int width, height;
  float faceUv[4];  // the part of the face inside this frame, uv
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const ShapeCase kShapes[] = {
    {"Landscape", 256, 144, {150 / 512.f, 1 - 78 / 288.f, 300 / 512.f, 1.0f}},  // the band starts at y 112
    {"Square", 256, 256, {kFaceUv[0], kFaceUv[1], kFaceUv[2], kFaceUv[3]}},
};

class AnalysisShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(AnalysisShapeTest, FindsTheAstronaut) {
  const ShapeCase& c = GetParam();
  const std::vector<uint8_t> job = SampleJob(c.width, c.height);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), c.width, c.height, false, kFaceCropRoi, stage, info);
  std::printf("%s: box %.3f %.3f %.3f %.3f head %.3f %.3f %.3f coverage %.3f personLum %.3f %.3f %.3f\n", c.name,
              info.box[0], info.box[1], info.box[2], info.box[3], info.head[0], info.head[1], info.head[2],
              info.coverage, info.personLum[0], info.personLum[1], info.personLum[2]);
  ASSERT_TRUE(info.hasPerson);
  // The box holds the face and reaches the frame's bottom, where the suit is cut off.
  EXPECT_LE(info.box[0], c.faceUv[0]);
  EXPECT_LE(info.box[1], 0.05f);
  EXPECT_GE(info.box[2], c.faceUv[2]);
  EXPECT_GE(info.box[3], c.faceUv[3] - 0.05f);
  // The head estimate falls on the face.
  EXPECT_GT(info.head[0], c.faceUv[0]);
  EXPECT_LT(info.head[0], c.faceUv[2]);
  EXPECT_GT(info.head[1], c.faceUv[1]);
  EXPECT_LT(info.head[1], c.faceUv[3]);
  EXPECT_GT(info.coverage, 0.2f);
  EXPECT_LT(info.coverage, 0.8f);
  EXPECT_FALSE(info.alphaCutout);
  EXPECT_EQ(info.maskChange, 0.0f) << "the first job has nothing to be smoothed against";

  // The mask bytes are the mask, bottom row first.
  ASSERT_EQ(analysis.probs.size(), static_cast<size_t>(c.width) * c.height);
  ASSERT_EQ(analysis.maskBytes.size(), analysis.probs.size());
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      ASSERT_EQ(analysis.maskBytes[static_cast<size_t>(c.height - 1 - y) * c.width + x],
                MaskByte(analysis.probs[static_cast<size_t>(y) * c.width + x]))
          << "x " << x << " y " << y;
    }
  }
}

// The first job's mask is the network's output on the job's picture, read top row first, as it comes.
TEST_P(AnalysisShapeTest, FirstJobIsTheNetworkOutput) {
  const ShapeCase& c = GetParam();
  const std::vector<uint8_t> job = SampleJob(c.width, c.height);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), c.width, c.height, false, kFaceCropRoi, stage, info);
  const ptrdiff_t at = FirstDifference(analysis.probs, NetworkMask(job, c.width, c.height));
  EXPECT_EQ(at, -1) << "the mask differs from the network's output at pixel " << at;
}

INSTANTIATE_TEST_SUITE_P(Shapes, AnalysisShapeTest, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// From job to job.

TEST(AnalysisSequenceTest, SamePictureAgainIsUnchanged) {
  const std::vector<uint8_t> job = SampleJob(256, 144);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), 256, 144, false, kFaceCropRoi, stage, info);
  const std::vector<float> first = analysis.probs;
  const std::vector<uint8_t> firstBytes = analysis.maskBytes;
  analysis.Run(job.data(), 256, 144, false, kFaceCropRoi, stage, info);
  EXPECT_EQ(info.maskChange, 0.0f);
  EXPECT_EQ(FirstDifference(analysis.probs, first), -1);
  EXPECT_EQ(analysis.maskBytes, firstBytes);
}

TEST(AnalysisSequenceTest, ChangedPictureIsSmoothedAgainstTheLastMask) {
  const std::vector<uint8_t> job = SampleJob(256, 256), mirrored = SampleJob(256, 256, true);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), 256, 256, false, kFaceCropRoi, stage, info);
  const std::vector<float> previous = analysis.probs;
  analysis.Run(mirrored.data(), 256, 256, false, kFaceCropRoi, stage, info);
  std::vector<float> expected = NetworkMask(mirrored, 256, 256);
  const float change = SmoothMask(expected.data(), previous.data(), 256 * 256);
  std::printf("mask change after mirroring: %.4f\n", info.maskChange);
  EXPECT_GT(info.maskChange, 0.01f);
  EXPECT_EQ(info.maskChange, change);
  const ptrdiff_t at = FirstDifference(analysis.probs, expected);
  EXPECT_EQ(at, -1) << "the smoothed mask differs at pixel " << at;
}

// Each change of the analysis shape starts afresh: no smoothing against a mask of the other shape, nor against the
// mask from before the change.
TEST(AnalysisSequenceTest, ShapeChangeIsNotSmoothed) {
  struct Step {
    int height;
    bool mirror;
  };
  const Step steps[] = {{144, false}, {256, false}, {144, true}};
  Analysis analysis;
  Stage stage = Everyone();
  for (size_t k = 0; k < 3; ++k) {
    const Step& s = steps[k];
    const std::vector<uint8_t> job = SampleJob(256, s.height, s.mirror);
    SubjectInfo info;
    analysis.Run(job.data(), 256, s.height, false, kFaceCropRoi, stage, info);
    EXPECT_TRUE(info.hasPerson) << "job " << k;
    EXPECT_EQ(info.maskChange, 0.0f) << "job " << k;
    const ptrdiff_t at = FirstDifference(analysis.probs, NetworkMask(job, 256, s.height));
    EXPECT_EQ(at, -1) << "job " << k << ": the mask differs from the network's output at pixel " << at;
    ASSERT_EQ(analysis.maskBytes.size(), static_cast<size_t>(256) * s.height) << "job " << k;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The face stage.

struct FaceRegionCase {
  const char* name;
  float roi[4];  // the region the crop is said to come from
};

void PrintTo(const FaceRegionCase& c, std::ostream* os) { *os << c.name; }

const FaceRegionCase kFaceRegions[] = {
    {"WhereTheCropWasCut", {kFaceCropRoi[0], kFaceCropRoi[1], kFaceCropRoi[2], kFaceCropRoi[3]}},
    {"ElsewhereAndLarger", {0.1f, 0.2f, 0.5f, 0.6f}},
};

class AnalysisFaceTest : public testing::TestWithParam<FaceRegionCase> {};

TEST_P(AnalysisFaceTest, FaceInsideTheRegion) {
  const float* roi = GetParam().roi;
  std::vector<uint8_t> job = SampleJob(256, 256);
  AppendFaceCrop(job);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), 256, 256, true, roi, stage, info);
  ASSERT_TRUE(info.hasPerson);
  ASSERT_TRUE(info.hasFace);
  EXPECT_GT(info.faceScore, 0.5f);
  EXPECT_LE(info.faceScore, 1.0f);
  EXPECT_GE(info.face[0], roi[0]);
  EXPECT_GE(info.face[1], roi[1]);
  EXPECT_LE(info.face[2], roi[0] + roi[2]);
  EXPECT_LE(info.face[3], roi[1] + roi[3]);
  EXPECT_LT(info.face[0], info.face[2]);
  EXPECT_LT(info.face[1], info.face[3]);
  // In the crop (y down) the face sits at the same place whatever region it is said to come from: about
  // x 0.26..0.69, y 0.31..0.74 on the sample.
  const float crop[4] = {(info.face[0] - roi[0]) / roi[2], 1 - (info.face[3] - roi[1]) / roi[3],
                         (info.face[2] - roi[0]) / roi[2], 1 - (info.face[1] - roi[1]) / roi[3]};
  const float expected[4] = {0.26f, 0.31f, 0.69f, 0.74f};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(crop[k], expected[k], 0.03f) << "crop box[" << k << "]";
}

INSTANTIATE_TEST_SUITE_P(Regions, AnalysisFaceTest, testing::ValuesIn(kFaceRegions),
                         [](const testing::TestParamInfo<FaceRegionCase>& info) { return info.param.name; });

TEST(AnalysisFaceOnSampleTest, BoxLiesOnTheFaceInTheFrame) {
  std::vector<uint8_t> job = SampleJob(256, 256);
  AppendFaceCrop(job);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), 256, 256, true, kFaceCropRoi, stage, info);
  ASSERT_TRUE(info.hasFace);
  const float cx = (info.face[0] + info.face[2]) / 2, cy = (info.face[1] + info.face[3]) / 2;
  EXPECT_GT(cx, kFaceUv[0]);
  EXPECT_LT(cx, kFaceUv[2]);
  EXPECT_GT(cy, kFaceUv[1]);
  EXPECT_LT(cy, kFaceUv[3]);
}

TEST(AnalysisFaceOnSampleTest, NoFaceWithoutTheFaceStage) {
  // The crop is there, but the job does not ask for it.
  std::vector<uint8_t> job = SampleJob(256, 256);
  AppendFaceCrop(job);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  info.hasFace = true;
  info.faceScore = 0.9f;
  std::fill(info.face, info.face + 4, 0.5f);
  analysis.Run(job.data(), 256, 256, false, kFaceCropRoi, stage, info);
  EXPECT_TRUE(info.hasPerson);
  EXPECT_FALSE(info.hasFace);
  EXPECT_EQ(info.faceScore, 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.face[k], 0.0f) << "face[" << k << "]";
}

// A flat grey frame holds no person, so the face in the crop is not looked for. The same job shows the frame's luma
// points and the alpha cut-out on bytes as the read-back delivers them.
TEST(AnalysisFaceOnSampleTest, NoPersonNoFace) {
  std::vector<uint8_t> job(256 * 144 * 4, 128);
  for (int i = 0; i < 185; ++i) job[static_cast<size_t>(i) * 4 + 3] = 127;
  AppendFaceCrop(job);
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  analysis.Run(job.data(), 256, 144, true, kFaceCropRoi, stage, info);
  ASSERT_FALSE(info.hasPerson) << "the network sees a person in a flat grey frame";
  EXPECT_FALSE(info.hasFace);
  EXPECT_EQ(info.faceScore, 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.face[k], 0.0f) << "face[" << k << "]";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(info.frameLum[k], 0.5078125f) << "frameLum[" << k << "]";
  EXPECT_TRUE(info.alphaCutout);
}

// ---------------------------------------------------------------------------------------------------------------
// The stage: nobody found, nothing marked; a cut or a lost person asks for the finder.

// The finder found nobody twice: the network does not run, however much of the picture it would mark, and the
// record shows no person; the frame's statistics still come from the picture.
TEST(AnalysisStageTest, NobodyOnStageMarksNothing) {
  const std::vector<uint8_t> job = SampleJob(256, 256);
  Analysis analysis;
  Stage stage;
  SubjectInfo info;
  EXPECT_FALSE(analysis.Run(job.data(), 256, 256, false, kFaceCropRoi, stage, info));
  EXPECT_FALSE(info.hasPerson);
  EXPECT_EQ(info.coverage, 0.0f);
  EXPECT_EQ(std::count(analysis.maskBytes.begin(), analysis.maskBytes.end(), 0), 256 * 256);
  // The same picture with the person found is the astronaut again.
  Stage found = Everyone();
  EXPECT_FALSE(analysis.Run(job.data(), 256, 256, false, kFaceCropRoi, found, info));
  EXPECT_TRUE(info.hasPerson);
}

TEST(AnalysisStageTest, CutOrLostPersonAsksForTheFinder) {
  const std::vector<uint8_t> sample = SampleJob(256, 144);
  const std::vector<uint8_t> black(256 * 144 * 4, 0);
  struct Step {
    const std::vector<uint8_t>* job;
    bool ask;
    const char* why;
  } steps[] = {
      {&sample, false, "the first picture"},
      {&sample, false, "the same picture, the person where the mask is"},
      {&black, true, "a cut to black, where the person's reach is empty"},
      {&black, true, "still nobody in the reach"},
      {&sample, true, "a cut back"},
  };
  Analysis analysis;
  Stage stage = Everyone();
  SubjectInfo info;
  for (const Step& step : steps) {
    EXPECT_EQ(analysis.Run(step.job->data(), 256, 144, false, kFaceCropRoi, stage, info), step.ask) << step.why;
  }
}

TEST(AnalysisStageTest, PictureChange) {
  const float grey[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  const float white[6] = {1, 1, 1, 1, 1, 1};
  const float half[6] = {1, 1, 1, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(PictureChange(grey, grey, 2), 0.0f);
  EXPECT_FLOAT_EQ(PictureChange(white, grey, 2), 0.5f);
  EXPECT_FLOAT_EQ(PictureChange(half, grey, 2), 0.25f);
}

// ---------------------------------------------------------------------------------------------------------------
// Mask bytes and smoothing, on their own.

struct ByteCase {
  const char* name;
  float value;
  uint8_t byte;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

const ByteCase kByteCases[] = {
    {"HalfRoundsUp", 0.5f, 128},
    {"AboveOneClamps", 1.2f, 255},
    {"BelowZeroClamps", -0.1f, 0},
    {"NaNIsZero", std::numeric_limits<float>::quiet_NaN(), 0},
    {"AlmostOne", 0.999f, 255},
    {"SmallRoundsToOne", 0.002f, 1},
    {"Zero", 0.0f, 0},
    {"One", 1.0f, 255},
};

class MaskByteTest : public testing::TestWithParam<ByteCase> {};

TEST_P(MaskByteTest, Byte) { EXPECT_EQ(MaskByte(GetParam().value), GetParam().byte); }

INSTANTIATE_TEST_SUITE_P(Values, MaskByteTest, testing::ValuesIn(kByteCases),
                         [](const testing::TestParamInfo<ByteCase>& info) { return info.param.name; });

struct SmoothCase {
  const char* name;
  std::vector<float> next, prev, smoothed;
  float change;
};

void PrintTo(const SmoothCase& c, std::ostream* os) { *os << c.name; }

const SmoothCase kSmoothCases[] = {
    // A confident new value is taken at once; an undecided one (0.5) moves 35 % of the way.
    {"ZeroToOneSwitchesFully", {1}, {0}, {1}, 1},
    {"OneToZeroSwitchesFully", {0}, {1}, {0}, 1},
    {"PointTwoToHalfMovesTo0305", {0.5f}, {0.2f}, {0.305f}, 0.3f},
    {"Unchanged", {0.7f}, {0.7f}, {0.7f}, 0},
    // k = 0.35 + 0.65 x 0.8 = 0.87 for 0.9: 0.1 + 0.87 x 0.8.
    {"ChangeIsTheMeanOverPixels", {1, 0.5f, 0.5f, 0.9f}, {0, 0.2f, 0.5f, 0.1f}, {1, 0.305f, 0.5f, 0.796f}, 0.525f},
};

class SmoothMaskTest : public testing::TestWithParam<SmoothCase> {};

TEST_P(SmoothMaskTest, Values) {
  const SmoothCase& c = GetParam();
  std::vector<float> probs = c.next;
  const float change = SmoothMask(probs.data(), c.prev.data(), static_cast<int32_t>(probs.size()));
  EXPECT_NEAR(change, c.change, 1e-6f);
  for (size_t i = 0; i < probs.size(); ++i) EXPECT_NEAR(probs[i], c.smoothed[i], 1e-6f) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Pixels, SmoothMaskTest, testing::ValuesIn(kSmoothCases),
                         [](const testing::TestParamInfo<SmoothCase>& info) { return info.param.name; });

}  // namespace
}  // namespace fx
