// Who is on stage: the gate over finder runs (one empty run is a miss, two an empty stage), at most four people,
// people followed by their masks between finder runs and dropped when their reach stays empty, and the mask kept to
// the people's reach. Masks are drawn as rectangles on a 100 x 50 picture, rows from the top as the worker holds
// them; boxes are frame uv, y up.
#include "subject/stage.h"

#include <gtest/gtest.h>

#include <vector>

namespace fx {
namespace {

constexpr int kW = 100, kH = 50;

// Columns x0..x1 and rows y0..y1 from the top, both inclusive, set to 1.
std::vector<float> Blob(int x0, int y0, int x1, int y1) {
  std::vector<float> probs(static_cast<size_t>(kW) * kH, 0.0f);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) probs[static_cast<size_t>(y) * kW + x] = 1.0f;
  }
  return probs;
}

// The box of pixel columns x0..x1 and rows y0..y1 (from the top, inclusive) in uv.
PersonBox BoxOf(int x0, int y0, int x1, int y1, float score = 0.9f) {
  PersonBox p;
  p.box[0] = static_cast<float>(x0) / kW;
  p.box[1] = 1.0f - static_cast<float>(y1 + 1) / kH;
  p.box[2] = static_cast<float>(x1 + 1) / kW;
  p.box[3] = 1.0f - static_cast<float>(y0) / kH;
  p.score = score;
  return p;
}

TEST(StageTest, GateOverFinderRuns) {
  struct Case {
    const char* runs;  // per finder run: '0' nobody, '1' one person
    bool open;
  } cases[] = {
      {"", false},     {"0", false},  {"00", false}, {"1", true},   {"10", true},
      {"100", false},  {"1001", true}, {"1010", true}, {"10100", false},
  };
  const PersonBox one = BoxOf(40, 10, 50, 40);
  for (const Case& c : cases) {
    Stage stage;
    for (const char* r = c.runs; *r; ++r) stage.Found(&one, *r == '1' ? 1 : 0);
    EXPECT_EQ(stage.Open(), c.open) << "runs " << c.runs;
  }
}

TEST(StageTest, FollowsTheBestFour) {
  PersonBox six[6];
  for (int i = 0; i < 6; ++i) six[i] = BoxOf(5 + 15 * i, 10, 12 + 15 * i, 40, 0.9f - 0.1f * static_cast<float>(i));
  Stage stage;
  stage.Found(six, 6);
  ASSERT_EQ(stage.Count(), kMaxPerformers);
  for (int i = 0; i < kMaxPerformers; ++i) EXPECT_EQ(stage.At(i).score, six[i].score);
  // A later run replaces them.
  stage.Found(six + 5, 1);
  ASSERT_EQ(stage.Count(), 1);
  EXPECT_EQ(stage.At(0).score, six[5].score);
}

TEST(StageTest, BoxFollowsTheMaskInsideItsReach) {
  Stage stage;
  const PersonBox found = BoxOf(40, 10, 49, 39);
  stage.Found(&found, 1);
  // The person stepped 3 pixels right and 1 down, within the reach (the box grown by 15 % of 30 rows, plus one).
  std::vector<float> probs = Blob(43, 11, 52, 40);
  EXPECT_FALSE(stage.Follow(probs.data(), kW, kH));
  ASSERT_EQ(stage.Count(), 1);
  const PersonBox want = BoxOf(43, 11, 52, 40);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(stage.At(0).box[k], want.box[k]) << k;
  // An object far outside the reach neither moves the box nor survives the restriction.
  probs = Blob(43, 11, 52, 40);
  for (int y = 0; y < 10; ++y) {
    for (int x = 85; x < 95; ++x) probs[static_cast<size_t>(y) * kW + x] = 1.0f;
  }
  stage.Follow(probs.data(), kW, kH);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(stage.At(0).box[k], want.box[k]) << k;
  stage.Restrict(probs.data(), kW, kH);
  EXPECT_EQ(probs[5 * kW + 90], 0.0f);
  EXPECT_EQ(probs[20 * kW + 47], 1.0f);
}

TEST(StageTest, PersonWithAnEmptyReachIsDroppedAfterThreeSegmentations) {
  Stage stage;
  const PersonBox two[2] = {BoxOf(10, 10, 19, 39), BoxOf(70, 10, 79, 39)};
  stage.Found(two, 2);
  const std::vector<float> onlyRight = Blob(70, 10, 79, 39);
  for (int k = 1; k <= Stage::kDropAfter; ++k) {
    EXPECT_TRUE(stage.Follow(onlyRight.data(), kW, kH)) << "segmentation " << k << " lost the left person";
    EXPECT_EQ(stage.Count(), k < Stage::kDropAfter ? 2 : 1) << "after segmentation " << k;
  }
  EXPECT_EQ(stage.At(0).box[0], two[1].box[0]);
  EXPECT_FALSE(stage.Follow(onlyRight.data(), kW, kH));
  // The mask coming back resets the count.
  Stage again;
  again.Found(two, 2);
  const std::vector<float> both = [] {
    std::vector<float> p = Blob(10, 10, 19, 39);
    const std::vector<float> r = Blob(70, 10, 79, 39);
    for (size_t i = 0; i < p.size(); ++i) p[i] += r[i];
    return p;
  }();
  for (int k = 0; k < 2 * Stage::kDropAfter; ++k) {
    again.Follow(k % 2 ? both.data() : onlyRight.data(), kW, kH);
  }
  EXPECT_EQ(again.Count(), 2);
}

TEST(StageTest, RestrictRampsOutsideTheReach) {
  Stage stage;
  const PersonBox found = BoxOf(40, 10, 49, 39);  // reach: columns 34..55, rows 4..45 (grown by 0.15 x 30 + 1 px)
  stage.Found(&found, 1);
  int32_t reach[4];
  stage.Reach(0, kW, kH, reach);
  EXPECT_EQ(reach[0], 34);
  EXPECT_EQ(reach[1], 4);
  EXPECT_EQ(reach[2], 56);
  EXPECT_EQ(reach[3], 46);
  std::vector<float> probs(static_cast<size_t>(kW) * kH, 1.0f);
  stage.Restrict(probs.data(), kW, kH);
  const int row = 20 * kW;
  EXPECT_EQ(probs[row + 34], 1.0f);
  EXPECT_EQ(probs[row + 55], 1.0f);
  EXPECT_FLOAT_EQ(probs[row + 33], 0.8f);
  EXPECT_FLOAT_EQ(probs[row + 56], 0.8f);
  EXPECT_FLOAT_EQ(probs[row + 30], 0.2f);
  EXPECT_EQ(probs[row + 29], 0.0f);
  EXPECT_EQ(probs[row + 0], 0.0f);
  // Nobody on stage: nothing is kept.
  Stage empty;
  std::vector<float> all(static_cast<size_t>(kW) * kH, 1.0f);
  empty.Restrict(all.data(), kW, kH);
  for (float v : all) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace fx
