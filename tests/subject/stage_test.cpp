// Who is on stage: the gate over finder runs (one empty run is a miss, two an empty stage), at most four people
// matched from run to run, their crops, each person's mask from its crop placed, kept to the person and followed,
// people dropped when their crops stay empty, and the merged mask. Crop masks are drawn as rectangles on the
// 256 x 256 crop, rows from the top as the network gives them; boxes are frame uv, y up.
#include "subject/stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fx {
namespace {

PersonBox Box(float x0, float y0, float x1, float y1, float score = 0.9f) {
  PersonBox p;
  p.box[0] = x0, p.box[1] = y0, p.box[2] = x1, p.box[3] = y1;
  p.score = score;
  return p;
}

// A crop mask: columns x0..x1 and rows y0..y1 from the top (inclusive) at 1, the rest 0.
std::vector<float> CropBlob(int x0, int y0, int x1, int y1) {
  std::vector<float> probs(static_cast<size_t>(kCropSide) * kCropSide, 0.0f);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) probs[static_cast<size_t>(y) * kCropSide + x] = 1.0f;
  }
  return probs;
}

TEST(StageTest, GateOverFinderRuns) {
  struct Case {
    const char* runs;  // per finder run: '0' nobody, '1' one person
    bool open;
  } cases[] = {
      {"", false},    {"0", false},   {"00", false},  {"1", true},      {"10", true},
      {"100", false}, {"1001", true}, {"1010", true}, {"10100", false},
  };
  const PersonBox one = Box(0.4f, 0.1f, 0.5f, 0.7f);
  for (const Case& c : cases) {
    Stage stage;
    for (const char* r = c.runs; *r; ++r) stage.Found(&one, *r == '1' ? 1 : 0);
    EXPECT_EQ(stage.Open(), c.open) << "runs " << c.runs;
  }
}

// After a cut the finder's next look decides alone: people it does not see again are no longer followed, even with
// masks of their own; a look that sees nobody empties the stage at once.
TEST(StageTest, AfterACutTheNextLookDecides) {
  const PersonBox a = Box(0.1f, 0.6f, 0.3f, 0.95f), b = Box(0.6f, 0.1f, 0.8f, 0.5f);
  const float crop[4] = {0, 0.5f, 0.5f, 0.5f};
  std::vector<float> body(static_cast<size_t>(kCropSide) * kCropSide, 0.0f);
  for (int y = 30; y < 220; ++y) {
    for (int x = 60; x < 140; ++x) body[static_cast<size_t>(y) * kCropSide + x] = 1.0f;
  }
  for (const bool cut : {false, true}) {
    Stage stage;
    stage.SetAspect(1);
    stage.Found(&a, 1);
    float change = 0;
    stage.Segmented(stage.At(0).id, crop, body.data(), &change);
    if (cut) stage.Cut();
    EXPECT_EQ(stage.Count(), 1) << "followed until the finder looks";
    stage.Found(&b, 1);
    EXPECT_EQ(stage.Count(), cut ? 1 : 2) << (cut ? "after a cut" : "no cut");
    stage.Found(&b, 1);
    if (cut) stage.Cut();
    stage.Found(nullptr, 0);
    EXPECT_EQ(stage.Open(), !cut) << "one look that sees nobody " << (cut ? "after a cut" : "without a cut");
  }
}

TEST(StageTest, FollowsTheBestFourAndKnowsThemAgain) {
  PersonBox six[6];
  for (int i = 0; i < 6; ++i) {
    const float x = 0.02f + 0.16f * static_cast<float>(i);
    six[i] = Box(x, 0.1f, x + 0.1f, 0.6f, 0.9f - 0.1f * static_cast<float>(i));
  }
  Stage stage;
  stage.Found(six, 6);
  ASSERT_EQ(stage.Count(), kMaxPerformers);
  int32_t ids[kMaxPerformers];
  for (int i = 0; i < kMaxPerformers; ++i) {
    EXPECT_EQ(stage.At(i).score, six[i].score);
    ids[i] = stage.At(i).id;
  }
  // The next run sees the third and the first a little moved, in another order: the same people.
  PersonBox moved[2] = {six[2], six[0]};
  for (PersonBox& p : moved) p.box[0] += 0.01f, p.box[2] += 0.01f;
  stage.Found(moved, 2);
  ASSERT_EQ(stage.Count(), 2) << "people never segmented and not seen again are not kept";
  EXPECT_EQ(stage.At(0).id, ids[2]);
  EXPECT_EQ(stage.At(1).id, ids[0]);
  EXPECT_EQ(stage.At(0).box[0], moved[0].box[0]);
  // Somebody elsewhere is somebody new.
  const PersonBox other = Box(0.5f, 0.5f, 0.6f, 0.9f);
  stage.Found(&other, 1);
  ASSERT_EQ(stage.Count(), 1);
  for (int32_t id : ids) EXPECT_NE(stage.At(0).id, id);
}

