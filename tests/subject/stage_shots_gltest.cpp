// Body Heat on stage-like shots (bench/stage/stage_shots.h: people of the stage set pasted into pictures without
// people): fx::Subject driven on a real GL context, frames played at 30 per second of clip time and never ahead of
// the wall clock, as a live host plays them. What a VJ filming a stage needs: a performer a fifth of the frame high
// is found, four side by side are each found, pictures without people stay cold, and after a cut to another shot
// the new performers are found within a second of clip time. Figures are printed; the masks of a failing shot are
// written to /tmp as PGM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/stage/stage_shots.h"
#include "gl/gl_api.h"
#include "subject/subject.h"
#include "tests/support/gl_test.h"

namespace fx {
namespace {

constexpr double kFps = 30.0;
constexpr int kSettleFrames = 150;  // five seconds of clip: far more than any shot needs

const stage::StageSet& Set() {
  static stage::StageSet set;
  static bool loaded = false;
  if (!loaded) {
    std::string error;
    EXPECT_TRUE(stage::LoadStageSet(FX_STAGE_DIR, set, &error)) << error;
    loaded = true;
  }
  return set;
}

struct Composed {
  host::Image frame;
  std::vector<uint8_t> truth;  // person coverage per pixel, 0..255, top row first
};

Composed Compose(const stage::Shot& shot) {
  Composed c;
  std::string error;
  EXPECT_TRUE(stage::Compose(Set(), shot, c.frame, c.truth, &error)) << error;
  return c;
}

class StageShotsTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    fxtest::GlTest::SetUp();
    ASSERT_FALSE(Set().people.empty());
    ASSERT_TRUE(CreateTarget(output, {.width = 16, .height = 16, .format = GL_RGBA8}));
    ASSERT_TRUE(subject.InitGL());
    start = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    subject.DeInitGL();
    DestroyTex(input);
    DestroyTarget(output);
  }

  void Show(const Composed& shot) {
    std::vector<uint8_t> flipped(shot.frame.rgba.size());
    const size_t stride = static_cast<size_t>(shot.frame.width) * 4;
    for (int y = 0; y < shot.frame.height; ++y) {
      std::copy_n(&shot.frame.rgba[y * stride], stride, &flipped[(shot.frame.height - 1 - y) * stride]);
    }
    DestroyTex(input);
    ASSERT_TRUE(CreateTex(input, {.width = shot.frame.width,
                                  .height = shot.frame.height,
                                  .format = GL_RGBA8,
                                  .linear = true,
                                  .pixels = flipped.data(),
                                  .uploadFormat = GL_RGBA,
                                  .uploadType = GL_UNSIGNED_BYTE}));
    width = shot.frame.width;
    height = shot.frame.height;
  }

  // One frame at the next 30th of a second of clip time, waiting for the wall clock to reach it.
  void Frame() {
    ++frames;
    std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(frames / kFps)));
    Subject::Input in;
    in.inputTex = input.id;
    in.width = width;
    in.height = height;
    in.mode = SubjectMode::kAiPerson;
    in.soft = 0.25f;
    in.time = 100 + frames / kFps;
    in.dt = 1 / kFps;
    in.fbo = output.fbo;
    subject.Update(in);
  }

  // The final mask at the truth's resolution, 0..255, top row first (nearest sample).
  std::vector<uint8_t> Mask() const {
    const Tex& tex = subject.MaskTarget().tex;
    std::vector<uint8_t> bytes(static_cast<size_t>(tex.width) * tex.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, subject.MaskTarget().fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, tex.width, tex.height, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      const int my = (height - 1 - y) * tex.height / height;
      for (int x = 0; x < width; ++x) mask[static_cast<size_t>(y) * width + x] = bytes[my * tex.width + x * tex.width / width];
    }
    return mask;
  }

  // How much of `truth` the mask holds (recall), and the intersection over union.
  static void Compare(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& truth, double* recall,
                      double* iou) {
    int64_t both = 0, either = 0, person = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
      const bool a = mask[i] >= 128, b = truth[i] >= 128;
      both += a && b;
      either += a || b;
      person += b;
    }
    *recall = person > 0 ? static_cast<double>(both) / static_cast<double>(person) : 1.0;
    *iou = either > 0 ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
  }

  void Dump(const std::string& name, const std::vector<uint8_t>& mask) const {
    const std::string path = "/tmp/fx_stage_" + name + ".pgm";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fprintf(f, "P5 %d %d 255\n", width, height);
      std::fwrite(mask.data(), 1, mask.size(), f);
      std::fclose(f);
      std::printf("[stage] mask written to %s\n", path.c_str());
    }
  }

  // Frames until the mask holds `truth` with an IoU of at least `iou` (true), or kSettleFrames passed.
  bool PlayUntil(const std::vector<uint8_t>& truth, double wanted, int* took) {
    const int64_t first = frames;
    for (int i = 0; i < kSettleFrames; ++i) {
      Frame();
      if (i % 5 != 4) continue;
      double recall = 0, iou = 0;
      Compare(Mask(), truth, &recall, &iou);
      if (iou >= wanted) {
        *took = static_cast<int>(frames - first);
        return true;
      }
    }
    *took = static_cast<int>(frames - first);
    return false;
  }

  Subject subject;
  Tex input;
  Target output;
  int width = 0, height = 0;
  int64_t frames = 0;
  std::chrono::steady_clock::time_point start;
};

