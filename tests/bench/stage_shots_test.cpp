// The stage shots as the stage evaluation and tests compose them from the real stage set: people at the height asked
// for, standing where they should, the picture untouched outside them, the ground truth their pasted alpha with an
// anti-aliased edge, the same bytes every time.
#include "bench/stage/stage_shots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

const stage::StageSet& Set() {
  static stage::StageSet set;
  if (set.people.empty()) {
    std::string error;
    if (!stage::LoadStageSet(FX_STAGE_DIR, set, &error)) ADD_FAILURE() << error;
  }
  return set;
}

// The rows and columns the truth covers at 0.5 or more; empty when it covers nothing.
struct Extent {
  int top = -1, bottom = -1, left = -1, right = -1;  // inclusive
};

Extent Covered(const std::vector<uint8_t>& truth, int width, int height) {
  Extent e;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (truth[static_cast<size_t>(y) * width + x] < 128) continue;
      if (e.top < 0) e = {y, y, x, x};
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
    }
  }
  return e;
}

const host::Image& Picture(const std::string& name) {
  const auto at = std::find(Set().pictureNames.begin(), Set().pictureNames.end(), name);
  return Set().pictures[static_cast<size_t>(at - Set().pictureNames.begin())];
}

struct ShotCase {
  const char* name;
  std::string picture;
  float height;
  int count, first;  // people side by side, from People()[first]
  int bottom;        // the lowest covered row: the frame's last, or the floor line's
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

class Shots : public ::testing::TestWithParam<ShotCase> {};

TEST_P(Shots, PeopleStandWhereAsked) {
  const ShotCase& c = GetParam();
  const stage::Shot shot = stage::SideBySide(c.picture, c.height, c.count, c.first);
  host::Image frame;
  std::vector<uint8_t> truth;
  std::string error;
  ASSERT_TRUE(stage::Compose(Set(), shot, frame, truth, &error)) << error;
  const host::Image& picture = Picture(c.picture);
  ASSERT_EQ(frame.width, picture.width);
  ASSERT_EQ(frame.height, picture.height);
  ASSERT_EQ(truth.size(), static_cast<size_t>(frame.width) * frame.height);

  const Extent e = Covered(truth, frame.width, frame.height);
  const int tall = static_cast<int>(std::lround(c.height * static_cast<float>(frame.height)));
  EXPECT_NEAR(e.bottom, c.bottom, 1) << "standing on the frame's edge or the floor line";
  // The cut-outs are trimmed to the person, so the top row is theirs, give or take the edge's anti-aliasing. (Side by
  // side, people standing on the floor line and on the frame's edge reach different rows.)
  if (c.count == 1) {
    EXPECT_NEAR(e.bottom - e.top + 1, tall, 2);
  }
  // Each person lies in its own share of the width, centred there.
  for (int k = 0; k < c.count; ++k) {
    const int centre = static_cast<int>((static_cast<float>(k) + 0.5f) / static_cast<float>(c.count) *
                                        static_cast<float>(frame.width));
    size_t column = 0;
    for (int y = 0; y < frame.height; ++y) column += truth[static_cast<size_t>(y) * frame.width + centre] >= 128;
    EXPECT_GT(column, static_cast<size_t>(tall) / 3) << "person " << k << " at column " << centre;
  }

  size_t changedOutside = 0, edge = 0, changedInside = 0, inside = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    const bool same = std::equal(&frame.rgba[i * 4], &frame.rgba[i * 4 + 3], &picture.rgba[i * 4]);
    if (truth[i] == 0) changedOutside += !same;
    if (truth[i] > 0 && truth[i] < 255) ++edge;
    if (truth[i] == 255) {
      ++inside;
      changedInside += !same;
    }
    EXPECT_EQ(frame.rgba[i * 4 + 3], 255);
  }
  EXPECT_EQ(changedOutside, 0u) << "the picture is untouched where nobody stands";
  EXPECT_GT(changedInside, inside * 9 / 10) << "the people are seen where they stand";
  EXPECT_GT(edge, 0u) << "an anti-aliased edge";
  EXPECT_LT(edge, inside) << "an edge, not a haze";
}

