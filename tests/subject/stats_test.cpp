// The subject statistics on drawn masks and pictures: the largest 4-connected component, the person threshold, the
// box and head in uv, coverage, the alpha cut-out and the luma points. Masks are drawn as rectangles on the analysis
// image (rows from the top, as the worker holds them); expected values are worked out by hand from the pixels.
#include "subject/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kUv = 1e-6f;  // uv values are a few float operations away from the hand-worked figures

// Columns x0..x1 and rows y0..y1 (from the top), both inclusive, set to `value`.
struct Rect {
  int x0, y0, x1, y1;
  float value = 1.0f;
};

std::vector<float> DrawMask(int width, int height, const std::vector<Rect>& rects) {
  std::vector<float> probs(static_cast<size_t>(width) * height, 0.0f);
  for (const Rect& r : rects) {
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) probs[static_cast<size_t>(y) * width + x] = r.value;
    }
  }
  return probs;
}

// A blob of exactly `pixels` pixels, 10 columns wide, filled row by row from (x, y).
std::vector<Rect> Blob(int x, int y, int pixels) {
  std::vector<Rect> rects;
  if (pixels >= 10) rects.push_back({x, y, x + 9, y + pixels / 10 - 1});
  if (pixels % 10 != 0) rects.push_back({x, y + pixels / 10, x + pixels % 10 - 1, y + pixels / 10});
  return rects;
}

// `count` single pixels touching only at their corners, going down and right from (x, y).
std::vector<Rect> Diagonal(int x, int y, int count) {
  std::vector<Rect> rects;
  for (int k = 0; k < count; ++k) rects.push_back({x + k, y + k, x + k, y + k});
  return rects;
}

std::vector<Rect> Join(std::vector<Rect> a, const std::vector<Rect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A picture of one grey byte everywhere, as the worker prepares it (bytes times 1/255).
std::vector<float> GreyPicture(int width, int height, int byte) {
  return std::vector<float>(static_cast<size_t>(width) * height * 3, static_cast<float>(byte) * 0.003921569f);
}

// ---------------------------------------------------------------------------------------------------------------
// Largest component.

struct ComponentCase {
  const char* name;
  int width, height;
  std::vector<Rect> rects;
  int size, minX, maxX, minY, maxY;  // of the expected best component; size 0: none
  int components;                    // how many components the labels hold
};

void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }

const ComponentCase kComponentCases[] = {
    {"EmptyMask", 256, 144, {}, 0, 0, -1, 0, -1, 0},
    // Both 100 pixels; the right one starts a row higher, so it comes first in scan order.
    {"EqualBlobsFirstInScanOrderWins", 256, 144, {{200, 10, 209, 19}, {10, 11, 19, 20}}, 100, 200, 209, 10, 19, 2},
    {"LaterBlobWinsWhenStrictlyLarger", 256, 144, Join(Blob(200, 10, 100), Blob(10, 11, 101)), 101, 10, 19, 11, 21, 2},
    {"DiagonalPixelsAreNotConnected", 256, 144, Join(Diagonal(0, 0, 50), {{100, 100, 101, 101}}), 4, 100, 101, 100, 101,
     51},
    // Teeth hanging up from a bar: the scan meets each tooth's top separately, only the bar joins them.
    {"CombJoinedAtTheBottom",
     256,
     144,
     {{10, 10, 11, 30}, {20, 10, 21, 30}, {30, 10, 31, 30}, {10, 31, 31, 32}},
     3 * 2 * 21 + 22 * 2,
     10,
     31,
     10,
     32,
     1},
    // Pixel W - 1 of one row and pixel 0 of the next are neighbours in memory, not in the picture.
    {"RowsDoNotWrap", 256, 144, {{255, 0, 255, 4}, {0, 1, 0, 5}}, 5, 255, 255, 0, 4, 2},
    {"HalfIsOnJustBelowIsOff", 256, 144, {{0, 5, 9, 5, 0.5f}, {10, 5, 19, 5, 0.49999997f}}, 10, 0, 9, 5, 5, 1},
    {"NaNSplitsABar", 256, 144, {{0, 5, 29, 5}, {10, 5, 10, 5, kNaN}}, 19, 11, 29, 5, 5, 2},
    {"WholeSquareFrame", 256, 256, {{0, 0, 255, 255}}, 256 * 256, 0, 255, 0, 255, 1},
};