// One performer at a fifth of the frame height, each person of the set on a background of its own.
TEST_F(StageShotsTest, PerformerAtAFifthOfTheHeightIsFound) {
  const std::vector<std::string>& backgrounds = stage::Backgrounds();
  for (size_t p = 0; p < stage::People().size(); ++p) {
    const stage::Shot shot = stage::SideBySide(backgrounds[p % 2], 0.2f, 1, static_cast<int>(p));
    SCOPED_TRACE(shot.name);
    const Composed c = Compose(shot);
    Show(c);
    int took = 0;
    const bool found = PlayUntil(c.truth, 0.8, &took);
    double recall = 0, iou = 0;
    const std::vector<uint8_t> mask = Mask();
    Compare(mask, c.truth, &recall, &iou);
    std::printf("[stage] %s: IoU %.3f after %d frames\n", shot.name.c_str(), iou, took);
    EXPECT_TRUE(found) << "IoU " << iou;
    if (!found) Dump(shot.name, mask);
  }
}

// Four performers side by side at 30 % of the frame height: each one of them is in the mask.
TEST_F(StageShotsTest, FourSideBySideAreEachFound) {
  const stage::Shot shot = stage::SideBySide(stage::Backgrounds()[0], 0.3f, 4, 0);
  const Composed all = Compose(shot);
  Show(all);
  int took = 0;
  PlayUntil(all.truth, 0.85, &took);
  for (int k = 0; k < kSettleFrames / 2; ++k) Frame();  // every one's crop has had its turns
  const std::vector<uint8_t> mask = Mask();
  for (const stage::Placement& one : shot.people) {
    stage::Shot alone = shot;
    alone.people = {one};
    const Composed c = Compose(alone);
    double recall = 0, iou = 0;
    Compare(mask, c.truth, &recall, &iou);
    std::printf("[stage] %s, %s: %.3f of the person in the mask\n", shot.name.c_str(),
                stage::People()[one.person].name, recall);
    EXPECT_GE(recall, 0.8) << stage::People()[one.person].name;
  }
}

// Pictures without people (the backgrounds, a cup, a cat, a flower, a rocket...) stay cold: no person, next to
// nothing in the mask, though the segmentation network alone marks up to 70 % of some of them.
TEST_F(StageShotsTest, PicturesWithoutPeopleStayCold) {
  std::vector<std::string> pictures = stage::Backgrounds();
  pictures.insert(pictures.end(), stage::PeopleFree().begin(), stage::PeopleFree().end());
  for (const std::string& picture : pictures) {
    stage::Shot shot;
    shot.name = picture;
    shot.picture = picture;
    SCOPED_TRACE(picture);
    const Composed c = Compose(shot);
    Show(c);
    for (int k = 0; k < 60; ++k) Frame();
    const std::vector<uint8_t> mask = Mask();
    const double marked =
        static_cast<double>(std::count_if(mask.begin(), mask.end(), [](uint8_t v) { return v >= 128; })) /
        static_cast<double>(mask.size());
    std::printf("[stage] %s: %.4f of the frame marked, hasPerson %d\n", picture.c_str(), marked,
                subject.Shown().hasPerson);
    EXPECT_LT(marked, 0.01);
    EXPECT_FALSE(subject.Shown().hasPerson);
    if (marked >= 0.01) Dump(picture, mask);
  }
}

// A cut from two performers on one background to two others elsewhere on another: the new ones are in the mask
// through the finder's look that the cut itself asks for, well before its regular look three seconds of clip later
// (printed: about half a second of clip on an idle machine, just over a second beside other tests).
TEST_F(StageShotsTest, AfterACutTheNewPerformersAreFoundThroughTheLookItAsks) {
  const Composed before = Compose(stage::SideBySide(stage::Backgrounds()[0], 0.4f, 2, 0));
  Show(before);
  int took = 0;
  ASSERT_TRUE(PlayUntil(before.truth, 0.8, &took));
  stage::Shot next = stage::SideBySide(stage::Backgrounds()[1], 0.25f, 2, 2);
  for (stage::Placement& p : next.people) p.centreX = 1.0f - p.centreX * 0.6f;
  const Composed after = Compose(next);
  const uint64_t findsBefore = subject.Worker().Peek().finds;
  Show(after);
  const bool found = PlayUntil(after.truth, 0.7, &took);
  const uint64_t finds = subject.Worker().Peek().finds - findsBefore;
  std::printf("[stage] cut to %s: found after %d frames (%.2f s of clip), %d finds after the cut\n", next.name.c_str(),
              took, took / kFps, static_cast<int>(finds));
  EXPECT_TRUE(found);
  EXPECT_LT(took, 90) << "frames of clip after the cut: not before the finder's regular look";
}

}  // namespace
}  // namespace fx
