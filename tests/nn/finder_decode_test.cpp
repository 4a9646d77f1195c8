// The person finder's decoding (subject/finder.h) on small hand-made grids: which cells are peaks (the 5 x 5
// neighbourhood, equal neighbours, the graph's 1e-6 tolerance, NaN), the order and the cap of six, the threshold,
// the box arithmetic with its clamping, and the keypoint score (the 0.127 cut, the Gaussian around the regressed
// keypoint, the search kept inside the box, another candidate's keypoints at the chosen cell); and that it
// allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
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
  float ky = 0, kx = 0;                // every keypoint's offset from the cell, in cells
};

struct DecodeCase {
  std::string name;
  std::vector<Cell> cells;  // everything else scores 0.01, with no box
  float threshold;
  std::vector<fx::FoundPerson> want;
  std::vector<float> heat = {};  // each keypoint's heatmap, the same in every cell; empty: 1 for all
};

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// The mean of 17 equal confidences c above the cut, as the decoding sums it: the centre times c, 17 times.
float Mean17(float centre, float c) {
  float sum = 0;
  for (int k = 0; k < fx::kFinderKeypoints; ++k) sum += centre * c;
  return 1.0f / 17.0f * sum;
}

// A person whose keypoints all sit on its peak cell with heatmap 1, and a box of height h and width w centred at
// (r, c) cells, in a kRows x kCols grid, clamped to the picture.
fx::FoundPerson Box(float centre, float r, float c, float h, float w) {
  return {Mean17(centre, 1.0f),         centre,
          Clamp01((c - w / 2) / kCols), Clamp01((r - h / 2) / kRows),
          Clamp01((c + w / 2) / kCols), Clamp01((r + h / 2) / kRows)};
}

// The Gaussian weight at a squared distance of d2 cells on the 8 x 8 grid: exp(-d2 / (8 * 0.300048828125)).
float Gauss(float d2) { return std::exp(-d2 / (8.0f * 0.300048828125f)); }

// A person with keypoint score `score` whose 1 x 1 box sits on its cell (r, c).
fx::FoundPerson Scored(float score, float centre, float r, float c) {
  fx::FoundPerson p = Box(centre, r, c, 1, 1);
  p.score = score;
  return p;
}

// Heatmap values for the 17 keypoints: the first `high` at `a`, the rest at `b`.
std::vector<float> Heat(int high, float a, float b) {
  std::vector<float> v(fx::kFinderKeypoints, b);
  for (int k = 0; k < high; ++k) v[static_cast<size_t>(k)] = a;
  return v;
}

// The centre times the mean of 10 keypoints at 0.8 (7 at 0.1 fall under the cut).
float TenOfSeventeen(float centre) {
  float sum = 0;
  for (int k = 0; k < 10; ++k) sum += centre * 0.8f;
  return 1.0f / 10.0f * sum;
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
    // Height below 0 counts as 0; edges clamp to the grid: y 0..0, x 0..(−1 + 5) cells. The empty box holds no
    // cell, so each keypoint is taken at cell (0, 0), where the second person's keypoints all sit (its box covers
    // the grid): both score their centre times 1.
    {"NegativeSizeAndClamping",
     {{0, 0, 0.9f, -3, 10, -1, -1}, {4, 4, 0.5f, 16, 16, 0, 0, -4, -4}},
     0.2f,
     {{Mean17(0.9f, 1), 0.9f, 0.0f, 0.0f, 4.0f / kCols, 0.0f}, {Mean17(0.5f, 1), 0.5f, 0, 0, 1, 1}}},
    {"FarEdgesClampToOne",
     {{7, 7, 0.9f, 6, 6, 0.5f, 0.5f}},
     0.2f,
     {{Mean17(0.9f, 1), 0.9f, 4.5f / kCols, 4.5f / kRows, 1.0f, 1.0f}}},
    // The keypoint score: keypoints at 0.127 or below do not count; none counting scores 0.
    {"KeypointsUnderTheCutScoreZero", {{3, 3, 0.9f}}, 1e-6f, {}, Heat(0, 0, 0.126953125f)},
    {"KeypointsJustAboveTheCutCount",
     {{3, 3, 0.9f}},
     0.1f,
     {Scored(Mean17(0.9f, std::nextafter(0.126953125f, 1.0f)), 0.9f, 3, 3)},
     Heat(0, 0, std::nextafter(0.126953125f, 1.0f))},
    {"MeanOfTheCountedKeypoints",
     {{3, 3, 0.9f}},
     0.2f,
     {Scored(TenOfSeventeen(0.9f), 0.9f, 3, 3)},
     Heat(10, 0.8f, 0.1f)},
    // The final score, not the centre, meets the threshold.
    {"ThresholdOnTheFinalScore", {{3, 3, 0.9f}}, 0.5f, {}, Heat(17, 0.5f, 0)},
    // Keypoints half a cell off in y and x: the best cell is at a squared distance of 0.5.
    {"GaussianAroundTheKeypoint",
     {{3, 3, 0.9f, 3, 3, 0, 0, 0.5f, 0.5f}},
     0.2f,
     {{Mean17(0.9f, Gauss(0.5f)), 0.9f, 1.5f / kCols, 1.5f / kRows, 4.5f / kCols, 4.5f / kRows}}},
    // Keypoints 3 cells to the right of a box 3 cells wide: the nearest cell inside it is 2 cells away.
    {"SearchStaysInTheBox",
     {{3, 3, 0.9f, 1, 3, 0, 0, 0, 3}},
     0.1f,
     {{Mean17(0.9f, Gauss(4.0f)), 0.9f, 1.5f / kCols, 2.5f / kRows, 4.5f / kCols, 3.5f / kRows}}},
};

class FinderDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(FinderDecode, FindsThePeople) {
  const DecodeCase& c = GetParam();
  constexpr int n = fx::kFinderBoxChannels;
  std::vector<float> centre(kRows * kCols, 0.01f), boxes(kRows * kCols * n, 0.0f);
  for (int i = 0; i < kRows * kCols; ++i) {
    for (int k = 0; k < fx::kFinderKeypoints; ++k) boxes[i * n + 4 + k] = c.heat.empty() ? 1.0f : c.heat[k];
  }
  for (const Cell& cell : c.cells) {
    const int i = cell.r * kCols + cell.c;
    centre[i] = cell.score;
    boxes[i * n + 0] = cell.h, boxes[i * n + 1] = cell.w, boxes[i * n + 2] = cell.dy, boxes[i * n + 3] = cell.dx;
    for (int k = 0; k < fx::kFinderKeypoints; ++k) {
      boxes[i * n + 21 + 2 * k] = cell.ky, boxes[i * n + 22 + 2 * k] = cell.kx;
    }
  }
  fx::FoundPerson found[fx::kFinderMaxPeople] = {};
  const int count = fx::FindPeople(centre.data(), boxes.data(), kRows, kCols, c.threshold, found);
  ASSERT_EQ(count, static_cast<int>(c.want.size()));
  for (int k = 0; k < count; ++k) {
    const fx::FoundPerson& w = c.want[static_cast<size_t>(k)];
    EXPECT_EQ(found[k].centre, w.centre) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].score, w.score) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].x0, w.x0) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].y0, w.y0) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].x1, w.x1) << "person " << k;
    EXPECT_FLOAT_EQ(found[k].y1, w.y1) << "person " << k;
  }
}

// The graph's post-processing written out plainly, with no shortcut: every cell's weighted heatmap for every
// candidate and keypoint, and the arg max as the first largest over the whole grid.
std::vector<fx::FoundPerson> Plain(const std::vector<float>& centre, const std::vector<float>& boxes, int rows,
                                   int cols, float threshold) {
  constexpr int n = fx::kFinderBoxChannels, kK = fx::kFinderKeypoints;
  const int cells = rows * cols;
  std::vector<float> masked(static_cast<size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    float top = centre[i];
    for (int y = i / cols - 2; y <= i / cols + 2; ++y) {
      for (int x = i % cols - 2; x <= i % cols + 2; ++x) {
        if (y >= 0 && y < rows && x >= 0 && x < cols) top = std::max(top, centre[y * cols + x]);
      }
    }
    masked[i] = top - centre[i] < 1.0132789611816406e-06f ? centre[i] : 0.0f;
  }
  std::vector<int> order(static_cast<size_t>(cells));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return masked[a] > masked[b]; });
  struct P {
    float centre, y0, x0, y1, x1, ky[kK], kx[kK];
  } p[fx::kFinderMaxPeople];
  const auto edge = [](int cell, float offset, float size, float sign, int limit) {
    const float v = sign < 0 ? static_cast<float>(cell) + offset - std::max(size, 0.0f) * 0.5f
                             : static_cast<float>(cell) + offset + std::max(size, 0.0f) * 0.5f;
    return std::max(std::min(v, static_cast<float>(limit)), 0.0f);
  };
  for (int q = 0; q < fx::kFinderMaxPeople; ++q) {
    const int i = order[q], r = i / cols, c = i % cols;
    const float* b = &boxes[static_cast<size_t>(i) * n];
    p[q].centre = masked[i];
    p[q].y0 = edge(r, b[2], b[0], -1, rows), p[q].y1 = edge(r, b[2], b[0], 1, rows);
    p[q].x0 = edge(c, b[3], b[1], -1, cols), p[q].x1 = edge(c, b[3], b[1], 1, cols);
    for (int k = 0; k < kK; ++k) {
      p[q].ky[k] = static_cast<float>(r) + b[21 + 2 * k], p[q].kx[k] = static_cast<float>(c) + b[22 + 2 * k];
    }
  }
  const float spread = static_cast<float>(std::min(rows, cols)) * 0.300048828125f;
  const auto weighted = [&](int q, int k, int i) {
    const float y = static_cast<float>(i / cols), x = static_cast<float>(i % cols);
    const float mask = y >= p[q].y0 && y < p[q].y1 && x >= p[q].x0 && x < p[q].x1 ? 1.0f : 0.0f;
    const float dy = y - p[q].ky[k], dx = x - p[q].kx[k];
    return boxes[static_cast<size_t>(i) * n + 4 + k] * std::exp(-(dy * dy + dx * dx) / spread) * mask;
  };
  std::vector<fx::FoundPerson> found;
  for (int q = 0; q < fx::kFinderMaxPeople; ++q) {
    float counted = 0, sum = 0;
    for (int k = 0; k < kK; ++k) {
      int at = 0;
      for (int i = 1; i < cells; ++i) {
        if (weighted(q, k, i) > weighted(q, k, at)) at = i;
      }
      float confidence = weighted(0, k, at);
      for (int o = 1; o < fx::kFinderMaxPeople; ++o) confidence = std::max(confidence, weighted(o, k, at));
      counted += confidence > 0.126953125f ? 1.0f : 0.0f;
      sum += p[q].centre * (confidence > 0.126953125f ? confidence : 0.0f);
    }
    const float score = 1.0f / std::max(counted, 1.0f) * sum;
    const auto norm = [](float e, int limit) {
      return std::max(std::min(e * 4.0f / static_cast<float>(limit * 4), 1.0f), 0.0f);
    };
    if (score >= threshold) {
      found.push_back(
          {score, p[q].centre, norm(p[q].x0, cols), norm(p[q].y0, rows), norm(p[q].x1, cols), norm(p[q].y1, rows)});
    }
  }
  return found;
}