// A finder may see one person twice, as a body and as its upper half or its face: followed once.
TEST(StageTest, OnePersonSeenTwiceIsFollowedOnce) {
  const PersonBox boxes[3] = {Box(0.3f, 0.1f, 0.5f, 0.9f), Box(0.33f, 0.6f, 0.47f, 0.9f), Box(0.6f, 0.1f, 0.8f, 0.9f)};
  Stage stage;
  stage.Found(boxes, 3);
  ASSERT_EQ(stage.Count(), 2);
  EXPECT_EQ(stage.At(0).box[0], boxes[0].box[0]);
  EXPECT_EQ(stage.At(1).box[0], boxes[2].box[0]);
}

TEST(StageTest, PeopleWhoseMasksGrowIntoOneAreFollowedOnce) {
  Stage stage;
  stage.SetAspect(1);
  // The face, then the whole body, as two people; each crop shows the same person, the whole body.
  const PersonBox two[2] = {Box(0.2f, 0.7f, 0.3f, 0.9f), Box(0.55f, 0.55f, 0.65f, 0.9f)};
  stage.Found(two, 2);
  ASSERT_EQ(stage.Count(), 2);
  const float crop[4] = {0, 0.5f, 0.5f, 0.5f};
  std::vector<float> body(static_cast<size_t>(kCropSide) * kCropSide, 0.0f);
  for (int y = 30; y < 220; ++y) {
    for (int x = 60; x < 140; ++x) body[static_cast<size_t>(y) * kCropSide + x] = 1.0f;
  }
  float change = 0;
  stage.Segmented(stage.At(0).id, crop, body.data(), &change);
  ASSERT_EQ(stage.Count(), 2) << "the other has no mask yet";
  const int32_t first = stage.At(0).id;
  // The second person's box overlaps the first one's mask only a little; give it the same mask in its crop.
  stage.Segmented(stage.At(1).id, crop, body.data(), &change);
  ASSERT_EQ(stage.Count(), 1);
  EXPECT_EQ(stage.At(0).id, first);
}

TEST(StageTest, CropsComeRoundInTurn) {
  PersonBox four[4];
  for (int i = 0; i < 4; ++i) four[i] = Box(0.05f + 0.25f * static_cast<float>(i), 0.1f, 0.15f + 0.25f * static_cast<float>(i), 0.5f);
  struct Case {
    int people;
    const char* crops;  // per job: the people's indices
  } cases[] = {
      {0, "|||"},
      {1, "0|0|0|0"},
      {2, "0|1|0|1"},
      // Two every other job.
      {3, "0|12|0|12|0"},
      {4, "0|12|3|01|2|30"},
  };
  for (const Case& c : cases) {
    Stage stage;
    stage.Found(four, c.people);
    std::string got;
    for (int job = 0; job < 7 && got.size() < std::string(c.crops).size(); ++job) {
      int32_t ids[kMaxPerformers] = {};
      float crops[kMaxPerformers][4];
      const int n = stage.NextCrops(kMaxPerformers, ids, crops);
      if (job > 0) got += '|';
      for (int k = 0; k < n; ++k) {
        for (int i = 0; i < stage.Count(); ++i) {
          if (stage.At(i).id == ids[k]) got += static_cast<char>('0' + i);
        }
      }
    }
    EXPECT_EQ(got, c.crops) << c.people << " people";
  }
}