class LargestComponentTest : public testing::TestWithParam<ComponentCase> {};

TEST_P(LargestComponentTest, FindsTheExpectedComponent) {
  const ComponentCase& c = GetParam();
  const std::vector<float> probs = DrawMask(c.width, c.height, c.rects);
  std::vector<int32_t> labels, stack;
  const Component best = LargestComponent(probs.data(), c.width, c.height, labels, stack);
  EXPECT_EQ(best.size, c.size);
  if (c.size > 0) {
    EXPECT_EQ(best.minX, c.minX);
    EXPECT_EQ(best.maxX, c.maxX);
    EXPECT_EQ(best.minY, c.minY);
    EXPECT_EQ(best.maxY, c.maxY);
  } else {
    EXPECT_EQ(best.label, 0);
  }
  ASSERT_EQ(labels.size(), probs.size());
  int32_t highest = 0, withBestLabel = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    highest = std::max(highest, labels[i]);
    withBestLabel += best.size > 0 && labels[i] == best.label ? 1 : 0;
    // Exactly the pixels at or above one half carry a label.
    EXPECT_EQ(labels[i] != 0, probs[i] >= 0.5f) << "pixel " << i;
  }
  EXPECT_EQ(highest, c.components);
  if (c.size > 0) {
    EXPECT_EQ(withBestLabel, c.size);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, LargestComponentTest, testing::ValuesIn(kComponentCases),
                         [](const testing::TestParamInfo<ComponentCase>& info) { return info.param.name; });

// The work space is kept between jobs of different shapes; no label of the last job may leak into the next.
TEST(LargestComponentWorkSpace, ReusedAcrossShapes) {
  std::vector<int32_t> labels, stack;
  const std::vector<float> full = DrawMask(256, 256, {{0, 0, 255, 255}});
  LargestComponent(full.data(), 256, 256, labels, stack);
  const std::vector<float> small = DrawMask(256, 144, {{30, 40, 39, 49}});
  const Component best = LargestComponent(small.data(), 256, 144, labels, stack);
  EXPECT_EQ(best.size, 100);
  EXPECT_EQ(best.minX, 30);
  EXPECT_EQ(best.minY, 40);
  EXPECT_EQ(labels.size(), 256u * 144u);
}

// ---------------------------------------------------------------------------------------------------------------
// Person, box and head, through SubjectStats.

struct PersonCase {
  const char* name;
  int width, height;
  std::vector<Rect> rects;
  bool hasPerson;
  float box[4];   // uv, y up
  float head[3];  // centre x, y; radius in frame heights
};

void PrintTo(const PersonCase& c, std::ostream* os) { *os << c.name; }

const SubjectInfo kInitial;