constexpr int kFloor = 684;  // kFloorLine of a 720-row frame, the row below the feet

INSTANTIATE_TEST_SUITE_P(Cases, Shots,
                         ::testing::Values(ShotCase{"AstronautAt80", "bg-canyon.jpg", 0.80f, 1, 0, 719},
                                           ShotCase{"CameramanAt20", "bg-temple.jpg", 0.20f, 1, 1, 719},
                                           ShotCase{"DidgeridooOnTheFloorAt20", "bg-canyon.jpg", 0.20f, 1, 3,
                                                    kFloor - 1},
                                           ShotCase{"HopperAt10In4By3", "bg-city.jpg", 0.10f, 1, 2, 719},
                                           ShotCase{"TwoSideBySideAt40", "bg-city.jpg", 0.40f, 2, 0, 719},
                                           ShotCase{"FourSideBySideAt30", "bg-canyon.jpg", 0.30f, 4, 0, 719}),
                         [](const ::testing::TestParamInfo<ShotCase>& info) { return std::string(info.param.name); });

TEST(Shots, PictureAloneIsItself) {
  for (const std::string& name : stage::PeopleFree()) {
    host::Image frame;
    std::vector<uint8_t> truth;
    std::string error;
    ASSERT_TRUE(stage::Compose(Set(), stage::Shot{"alone", name, 0, {}}, frame, truth, &error)) << error;
    EXPECT_EQ(frame.rgba, Picture(name).rgba) << name;
    EXPECT_EQ(std::count(truth.begin(), truth.end(), 0), static_cast<std::ptrdiff_t>(truth.size())) << name;
  }
}

TEST(Shots, SameBytesEveryTime) {
  const stage::Shot shot = stage::SideBySide("bg-temple.jpg", 0.15f, 4, 2);
  host::Image a, b;
  std::vector<uint8_t> ta, tb;
  std::string error;
  ASSERT_TRUE(stage::Compose(Set(), shot, a, ta, &error)) << error;
  ASSERT_TRUE(stage::Compose(Set(), shot, b, tb, &error)) << error;
  EXPECT_EQ(a.rgba, b.rgba);
  EXPECT_EQ(ta, tb);
}

TEST(Shots, UnknownPictureRefused) {
  host::Image frame;
  std::vector<uint8_t> truth;
  std::string error;
  EXPECT_FALSE(stage::Compose(Set(), stage::SideBySide("stage.jpg", 0.5f, 1, 0), frame, truth, &error));
  EXPECT_NE(error.find("stage.jpg"), std::string::npos) << error;
}

TEST(Shots, EvaluationCoversEveryHeightAndPicture) {
  const std::vector<float> heights = {0.8f, 0.1f};
  const std::vector<stage::Shot> shots = stage::EvaluationShots(heights);
  const size_t people = stage::People().size();
  EXPECT_EQ(shots.size(),
            heights.size() * (people + people / 2 + 1) + stage::Backgrounds().size() + stage::PeopleFree().size());
  std::vector<std::string> names;
  for (const stage::Shot& s : shots) names.push_back(s.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "shot names are unique";
}

// Area averaging keeps the amount of person: the alpha summed over the scaled cut-out, per source pixel.
TEST(ScaleCutOut, KeepsTheAlphaMass) {
  const host::Image& cut = Set().people[0];
  double source = 0;
  for (size_t i = 3; i < cut.rgba.size(); i += 4) source += cut.rgba[i] / 255.0;
  for (int height : {400, 144, 72, 31}) {
    const int width = static_cast<int>(std::lround(static_cast<double>(cut.width) * height / cut.height));
    const std::vector<float> scaled = stage::ScaleCutOut(cut, width, height);
    double mass = 0;
    for (size_t i = 3; i < scaled.size(); i += 4) mass += scaled[i];
    const double perSource =
        mass * (static_cast<double>(cut.width) * cut.height) / (static_cast<double>(width) * height);
    EXPECT_NEAR(perSource / source, 1.0, 0.01) << "height " << height;
  }
}

}  // namespace
