// The person finder's decoding (subject/finder.h) on small hand-made grids: which cells are peaks (the 5 x 5
// neighbourhood, equal neighbours, the graph's 1e-6 tolerance, NaN), the order and the cap of six, the threshold,
// and the box arithmetic with its clamping; and that it allocates nothing.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "subject/finder.h"
#include "tests/nn/allocation_count.h"

namespace {

constexpr int kRows = 8, kCols = 8;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Cell {
  int r, c;
  float score;
  float h = 1, w = 1, dy = 0, dx = 0;  // box size and centre offset, in cells
};

struct DecodeCase {
  std::string name;
  std::vector<Cell> cells;  // everything else scores 0.01
  float threshold;
  std::vector<fx::FoundPerson> want;
};

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A box of height h and width w centred at (r, c) cells, in a kRows x kCols grid, clamped to the picture.
fx::FoundPerson Box(float score, float r, float c, float h, float w) {
  return {score, Clamp01((c - w / 2) / kCols), Clamp01((r - h / 2) / kRows), Clamp01((c + w / 2) / kCols),
          Clamp01((r + h / 2) / kRows)};
}

const DecodeCase kCases[] = {
    {"OnePeak", {{3, 4, 0.9f, 4, 2, 0.5f, 0.25f}}, 0.2f, {Box(0.9f, 3.5f, 4.25f, 4, 2)}},
    {"NeighbourTwoAwaySuppresses", {{3, 3, 0.9f}, {3, 5, 0.8f}}, 0.2f, {Box(0.9f, 3, 3, 1, 1)}},
    {"ThreeAwayBothPeaks", {{3, 1, 0.8f}, {3, 4, 0.9f}}, 0.2f, {Box(0.9f, 3, 4, 1, 1), Box(0.8f, 3, 1, 1, 1)}},
    {"EqualNeighboursBothPeaksLowerIndexFirst",
     {{2, 3, 0.7f}, {2, 2, 0.7f}},
     0.2f,
     {Box(0.7f, 2, 2, 1, 1), Box(0.7f, 2, 3, 1, 1)}},
    {"WithinToleranceBothPeaks",
     {{2, 2, 0.5f}, {2, 3, 0.5000005f}},
     0.2f,
     {Box(0.5000005f, 2, 3, 1, 1), Box(0.5f, 2, 2, 1, 1)}},
    {"BeyondToleranceSuppressed", {{2, 2, 0.5f}, {2, 3, 0.500003f}}, 0.2f, {Box(0.500003f, 2, 3, 1, 1)}},
    {"BelowThresholdNone", {{4, 4, 0.19f}}, 0.2f, {}},
    {"AtThresholdKept", {{4, 4, 0.2f}}, 0.2f, {Box(0.2f, 4, 4, 1, 1)}},
    {"NaNNeitherPeakNorSuppressor", {{4, 4, kNaN}, {4, 5, 0.6f}}, 0.2f, {Box(0.6f, 4, 5, 1, 1)}},
    {"SevenPeaksKeepSix",
     {{0, 0, 0.3f}, {0, 3, 0.9f}, {0, 6, 0.4f}, {3, 0, 0.8f}, {3, 3, 0.5f}, {3, 6, 0.7f}, {6, 0, 0.6f}},
     0.2f,
     {Box(0.9f, 0, 3, 1, 1), Box(0.8f, 3, 0, 1, 1), Box(0.7f, 3, 6, 1, 1), Box(0.6f, 6, 0, 1, 1), Box(0.5f, 3, 3, 1, 1),
      Box(0.4f, 0, 6, 1, 1)}},
    // Height below 0 counts as 0; edges clamp to the grid: y 0..0, x 0..(−1 + 5) cells.
    {"NegativeSizeAndClamping", {{0, 0, 0.9f, -3, 10, -1, -1}}, 0.2f, {{0.9f, 0.0f, 0.0f, 4.0f / kCols, 0.0f}}},
    {"FarEdgesClampToOne", {{7, 7, 0.9f, 6, 6, 0.5f, 0.5f}}, 0.2f, {{0.9f, 4.5f / kCols, 4.5f / kRows, 1.0f, 1.0f}}},
};

class FinderDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(FinderDecode, FindsThePeople) {
  const DecodeCase& c = GetParam();
  std::vector<float> centre(kRows * kCols, 0.01f), boxes(kRows * kCols * 4, 0.0f);
  for (const Cell& cell : c.cells) {
    const int i = cell.r * kCols + cell.c;
    centre[i] = cell.score;
    boxes[i * 4 + 0] = cell.h, boxes[i * 4 + 1] = cell.w, boxes[i * 4 + 2] = cell.dy, boxes[i * 4 + 3] = cell.dx;
  }
  fx::FoundPerson found[fx::kFinderMaxPeople] = {};
  const int count = fx::FindPeople(centre.data(), boxes.data(), kRows, kCols, c.threshold, found);
  ASSERT_EQ(count, static_cast<int>(c.want.size()));
  for (int k = 0; k < count; ++k) {
    const fx::FoundPerson& w = c.want[static_cast<size_t>(k)];
    EXPECT_EQ(found[k].score, w.score) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].x0, w.x0) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].y0, w.y0) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].x1, w.x1) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].y1, w.y1) << "person " << k;
  }
}

TEST(FinderDecodeMemory, AllocatesNothing) {
  std::vector<float> centre(64 * 112, 0.01f), boxes(64 * 112 * 4, 1.0f);
  for (int i = 0; i < 64 * 112; i += 37) centre[static_cast<size_t>(i)] = 0.3f + 0.0001f * static_cast<float>(i % 97);
  fx::FoundPerson found[fx::kFinderMaxPeople];
  fxnn::test::StartCountingAllocations();
  const int count = fx::FindPeople(centre.data(), boxes.data(), 64, 112, 0.2f, found);
  EXPECT_EQ(fxnn::test::StopCountingAllocations(), 0);
  EXPECT_EQ(count, fx::kFinderMaxPeople);
}

INSTANTIATE_TEST_SUITE_P(Grids, FinderDecode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace
