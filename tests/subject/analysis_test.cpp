// One analysis job at a time on the real networks, without the worker thread: the sample picture as the read-back
// delivers it (RGBA, bottom row first), in a square and a wide frame with the followed person's crop, the merged
// mask and its bytes, the smoothing from job to job, the gate (nobody followed: nothing marked), the finder asked
// after a cut or a lost person, and the face stage with and without a crop. The smoothing formula and the byte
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

// A part of the sample (x0, y0, w, h in its 512 pixels) at width x height, appended to `bytes`; `mirror` flips it
// left to right, a different picture of the same person.
void AppendSample(int x0, int y0, int w, int h, int width, int height, std::vector<uint8_t>& bytes,
                  bool mirror = false) {
  std::vector<float> rgb;
  std::string error;
  EXPECT_TRUE(fxnn::test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", x0, y0, w, h, width, height, rgb, &error))
      << error;
  rgb.resize(static_cast<size_t>(width) * height * 3);
  if (mirror) {
    for (int y = 0; y < height; ++y) {
      float* row = rgb.data() + static_cast<size_t>(y) * width * 3;
      for (int x = 0; x < width / 2; ++x) std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * (width - 1 - x));
    }
  }
  AppendBytes(rgb, width, height, bytes);
}

// Two frames made from the sample: the whole square, and its middle 16:9 band (rows 112..400), each with the crop
// of the person a followed person's job carries: the whole square, and the band's middle square.
struct Frame {
  const char* name;
  int overviewHeight;  // of 256 columns
  float aspect;
  int bandY0, bandH;             // the sample's rows the frame shows
  float crop[4];                 // the person's crop in the frame's uv
  int cropX0, cropY0, cropSide;  // the same crop in the sample's pixels
  float faceUv[4];               // the part of the face inside the frame, uv
};

void PrintTo(const Frame& f, std::ostream* os) { *os << f.name; }

// The astronaut's face in the square frame's uv: x 150..300, y 20..190 of 512 from the top.
const float kFaceUv[4] = {150 / 512.f, 1 - 190 / 512.f, 300 / 512.f, 1 - 20 / 512.f};

const Frame kFrames[] = {
    {"Square", 256, 1.0f, 0, 512, {0, 0, 1, 1}, 0, 0, 512, {kFaceUv[0], kFaceUv[1], kFaceUv[2], kFaceUv[3]}},
    {"Landscape",
     144,
     512 / 288.f,
     112,
     288,
     {112 / 512.f, 0, 288 / 512.f, 1},
     112,
     112,
     288,
     {150 / 512.f, 1 - 78 / 288.f, 300 / 512.f, 1.0f}},
};

// The job of a frame with the followed person `person` (1 with Everyone; -1: none) and its crop; `face` appends
// the face crop.
AnalysisJob JobOf(const Frame& f, bool face = false, int32_t person = 1) {
  AnalysisJob job;
  job.width = 256;
  job.height = f.overviewHeight;
  job.aspect = f.aspect;
  if (person >= 0) {
    job.crops = 1;
    job.person[0] = person;
    std::copy(f.crop, f.crop + 4, job.crop[0]);
  }
  job.face = face;
  return job;
}

// `mirrorCrop` flips the crop alone: the same frame, another picture of the person in her crop.
std::vector<uint8_t> BytesOf(const Frame& f, bool face = false, bool mirrorCrop = false) {
  std::vector<uint8_t> bytes;
  AppendSample(0, f.bandY0, 512, f.bandH, 256, f.overviewHeight, bytes);
  AppendSample(f.cropX0, f.cropY0, f.cropSide, f.cropSide, kCropSide, kCropSide, bytes, mirrorCrop);
  // The square around the face (x 110..350, y 0..240 of the sample).
  if (face) AppendSample(110, 0, 240, 240, kSide, kSide, bytes);
  return bytes;
}

// Where that face crop lies in the square frame's uv (y up): x0, y0, w, h.
const float kFaceCropRoi[4] = {110 / 512.f, 1 - 240 / 512.f, 240 / 512.f, 240 / 512.f};

// A stage on which the finder found one person (id 1) across the whole frame of this aspect.
Stage Everyone(float aspect) {
  Stage stage;
  stage.SetAspect(aspect);
  PersonBox all;
  all.box[2] = all.box[3] = 1;
  all.score = 1;
  stage.Found(&all, 1);
  return stage;
}