TEST(StageTest, CropAround) {
  struct Case {
    const char* name;
    float box[4], aspect;
    float crop[4];
  } cases[] = {
      // 0.4 high, 0.1 x 16/9 wide: a square 0.52 frame heights (0.2925 of the width), centred.
      {"StandingInAWideFrame", {0.45f, 0.3f, 0.55f, 0.7f}, 16.0f / 9, {0.35375f, 0.24f, 0.2925f, 0.52f}},
      // Near the left edge: shifted inside rather than cut by the frame.
      {"AtTheLeftEdge", {0.0f, 0.3f, 0.1f, 0.7f}, 16.0f / 9, {0.0f, 0.24f, 0.2925f, 0.52f}},
      // Filling a square frame: larger than the frame, centred, with bars around.
      {"CloseUp", {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, {-0.15f, -0.15f, 1.3f, 1.3f}},
      // A speck: the smallest crop, a twentieth of the frame high.
      {"Speck", {0.5f, 0.5f, 0.5f, 0.5f}, 1.0f, {0.475f, 0.475f, 0.05f, 0.05f}},
  };
  for (const Case& c : cases) {
    float crop[4];
    CropAround(c.box, c.aspect, crop);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(crop[k], c.crop[k], 1e-5f) << c.name << " [" << k << "]";
  }
}

TEST(StageTest, MergedSize) {
  struct Case {
    float aspect;
    int32_t w, h;
  } cases[] = {{16.0f / 9, 512, 288}, {4.0f / 3, 512, 384}, {1, 512, 512}, {9.0f / 16, 288, 512}, {0, 512, 512}};
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    MergedSize(c.aspect, &w, &h);
    EXPECT_EQ(w, c.w) << c.aspect;
    EXPECT_EQ(h, c.h) << c.aspect;
  }
}

// A square frame (512 x 512 merged) with one person whose crop is the frame's left half, top half: crop pixel k is
// merged pixel k exactly (256 crop pixels over 256 merged ones), so drawn masks land where they are drawn.
class StageCropTest : public testing::Test {
 protected:
  void SetUp() override {
    stage.SetAspect(1);
    const PersonBox found = Box(0.1f, 0.6f, 0.3f, 0.95f);
    stage.Found(&found, 1);
    id = stage.At(0).id;
  }
  float At(const std::vector<float>& merged, int x, int y) const { return merged[static_cast<size_t>(y) * 512 + x]; }

  Stage stage;
  int32_t id = 0;
  const float crop[4] = {0, 0.5f, 0.5f, 0.5f};
};

