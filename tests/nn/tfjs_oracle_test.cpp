// The person finder against the real TensorFlow.js runtime (its JavaScript CPU backend, run by Node through
// tools/tfjs_oracle.mjs) on the published graph: our five heads against the graph's own nodes, and the people our
// decoding (subject/finder.h) finds against the graph's own post-processing (its top six centre peaks, its final
// scores and boxes), on pictures with one person, no one, three people and one small person.
// The runtime and the model files come from tools/fetch_models.sh; the test fails when they are missing.
#include "tests/support/tfjs_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "nn/net.h"
#include "subject/finder.h"
#include "tests/nn/finder_pictures.h"

namespace fxnn {
namespace {

using test::FinderPicture;

struct OracleCase {
  const char* name;
  const ModelDef* model;
  FinderPicture picture;
  int people;  // found at kThreshold
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

const OracleCase kCases[] = {
    {"AstronautTall", &finder_tall_model, FinderPicture::kAstronaut, 1},
    {"EmptyWide", &finder_wide_model, FinderPicture::kEmpty, 0},
    {"ThreeWide", &finder_wide_model, FinderPicture::kThree, 3},
    {"SmallWide", &finder_wide_model, FinderPicture::kSmall, 1},
};

constexpr float kThreshold = 0.2f;
constexpr double kScoreLimit = 1e-4;

// The graph's nodes: the five heads where our tables end, then its post-processing's top six peaks (values and
// cell indices) and its final output (per person 17 keypoints x (y, x, score), box ymin, xmin, ymax, xmax, score).
const std::string kPrefix = "StatefulPartitionedCall/";
const std::vector<std::string> kNodes = {kPrefix + "Sigmoid",
                                         kPrefix + "box_scale_0/conv2d_5/BiasAdd",
                                         kPrefix + "box_offset_0/conv2d_6/BiasAdd",
                                         kPrefix + "Sigmoid_1",
                                         kPrefix + "kpt_regress_0/conv2d_8/BiasAdd",
                                         kPrefix + "TopKV2",
                                         kPrefix + "TopKV2:1",
                                         "Identity"};
constexpr int kRow = 56, kBox = 51;

// Max |ours - theirs| over channels [first, first + count) of `ours` (`channels` per cell) against `theirs`
// (`count` per cell); NaN counts as worst.
double MaxDiff(const std::vector<float>& ours, int channels, int first, int count, const std::vector<float>& theirs) {
  double worst = 0;
  for (size_t p = 0; p < theirs.size() / count; ++p) {
    for (int c = 0; c < count; ++c) {
      const double d = std::fabs(static_cast<double>(ours[p * channels + first + c]) - theirs[p * count + c]);
      if (!(d <= worst)) worst = d;
    }
  }
  return worst;
}

class TfjsOracleTest : public testing::TestWithParam<OracleCase> {};

TEST_P(TfjsOracleTest, MatchesRuntime) {
  const OracleCase& c = GetParam();
  const std::string missing = fxtest::TfjsOracleMissing();
  ASSERT_TRUE(missing.empty()) << missing;
  const TensorDef& in = c.model->tensors[c.model->input];
  std::vector<int32_t> pixels;
  std::string error;
  ASSERT_TRUE(test::MakeFinderPicture(c.picture, in.h, in.w, pixels, &error)) << error;

  Net net;
  net.Load(*c.model, Memory::kArena);
  test::FinderInput(pixels, net.bufs[net.input].data());
  net.Run();
  std::vector<std::vector<float>> theirs;
  ASSERT_TRUE(fxtest::RunTfjsOracle(in.h, in.w, pixels, kNodes, theirs, &error)) << error;
  const std::vector<float>& centre = net.bufs[net.out0];
  const std::vector<float>& boxes = net.bufs[net.out1];
  ASSERT_EQ(theirs[0].size(), centre.size());
  ASSERT_EQ(theirs[1].size() / 2 * fx::kFinderBoxChannels, boxes.size());
  ASSERT_EQ(theirs[7].size(), size_t{fx::kFinderMaxPeople} * kRow);

  // Heads, limited like the double-precision check (tests/nn/finder_test.cpp) to 1e-4 of the head's largest
  // magnitude. Measured against the wasm backend: at most 1.4e-5 of the range for the centre (6.3e-6 of 0.45),
  // 3e-5 for box sizes (2.2e-3 of 73 cells), 2e-5 for offsets (4e-5 of 2 cells); float32 runs that order their sums
  // differently (XNNPACK's tiles against ours) over some 60 layers.
  constexpr double kRelativeLimit = 1e-4;
  const struct {
    const char* name;
    int first, count;
    const std::vector<float>& ours;
    const std::vector<float>& theirs;
  } heads[] = {{"centre", 0, 1, centre, theirs[0]},
               {"box_scale", 0, 2, boxes, theirs[1]},
               {"box_offset", 2, 2, boxes, theirs[2]},
               {"kpt_heatmap", 4, fx::kFinderKeypoints, boxes, theirs[3]},
               {"kpt_regress", 4 + fx::kFinderKeypoints, 2 * fx::kFinderKeypoints, boxes, theirs[4]}};
  for (const auto& h : heads) {
    const int channels = &h.ours == &centre ? 1 : fx::kFinderBoxChannels;
    const double diff = MaxDiff(h.ours, channels, h.first, h.count, h.theirs);
    double range = 0;
    for (float v : h.theirs) range = std::fmax(range, std::fabs(v));
    std::printf("%s %s: max |ours - runtime| = %.3g (values up to %.3g)\n", c.name, h.name, diff, range);
    RecordProperty(std::string(h.name) + "_max_abs_diff", std::to_string(diff));
    EXPECT_LE(diff, kRelativeLimit * range) << h.name;
  }

  // People: ours at a threshold are the runtime's candidates (its top six centre peaks, in that order) whose final
  // score is at or above it, with the same score, centre probability and box; at kThreshold, and at the smallest
  // positive float, which keeps every candidate that scores at all.
  const TensorDef& grid = c.model->tensors[c.model->outputs[0]];
  const std::vector<float>& peaks = theirs[5];
  for (int k = 0; k < fx::kFinderMaxPeople; ++k) {
    std::printf("%s candidate %d: cell %g, centre %.6f, final score %.6f\n", c.name, k, theirs[6][k], peaks[k],
                theirs[7][static_cast<size_t>(k) * kRow + kBox + 4]);
  }
  for (const float threshold : {kThreshold, std::numeric_limits<float>::min()}) {
    SCOPED_TRACE("threshold " + std::to_string(threshold));
    fx::FoundPerson found[fx::kFinderMaxPeople];
    const int count = fx::FindPeople(centre.data(), boxes.data(), grid.h, grid.w, threshold, found);
    int expected = 0;
    double scoreDiff = 0, centreDiff = 0, boxDiff = 0;
    for (int k = 0; k < fx::kFinderMaxPeople; ++k) {
      const float* row = &theirs[7][static_cast<size_t>(k) * kRow];
      if (!(row[kBox + 4] >= threshold)) continue;
      const int at = expected++;
      if (at >= count) continue;
      const fx::FoundPerson& p = found[at];
      const float box[4] = {p.y0, p.x0, p.y1, p.x1};  // the graph's order
      if (threshold == kThreshold) {
        std::printf(
            "%s person %d: score %.6f (runtime %.6f), centre %.6f (runtime %.6f), box y %.4f..%.4f x %.4f..%.4f"
            " (runtime y %.4f..%.4f x %.4f..%.4f)\n",
            c.name, at, p.score, row[kBox + 4], p.centre, peaks[k], box[0], box[2], box[1], box[3], row[kBox],
            row[kBox + 2], row[kBox + 1], row[kBox + 3]);
      }
      // The centre is a probability and the edges come from the box heads divided by the grid: both inherit the
      // heads' relative noise above (under 1e-5 here), so 2e-5 and 1e-4 of the picture leave a margin. The final
      // score adds the keypoint heatmap's noise (measured: at most 2.7e-6).
      EXPECT_NEAR(p.centre, peaks[k], 2e-5) << "person " << at;
      EXPECT_NEAR(p.score, row[kBox + 4], kScoreLimit) << "person " << at;
      centreDiff = std::fmax(centreDiff, std::fabs(p.centre - peaks[k]));
      scoreDiff = std::fmax(scoreDiff, std::fabs(p.score - row[kBox + 4]));
      for (int e = 0; e < 4; ++e) {
        EXPECT_NEAR(box[e], row[kBox + e], 1e-4) << "person " << at << " edge " << e;
        boxDiff = std::fmax(boxDiff, std::fabs(box[e] - row[kBox + e]));
      }
    }
    EXPECT_EQ(count, expected) << "people scoring " << threshold << " or more";
    if (threshold == kThreshold) {
      EXPECT_EQ(count, c.people);
    }
    std::printf("%s at %g: %d people, max score difference %.3g, centre %.3g, box edge %.3g\n", c.name, threshold,
                count, scoreDiff, centreDiff, boxDiff);
  }
}

INSTANTIATE_TEST_SUITE_P(Finder, TfjsOracleTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fxnn