// The segmentation network's own output on a kCropSide square crop given as bottom-first bytes: top row first,
// bytes times the float nearest 1/255 (as the read-back's bytes are scaled everywhere).
std::vector<float> NetworkMask(const uint8_t* crop) {
  fxnn::Net net;
  net.Load(fxnn::seg_sq_model);
  float* input = net.bufs[net.input].data();
  for (int y = 0; y < kCropSide; ++y) {
    const uint8_t* row = crop + static_cast<size_t>(kCropSide - 1 - y) * kCropSide * 4;
    for (int x = 0; x < kCropSide; ++x) {
      for (int c = 0; c < 3; ++c) {
        input[(static_cast<size_t>(y) * kCropSide + x) * 3 + c] = row[4 * x + c] * 0.003921569f;
      }
    }
  }
  net.Run();
  const std::vector<float>& out = net.bufs[net.out0];
  return std::vector<float>(out.begin(), out.begin() + kCropSide * kCropSide);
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
// The sample's person, followed in its crop.

class AnalysisFrameTest : public testing::TestWithParam<Frame> {};

TEST_P(AnalysisFrameTest, FindsTheAstronaut) {
  const Frame& f = GetParam();
  const std::vector<uint8_t> bytes = BytesOf(f);
  Analysis analysis;
  Stage stage = Everyone(f.aspect);
  SubjectInfo info;
  analysis.Run(bytes.data(), JobOf(f), stage, info);
  std::printf("%s: box %.3f %.3f %.3f %.3f head %.3f %.3f %.3f coverage %.3f personLum %.3f %.3f %.3f\n", f.name,
              info.box[0], info.box[1], info.box[2], info.box[3], info.head[0], info.head[1], info.head[2],
              info.coverage, info.personLum[0], info.personLum[1], info.personLum[2]);
  ASSERT_TRUE(info.hasPerson);
  // The box holds the face and reaches the frame's bottom, where the suit is cut off.
  EXPECT_LE(info.box[0], f.faceUv[0]);
  EXPECT_LE(info.box[1], 0.05f);
  EXPECT_GE(info.box[2], f.faceUv[2]);
  EXPECT_GE(info.box[3], f.faceUv[3] - 0.05f);
  // The head estimate falls on the face.
  EXPECT_GT(info.head[0], f.faceUv[0]);
  EXPECT_LT(info.head[0], f.faceUv[2]);
  EXPECT_GT(info.head[1], f.faceUv[1]);
  EXPECT_LT(info.head[1], f.faceUv[3]);
  EXPECT_GT(info.coverage, 0.2f);
  EXPECT_LT(info.coverage, 0.8f);
  EXPECT_FALSE(info.alphaCutout);
  EXPECT_EQ(info.maskChange, 0.0f) << "the first job has nothing to be smoothed against";
  // The mask is the merged mask at the frame's aspect, its bytes bottom row first.
  const int32_t w = stage.MergedWidth(), h = stage.MergedHeight();
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, f.aspect == 1.0f ? 512 : 288);
  ASSERT_EQ(analysis.probs.size(), static_cast<size_t>(w) * h);
  ASSERT_EQ(analysis.maskBytes.size(), analysis.probs.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(analysis.maskBytes[static_cast<size_t>(h - 1 - y) * w + x],
                MaskByte(analysis.probs[static_cast<size_t>(y) * w + x]))
          << "x " << x << " y " << y;
    }
  }
  // The person's box follows the mask: it no longer spans the whole frame where the frame is wider than she is.
  ASSERT_EQ(stage.Count(), 1);
  if (f.aspect > 1) {
    EXPECT_GT(stage.At(0).box[0], 0.1f);
  }
}

// The crop's segmentation is the network's output on the crop's picture, read top row first, as it comes.
TEST_P(AnalysisFrameTest, CropIsSegmentedByTheNetwork) {
  const Frame& f = GetParam();
  const std::vector<uint8_t> bytes = BytesOf(f);
  Analysis analysis;
  Stage stage = Everyone(f.aspect);
  SubjectInfo info;
  analysis.Run(bytes.data(), JobOf(f), stage, info);
  const size_t overview = static_cast<size_t>(256) * f.overviewHeight * 4;
  const ptrdiff_t at = FirstDifference(analysis.cropProbs, NetworkMask(bytes.data() + overview));
  EXPECT_EQ(at, -1) << "the crop's mask differs from the network's output at pixel " << at;
}