const PersonCase kPersonCases[] = {
    // The threshold is N / 400 pixels: 92 at 256 x 144, 163 at 256 x 256. A 10-row blob has r = 1.5 (the
    // smallest), a 17-row one 0.09 x 17 = 1.53.
    {"Landscape92PixelsIsNoPerson", 256, 144, Blob(100, 50, 92), false, {0.3f, 0.1f, 0.7f, 0.9f}, {0.5f, 0.8f, 0.06f}},
    {"Landscape93PixelsIsAPerson",
     256,
     144,
     Blob(100, 50, 93),
     true,
     {100 / 256.f, 1 - 60 / 144.f, 110 / 256.f, 1 - 50 / 144.f},
     {105 / 256.f, 1 - (50 + 1.1f * 1.5f + 0.5f) / 144, 1.5f / 144}},
    {"Square163PixelsIsNoPerson", 256, 256, Blob(100, 50, 163), false, {0.3f, 0.1f, 0.7f, 0.9f}, {0.5f, 0.8f, 0.06f}},
    {"Square164PixelsIsAPerson",
     256,
     256,
     Blob(100, 50, 164),
     true,
     {100 / 256.f, 1 - 67 / 256.f, 110 / 256.f, 1 - 50 / 256.f},
     {105 / 256.f, 1 - (50 + 1.1f * 1.53f + 0.5f) / 256, 1.53f / 256}},
    // 100 rows, 40 wide: r = min(9, 20); the head sits 1.1 r below the top row, inside the 12-row band.
    {"TouchesTheTopEdge",
     256,
     144,
     {{100, 0, 139, 99}},
     true,
     {100 / 256.f, 1 - 100 / 144.f, 140 / 256.f, 1.0f},
     {120 / 256.f, 1 - (9.9f + 0.5f) / 144, 9 / 144.f}},
    // The top 12 rows (the landscape band) 8 wide on a 60-wide body: r = min(9, 4).
    {"NarrowHeadSetsTheRadius",
     256,
     144,
     {{120, 20, 127, 31}, {100, 32, 159, 119}},
     true,
     {100 / 256.f, 1 - 120 / 144.f, 160 / 256.f, 1 - 20 / 144.f},
     {124 / 256.f, 1 - (20 + 4.4f + 0.5f) / 144, 4 / 144.f}},
    // A speck inside the box, level with the head but not touching it, is another component: it neither widens
    // the band nor moves its mean.
    {"SpeckBesideTheHeadIsIgnored",
     256,
     144,
     {{120, 20, 127, 31}, {100, 32, 159, 119}, {150, 22, 150, 22}},
     true,
     {100 / 256.f, 1 - 120 / 144.f, 160 / 256.f, 1 - 20 / 144.f},
     {124 / 256.f, 1 - (20 + 4.4f + 0.5f) / 144, 4 / 144.f}},
    // The head at the left end of a wide body: its x is the band's mean column, far from the box's middle.
    {"HeadXIsTheBandMean",
     256,
     144,
     {{60, 30, 69, 41}, {60, 42, 179, 129}},
     true,
     {60 / 256.f, 1 - 130 / 144.f, 180 / 256.f, 1 - 30 / 144.f},
     {65 / 256.f, 1 - (30 + 5.5f + 0.5f) / 144, 5 / 144.f}},
    // One row: band 2 rows (only one filled), r = max(1.5, min(0.09, 60)).
    {"FlatPersonTakesTheSmallestRadius",
     256,
     144,
     {{50, 70, 169, 70}},
     true,
     {50 / 256.f, 1 - 71 / 144.f, 170 / 256.f, 1 - 70 / 144.f},
     {110 / 256.f, 1 - (70 + 1.65f + 0.5f) / 144, 1.5f / 144}},
    // Square analysis: band = trunc(0.08 x 110) + 2 = 10 rows, which stop above the wide body (13 landscape rows
    // would reach it and give r = 9.9).
    {"SquareBandIsEightPercent",
     256,
     256,
     {{125, 20, 130, 29}, {100, 30, 159, 129}},
     true,
     {100 / 256.f, 1 - 130 / 256.f, 160 / 256.f, 1 - 20 / 256.f},
     {128 / 256.f, 1 - (20 + 3.3f + 0.5f) / 256, 3 / 256.f}},
    // 200 rows, 140 wide: r = 18, and 1.1 r = 19.8 reaches past the 18-row band, which caps it.
    {"TallSquarePersonHeadStopsAtTheBand",
     256,
     256,
     {{60, 40, 199, 239}},
     true,
     {60 / 256.f, 1 - 240 / 256.f, 200 / 256.f, 1 - 40 / 256.f},
     {130 / 256.f, 1 - (40 + 18 + 0.5f) / 256, 18 / 256.f}},
    // Only the largest blob makes the box; the smaller one is no part of it.
    {"BoxOfTheLargestBlobAlone",
     256,
     144,
     {{10, 10, 59, 19}, {100, 50, 129, 59}},
     true,
     {10 / 256.f, 1 - 20 / 144.f, 60 / 256.f, 1 - 10 / 144.f},
     {35 / 256.f, 1 - (10 + 1.65f + 0.5f) / 144, 1.5f / 144}},
};