TEST_F(StageCropTest, MaskLandsInTheFrameAndTheBoxFollowsIt) {
  const std::vector<float> probs = CropBlob(60, 30, 139, 219);
  float change = -1;
  EXPECT_FALSE(stage.Segmented(id, crop, probs.data(), &change));
  EXPECT_EQ(change, 0.0f) << "the first mask has nothing to be smoothed against";
  std::vector<float> merged;
  stage.Merge(merged);
  ASSERT_EQ(merged.size(), 512u * 512u);
  EXPECT_EQ(At(merged, 100, 100), 1.0f);
  EXPECT_EQ(At(merged, 60, 30), 1.0f);
  EXPECT_EQ(At(merged, 59, 30), 0.0f);
  EXPECT_EQ(At(merged, 300, 100), 0.0f) << "outside the crop";
  const float* box = stage.At(0).box;
  EXPECT_FLOAT_EQ(box[0], 60 / 512.f);
  EXPECT_FLOAT_EQ(box[2], 140 / 512.f);
  EXPECT_FLOAT_EQ(box[1], 1 - 220 / 512.f);
  EXPECT_FLOAT_EQ(box[3], 1 - 30 / 512.f);
  // The person barely moved against the found box: the crop stays where it was, so that a still picture settles.
  float found[4];
  CropAround(Box(0.1f, 0.6f, 0.3f, 0.95f).box, 1, found);
  int32_t nextId = 0;
  float planned[1][4];
  ASSERT_EQ(stage.NextCrops(1, &nextId, planned), 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(planned[0][k], found[k]) << k;
  // She stepped right by a third of the crop: the next crop is around her new box.
  const std::vector<float> moved = CropBlob(140, 30, 219, 219);
  stage.Segmented(id, crop, moved.data(), &change);
  float next[4];
  CropAround(stage.At(0).box, 1, next);
  ASSERT_EQ(stage.NextCrops(1, &nextId, planned), 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(planned[0][k], next[k]) << k;
}

TEST_F(StageCropTest, OtherBlobsAwayFromThePersonAreCleared) {
  // The person overlaps the found box; a blob in the crop's corner, beyond the margin, is something else.
  std::vector<float> probs = CropBlob(60, 30, 139, 219);
  const std::vector<float> corner = CropBlob(230, 230, 250, 250);
  for (size_t i = 0; i < probs.size(); ++i) probs[i] += corner[i];
  float change = 0;
  stage.Segmented(id, crop, probs.data(), &change);
  std::vector<float> merged;
  stage.Merge(merged);
  EXPECT_EQ(At(merged, 100, 100), 1.0f);
  EXPECT_EQ(At(merged, 240, 240), 0.0f);
  EXPECT_FLOAT_EQ(stage.At(0).box[2], 140 / 512.f) << "the box is the person's alone";
}

TEST_F(StageCropTest, SmoothedAgainstThePersonsLastMask) {
  const std::vector<float> first = CropBlob(60, 30, 139, 219);
  std::vector<float> second(first.size(), 0.5f);
  for (size_t i = 0; i < second.size(); ++i) second[i] = first[i] > 0 ? 1.0f : 0.5f;
  float change = 0;
  stage.Segmented(id, crop, first.data(), &change);
  std::vector<float> before;
  stage.Merge(before);
  stage.Segmented(id, crop, second.data(), &change);
  std::vector<float> after;
  stage.Merge(after);
  // Inside the kept part around the person the undecided 0.5 moves 35 % of the way from 0.
  EXPECT_FLOAT_EQ(At(after, 50, 100), 0.35f * 0.5f);
  EXPECT_EQ(At(after, 100, 100), 1.0f);
  EXPECT_GT(change, 0.0f);
}

TEST_F(StageCropTest, DroppedAfterThreeEmptyCrops) {
  const std::vector<float> empty(static_cast<size_t>(kCropSide) * kCropSide, 0.0f);
  const std::vector<float> person = CropBlob(60, 30, 139, 219);
  float change = 0;
  stage.Segmented(id, crop, person.data(), &change);
  for (int k = 1; k <= Stage::kDropAfter; ++k) {
    EXPECT_TRUE(stage.Segmented(id, crop, empty.data(), &change)) << "crop " << k << " lost the person";
    EXPECT_EQ(stage.Count(), k < Stage::kDropAfter ? 1 : 0) << "after crop " << k;
  }
  EXPECT_FALSE(stage.Open());
  // A crop of somebody no longer followed is passed over.
  EXPECT_FALSE(stage.Segmented(id, crop, person.data(), &change));
  std::vector<float> merged;
  stage.Merge(merged);
  for (float v : merged) ASSERT_EQ(v, 0.0f);
}

TEST(StageTest, MergedMaskIsTheHighestOfThePeoples) {
  Stage stage;
  stage.SetAspect(1);
  const PersonBox two[2] = {Box(0.1f, 0.6f, 0.3f, 0.95f), Box(0.6f, 0.6f, 0.8f, 0.95f)};
  stage.Found(two, 2);
  const float left[4] = {0, 0.5f, 0.5f, 0.5f}, right[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  std::vector<float> a = CropBlob(60, 30, 139, 219), b = CropBlob(60, 30, 139, 219);
  for (float& v : b) v *= 0.75f;
  float change = 0;
  stage.Segmented(stage.At(0).id, left, a.data(), &change);
  stage.Segmented(stage.At(1).id, right, b.data(), &change);
  std::vector<float> merged;
  stage.Merge(merged);
  EXPECT_EQ(merged[100 * 512 + 100], 1.0f);
  EXPECT_EQ(merged[100 * 512 + 356], 0.75f);
  EXPECT_EQ(merged[100 * 512 + 250], 0.0f);
}

}  // namespace
}  // namespace fx