// Random grids of 12 x 16 cells: a few bumps on the centre map, boxes of any size, keypoints regressed up to 6
// cells away, heatmaps mostly low with bright spots (a few above 1, where the decoding's shortcut must not apply).
// The decoding equals the plain one bit for bit, at 0.2 and at the smallest positive threshold.
TEST(FinderDecodeRandom, EqualsThePlainPostProcessing) {
  constexpr int rows = 12, cols = 16, n = fx::kFinderBoxChannels;
  uint32_t state = 1;
  const auto uniform = [&state](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  int scored = 0;
  for (int grid = 0; grid < 40; ++grid) {
    std::vector<float> centre(rows * cols), boxes(rows * cols * n);
    for (float& v : centre) v = uniform(0.0f, 0.05f);
    for (int b = 0; b < 5; ++b) centre[static_cast<size_t>(uniform(0, rows * cols - 1))] = uniform(0.1f, 1.0f);
    for (int i = 0; i < rows * cols; ++i) {
      float* v = &boxes[static_cast<size_t>(i) * n];
      v[0] = uniform(-2, 14), v[1] = uniform(-2, 18), v[2] = uniform(-1, 1), v[3] = uniform(-1, 1);
      for (int k = 0; k < fx::kFinderKeypoints; ++k) {
        const float bright = uniform(0, 1);
        v[4 + k] = bright < 0.8f ? uniform(0, 0.2f) : bright < 0.98f ? uniform(0.2f, 1) : uniform(1, 1.5f);
        v[21 + 2 * k] = uniform(-6, 6), v[22 + 2 * k] = uniform(-6, 6);
      }
    }
    for (const float threshold : {0.2f, std::numeric_limits<float>::min()}) {
      SCOPED_TRACE("grid " + std::to_string(grid) + ", threshold " + std::to_string(threshold));
      const std::vector<fx::FoundPerson> want = Plain(centre, boxes, rows, cols, threshold);
      fx::FoundPerson found[fx::kFinderMaxPeople];
      const int count = fx::FindPeople(centre.data(), boxes.data(), rows, cols, threshold, found);
      ASSERT_EQ(count, static_cast<int>(want.size()));
      for (int k = 0; k < count; ++k) {
        const fx::FoundPerson& w = want[static_cast<size_t>(k)];
        EXPECT_EQ(found[k].score, w.score) << "person " << k;
        EXPECT_EQ(found[k].centre, w.centre) << "person " << k;
        EXPECT_EQ(found[k].x0, w.x0) << "person " << k;
        EXPECT_EQ(found[k].y0, w.y0) << "person " << k;
        EXPECT_EQ(found[k].x1, w.x1) << "person " << k;
        EXPECT_EQ(found[k].y1, w.y1) << "person " << k;
      }
      if (threshold == 0.2f) scored += count;
    }
  }
  EXPECT_GT(scored, 20) << "too few people at 0.2 for the grids to test anything";
}

TEST(FinderDecodeMemory, AllocatesNothing) {
  std::vector<float> centre(64 * 112, 0.01f), boxes(64 * 112 * fx::kFinderBoxChannels, 1.0f);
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