INSTANTIATE_TEST_SUITE_P(Frames, AnalysisFrameTest, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<Frame>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// From job to job.

TEST(AnalysisSequenceTest, SamePictureAgainIsUnchanged) {
  const Frame& f = kFrames[1];
  const std::vector<uint8_t> bytes = BytesOf(f);
  Analysis analysis;
  Stage stage = Everyone(f.aspect);
  SubjectInfo info;
  analysis.Run(bytes.data(), JobOf(f), stage, info);
  const std::vector<float> first = analysis.probs;
  const std::vector<uint8_t> firstBytes = analysis.maskBytes;
  analysis.Run(bytes.data(), JobOf(f), stage, info);
  EXPECT_EQ(info.maskChange, 0.0f);
  EXPECT_EQ(FirstDifference(analysis.probs, first), -1);
  EXPECT_EQ(analysis.maskBytes, firstBytes);
}

TEST(AnalysisSequenceTest, ChangedPictureIsSmoothedAgainstTheLastMask) {
  const Frame& f = kFrames[0];
  const std::vector<uint8_t> bytes = BytesOf(f), mirrored = BytesOf(f, false, true);
  Analysis analysis;
  Stage stage = Everyone(f.aspect);
  SubjectInfo info;
  analysis.Run(bytes.data(), JobOf(f), stage, info);
  const std::vector<float> previous = analysis.probs;
  analysis.Run(mirrored.data(), JobOf(f), stage, info);
  std::printf("mask change after mirroring: %.4f\n", info.maskChange);
  EXPECT_GT(info.maskChange, 0.01f);
  EXPECT_TRUE(info.hasPerson);
  // Smoothed: where the mask changed, it moved only part of the way unless the new value is certain.
  int between = 0;
  for (size_t i = 0; i < previous.size(); ++i) {
    const float q = previous[i], p = analysis.probs[i];
    if (std::fabs(p - q) > 0.2f && p > 0.05f && p < 0.95f) ++between;
  }
  EXPECT_GT(between, 0);
}

// A job with another frame aspect starts the stage again: nobody is followed until the finder looks.
TEST(AnalysisSequenceTest, AspectChangeEmptiesTheStage) {
  Analysis analysis;
  Stage stage = Everyone(kFrames[0].aspect);
  SubjectInfo info;
  analysis.Run(BytesOf(kFrames[0]).data(), JobOf(kFrames[0]), stage, info);
  ASSERT_TRUE(info.hasPerson);
  analysis.Run(BytesOf(kFrames[1]).data(), JobOf(kFrames[1]), stage, info);
  EXPECT_FALSE(stage.Open());
  EXPECT_FALSE(info.hasPerson);
  EXPECT_EQ(analysis.maskBytes.size(), static_cast<size_t>(512) * 288);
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
  const std::vector<uint8_t> bytes = BytesOf(kFrames[0], true);
  AnalysisJob job = JobOf(kFrames[0], true);
  std::copy(roi, roi + 4, job.roi);
  Analysis analysis;
  Stage stage = Everyone(1);
  SubjectInfo info;
  analysis.Run(bytes.data(), job, stage, info);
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
  const std::vector<uint8_t> bytes = BytesOf(kFrames[0], true);
  AnalysisJob job = JobOf(kFrames[0], true);
  std::copy(kFaceCropRoi, kFaceCropRoi + 4, job.roi);
  Analysis analysis;
  Stage stage = Everyone(1);
  SubjectInfo info;
  analysis.Run(bytes.data(), job, stage, info);
  ASSERT_TRUE(info.hasFace);
  const float cx = (info.face[0] + info.face[2]) / 2, cy = (info.face[1] + info.face[3]) / 2;
  EXPECT_GT(cx, kFaceUv[0]);
  EXPECT_LT(cx, kFaceUv[2]);
  EXPECT_GT(cy, kFaceUv[1]);
  EXPECT_LT(cy, kFaceUv[3]);
}

TEST(AnalysisFaceOnSampleTest, NoFaceWithoutTheFaceStage) {
  // The crop is there, but the job does not ask for it.
  const std::vector<uint8_t> bytes = BytesOf(kFrames[0], true);
  AnalysisJob job = JobOf(kFrames[0], false);
  std::copy(kFaceCropRoi, kFaceCropRoi + 4, job.roi);
  Analysis analysis;
  Stage stage = Everyone(1);
  SubjectInfo info;
  info.hasFace = true;
  info.faceScore = 0.9f;
  std::fill(info.face, info.face + 4, 0.5f);
  analysis.Run(bytes.data(), job, stage, info);
  EXPECT_TRUE(info.hasPerson);
  EXPECT_FALSE(info.hasFace);
  EXPECT_EQ(info.faceScore, 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.face[k], 0.0f) << "face[" << k << "]";
}

// A flat grey frame holds no person, so the face in the crop is not looked for, and the finder is asked to look
// again. The same job shows the frame's luma points and the alpha cut-out on bytes as the read-back delivers them.
TEST(AnalysisFaceOnSampleTest, NoPersonNoFace) {
  std::vector<uint8_t> bytes((256 * 144 + kCropSide * kCropSide) * 4, 128);
  for (int i = 0; i < 185; ++i) bytes[static_cast<size_t>(i) * 4 + 3] = 127;
  AppendSample(110, 0, 240, 240, kSide, kSide, bytes);
  AnalysisJob job = JobOf(kFrames[1], true);
  std::copy(kFaceCropRoi, kFaceCropRoi + 4, job.roi);
  Analysis analysis;
  Stage stage = Everyone(kFrames[1].aspect);
  SubjectInfo info;
  EXPECT_TRUE(analysis.Run(bytes.data(), job, stage, info)) << "the person was not in the crop";
  ASSERT_FALSE(info.hasPerson) << "the network sees a person in a flat grey frame";
  EXPECT_FALSE(info.hasFace);
  EXPECT_EQ(info.faceScore, 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.face[k], 0.0f) << "face[" << k << "]";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(info.frameLum[k], 0.5078125f) << "frameLum[" << k << "]";
  EXPECT_TRUE(info.alphaCutout);
}

// ---------------------------------------------------------------------------------------------------------------
// The stage: nobody found, nothing marked; a cut or a lost person asks for the finder.

// The finder found nobody twice: no crop comes and the network does not run, however much of the picture it would
// mark; the record shows no person; the frame's statistics still come from the picture.
TEST(AnalysisStageTest, NobodyOnStageMarksNothing) {
  const Frame& f = kFrames[0];
  const std::vector<uint8_t> bytes = BytesOf(f);
  Analysis analysis;
  Stage stage;
  stage.SetAspect(f.aspect);
  SubjectInfo info;
  EXPECT_FALSE(analysis.Run(bytes.data(), JobOf(f, false, -1), stage, info));
  EXPECT_FALSE(info.hasPerson);
  EXPECT_EQ(info.coverage, 0.0f);
  EXPECT_TRUE(analysis.cropProbs.empty()) << "the network ran";
  EXPECT_EQ(std::count(analysis.maskBytes.begin(), analysis.maskBytes.end(), 0), 512 * 512);
  // A job that still carries a crop of somebody no longer followed changes nothing either.
  EXPECT_FALSE(analysis.Run(bytes.data(), JobOf(f), stage, info));
  EXPECT_FALSE(info.hasPerson);
  EXPECT_TRUE(analysis.cropProbs.empty()) << "the network ran";
}

// A cut (the overview changed as a whole) asks for the finder, as a person lost from her crop does; who is
// followed after a cut is the finder's next look's to say (the stage's own tests).
TEST(AnalysisStageTest, CutAsksForTheFinder) {
  const Frame& f = kFrames[1];
  const std::vector<uint8_t> sample = BytesOf(f);
  const std::vector<uint8_t> black(sample.size(), 0);
  struct Step {
    const std::vector<uint8_t>* bytes;
    bool ask, followed;  // followed: the person in the mask
    const char* why;
  } steps[] = {
      {&sample, false, true, "the first picture"},
      {&sample, false, true, "the same picture, the person in her crop"},
      {&black, true, false, "a cut to black: the finder is asked, and she is not in her crop"},
      {&black, true, false, "still not in her crop: asked again"},
      {&sample, true, true, "a cut back, and she is in her crop again"},
  };
  Analysis analysis;
  Stage stage = Everyone(f.aspect);
  SubjectInfo info;
  for (const Step& step : steps) {
    EXPECT_EQ(analysis.Run(step.bytes->data(), JobOf(f), stage, info), step.ask) << step.why;
    EXPECT_TRUE(stage.Open()) << step.why << ": followed until the finder has looked";
    EXPECT_EQ(info.hasPerson, step.followed) << step.why;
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