class PersonTest : public testing::TestWithParam<PersonCase> {};

TEST_P(PersonTest, BoxAndHead) {
  const PersonCase& c = GetParam();
  const std::vector<float> probs = DrawMask(c.width, c.height, c.rects);
  const std::vector<float> rgb = GreyPicture(c.width, c.height, 100);
  std::vector<int32_t> labels, stack;
  // A record still holding another job's person: everything must be overwritten.
  SubjectInfo info;
  info.hasPerson = !c.hasPerson;
  for (float& v : info.box) v = -7;
  for (float& v : info.head) v = -7;
  SubjectStats(probs.data(), rgb.data(), c.width, c.height, 0, labels, stack, info);
  EXPECT_EQ(info.hasPerson, c.hasPerson);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(info.box[k], c.box[k], kUv) << "box[" << k << "]";
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(info.head[k], c.head[k], kUv) << "head[" << k << "]";
}

INSTANTIATE_TEST_SUITE_P(Masks, PersonTest, testing::ValuesIn(kPersonCases),
                         [](const testing::TestParamInfo<PersonCase>& info) { return info.param.name; });

TEST(SubjectStatsTest, AllZeroMaskGivesTheInitialRecord) {
  const std::vector<float> probs(256 * 144, 0.0f);
  const std::vector<float> rgb = GreyPicture(256, 144, 77);
  std::vector<int32_t> labels, stack;
  SubjectInfo info;
  info.hasPerson = true;
  info.coverage = 0.4f;
  info.box[0] = info.head[0] = 0.01f;
  info.personLum[1] = 0.2f;
  SubjectStats(probs.data(), rgb.data(), 256, 144, 0, labels, stack, info);
  EXPECT_FALSE(info.hasPerson);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.box[k], kInitial.box[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(info.head[k], kInitial.head[k]);
  EXPECT_EQ(info.coverage, 0.0f);
  EXPECT_FALSE(info.alphaCutout);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(info.personLum[k], info.frameLum[k]);
}

TEST(SubjectStatsTest, CoverageCountsEveryBlob) {
  // 500 + 300 + 1 pixels on; the box follows the 500 alone, the coverage all three.
  const std::vector<float> probs = DrawMask(256, 144, {{10, 10, 59, 19}, {100, 50, 129, 59}, {200, 100, 200, 100}});
  const std::vector<float> rgb = GreyPicture(256, 144, 77);
  std::vector<int32_t> labels, stack;
  SubjectInfo info;
  SubjectStats(probs.data(), rgb.data(), 256, 144, 0, labels, stack, info);
  EXPECT_TRUE(info.hasPerson);
  EXPECT_FLOAT_EQ(info.box[2], 60 / 256.f);
  EXPECT_FLOAT_EQ(info.coverage, 801.0f / (256 * 144));
}

// ---------------------------------------------------------------------------------------------------------------
// Alpha cut-out: more than N / 200 transparent pixels.

struct CutoutCase {
  const char* name;
  int width, height;
  int32_t transparent;
  bool alphaCutout;
};

void PrintTo(const CutoutCase& c, std::ostream* os) { *os << c.name; }

const CutoutCase kCutoutCases[] = {
    {"Landscape184", 256, 144, 184, false}, {"Landscape185", 256, 144, 185, true}, {"Square327", 256, 256, 327, false},
    {"Square328", 256, 256, 328, true},     {"None", 256, 144, 0, false},
};

class AlphaCutoutTest : public testing::TestWithParam<CutoutCase> {};

TEST_P(AlphaCutoutTest, FollowsTheTransparentCount) {
  const CutoutCase& c = GetParam();
  const std::vector<float> probs(static_cast<size_t>(c.width) * c.height, 0.0f);
  const std::vector<float> rgb = GreyPicture(c.width, c.height, 128);
  std::vector<int32_t> labels, stack;
  SubjectInfo info;
  info.alphaCutout = !c.alphaCutout;
  SubjectStats(probs.data(), rgb.data(), c.width, c.height, c.transparent, labels, stack, info);
  EXPECT_EQ(info.alphaCutout, c.alphaCutout);
}

INSTANTIATE_TEST_SUITE_P(Counts, AlphaCutoutTest, testing::ValuesIn(kCutoutCases),
                         [](const testing::TestParamInfo<CutoutCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// Luma points.

// Pixel ranges in index order (rows from the top) with one colour; later ranges overwrite earlier ones. The picture
// starts black.
struct Paint {
  int32_t first, count;
  int r, g, b;  // bytes
};

struct LumaCase {
  const char* name;
  std::vector<Paint> picture;  // on 256 x 144
  std::vector<Rect> mask;
  float frameLum[3];
  float personLum[3];
};

void PrintTo(const LumaCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kLandN = 256 * 144;

// The centre of bin k.
constexpr float Bin(int k) { return (k + 0.5f) / 64; }

// Bytes 30 on the left half, 220 on the right half.
const std::vector<Paint> kHalves = [] {
  std::vector<Paint> halves;
  for (int y = 0; y < 144; ++y) {
    halves.push_back({y * 256, 128, 30, 30, 30});
    halves.push_back({y * 256 + 128, 128, 220, 220, 220});
  }
  return halves;
}();

const LumaCase kLumaCases[] = {
    // 128 / 255 = 0.502: bin 32.
    {"UniformGrey", {{0, kLandN, 128, 128, 128}}, {}, {Bin(32), Bin(32), Bin(32)}, {Bin(32), Bin(32), Bin(32)}},
    // Luma 1 would be bin 64: clamped to the last bin.
    {"White", {{0, kLandN, 255, 255, 255}}, {}, {Bin(63), Bin(63), Bin(63)}, {Bin(63), Bin(63), Bin(63)}},
    {"Black", {{0, kLandN, 0, 0, 0}}, {}, {Bin(0), Bin(0), Bin(0)}, {Bin(0), Bin(0), Bin(0)}},
    // The channel weights: red 0.2126 (bin 13), green 0.7152 (bin 45), blue 0.0722 (bin 4).
    {"PureRed", {{0, kLandN, 255, 0, 0}}, {}, {Bin(13), Bin(13), Bin(13)}, {Bin(13), Bin(13), Bin(13)}},
    {"PureGreen", {{0, kLandN, 0, 255, 0}}, {}, {Bin(45), Bin(45), Bin(45)}, {Bin(45), Bin(45), Bin(45)}},
    {"PureBlue", {{0, kLandN, 0, 0, 255}}, {}, {Bin(4), Bin(4), Bin(4)}, {Bin(4), Bin(4), Bin(4)}},
    // 40 % at byte 40 (bin 10), the rest at byte 200 (bin 50).
    {"TwoLevels",
     {{0, kLandN, 200, 200, 200}, {0, 58 * 256, 40, 40, 40}},
     {},
     {Bin(10), Bin(50), Bin(50)},
     {Bin(10), Bin(50), Bin(50)}},
    // 43 rows at byte 40, 58 at 128, 43 at 200: each point in its own bin.
    {"ThreeLevels",
     {{0, kLandN, 200, 200, 200}, {0, 101 * 256, 128, 128, 128}, {0, 43 * 256, 40, 40, 40}},
     {},
     {Bin(10), Bin(32), Bin(50)},
     {Bin(10), Bin(32), Bin(50)}},
    // The 10 % target is trunc(36864 x 0.1) = 3686 pixels: reached by exactly that many dark ones, not by one fewer.
    {"TenPercentReachedExactly",
     {{0, kLandN, 200, 200, 200}, {0, 3686, 40, 40, 40}},
     {},
     {Bin(10), Bin(50), Bin(50)},
     {Bin(10), Bin(50), Bin(50)}},
    {"TenPercentOneShort",
     {{0, kLandN, 200, 200, 200}, {0, 3685, 40, 40, 40}},
     {},
     {Bin(50), Bin(50), Bin(50)},
     {Bin(50), Bin(50), Bin(50)}},
    // The person stands on the bright half: its points come from its own pixels only. Half the frame is dark, so
    // the frame's median is the dark bin (the running sum reaches N / 2 there).
    {"PersonFromItsOwnPixels", kHalves, {{150, 20, 199, 119}}, {Bin(7), Bin(7), Bin(55)}, {Bin(55), Bin(55), Bin(55)}},
    {"PersonOfN400PixelsTakesTheFrame",
     kHalves,
     Blob(150, 20, 92),
     {Bin(7), Bin(7), Bin(55)},
     {Bin(7), Bin(7), Bin(55)}},
    {"PersonJustAboveN400", kHalves, Blob(150, 20, 93), {Bin(7), Bin(7), Bin(55)}, {Bin(55), Bin(55), Bin(55)}},
    // The person's pixels are every pixel at or above one half: two blobs of 50, neither a person alone, together
    // more than N / 400.
    {"PersonPixelsFromEveryBlob",
     kHalves,
     Join(Blob(150, 20, 50), Blob(200, 80, 50)),
     {Bin(7), Bin(7), Bin(55)},
     {Bin(55), Bin(55), Bin(55)}},
};

std::vector<float> PaintPicture(const std::vector<Paint>& paints) {
  std::vector<float> rgb(static_cast<size_t>(kLandN) * 3, 0.0f);
  for (const Paint& p : paints) {
    for (int32_t i = p.first; i < p.first + p.count; ++i) {
      rgb[3 * i + 0] = static_cast<float>(p.r) * 0.003921569f;
      rgb[3 * i + 1] = static_cast<float>(p.g) * 0.003921569f;
      rgb[3 * i + 2] = static_cast<float>(p.b) * 0.003921569f;
    }
  }
  return rgb;
}

class LumaPointsTest : public testing::TestWithParam<LumaCase> {};

TEST_P(LumaPointsTest, FrameAndPerson) {
  const LumaCase& c = GetParam();
  const std::vector<float> rgb = PaintPicture(c.picture);
  const std::vector<float> probs = DrawMask(256, 144, c.mask);
  std::vector<int32_t> labels, stack;
  SubjectInfo info;
  SubjectStats(probs.data(), rgb.data(), 256, 144, 0, labels, stack, info);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(info.frameLum[k], c.frameLum[k]) << "frameLum[" << k << "]";
    EXPECT_EQ(info.personLum[k], c.personLum[k]) << "personLum[" << k << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LumaPointsTest, testing::ValuesIn(kLumaCases),
                         [](const testing::TestParamInfo<LumaCase>& info) { return info.param.name; });

TEST(HistogramPointTest, SmallCountsTargetAtLeastOnePixel) {
  int32_t bins[64] = {};
  bins[3] = 1;
  bins[9] = 4;
  // trunc(5 x 0.1) = 0: the first pixel decides.
  EXPECT_EQ(HistogramPoint(bins, 5, 0.1f), Bin(3));
  EXPECT_EQ(HistogramPoint(bins, 5, 0.5f), Bin(9));
}

TEST(HistogramPointTest, UnreachedTargetGivesOne) {
  const int32_t bins[64] = {};
  EXPECT_EQ(HistogramPoint(bins, 10, 0.5f), 1.0f);
}

}  // namespace
}  // namespace fx
