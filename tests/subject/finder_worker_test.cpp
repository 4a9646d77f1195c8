// The person finder's thread on the real network: the frame fitted into the finder's input (the region for each
// frame shape), the people it finds placed back in frame uv, and its start, stop and restart.
#include "subject/finder_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/nn/pictures.h"

namespace fx {
namespace {

TEST(FinderRegionTest, FrameFittedBetweenBars) {
  struct Case {
    const char* name;
    float aspect;
    int32_t height;
    float region[4];
  } cases[] = {
      // 16:9 in 448 x 256 (1.75): as wide as the image, thin bars above and below.
      {"Wide", 16.0f / 9, kFinderWideHeight, {0, 0.5f - 0.5f * (16.0f / 9) / 1.75f, 1, (16.0f / 9) / 1.75f}},
      // 4:3 in 448 x 352 (1.27): bars above and below.
      {"FourThree", 4.0f / 3, kFinderTallHeight, {0, 0.5f - 0.5f * (4.0f / 3) / (448.0f / 352), 1, (4.0f / 3) / (448.0f / 352)}},
      // Square and portrait: bars left and right.
      {"Square", 1, kFinderTallHeight, {0.5f - 0.5f * (448.0f / 352), 0, 448.0f / 352, 1}},
      {"Portrait", 9.0f / 16, kFinderTallHeight,
       {0.5f - 0.5f * (448.0f / 352) / (9.0f / 16), 0, (448.0f / 352) / (9.0f / 16), 1}},
  };
  for (const Case& c : cases) {
    int32_t height = 0;
    float region[4];
    FinderRegion(c.aspect, &height, region);
    EXPECT_EQ(height, c.height) << c.name;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(region[k], c.region[k], 1e-6f) << c.name << " [" << k << "]";
  }
}

// The sample (512 x 512, one person) fitted into the tall input as the front end draws it: the square frame in the
// middle, black bars left and right; RGBA bytes, bottom row first.
std::vector<uint8_t> SampleFinderImage(FinderJob& job) {
  FinderRegion(1.0f, &job.height, job.region);
  job.width = kFinderWidth;
  std::vector<float> rgb;
  std::string error;
  EXPECT_TRUE(fxnn::test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 0, 0, 512, 512, job.height, job.height, rgb,
                                        &error))
      << error;
  std::vector<uint8_t> bytes(static_cast<size_t>(job.width) * job.height * 4, 0);
  const int left = (job.width - job.height) / 2;
  for (int y = 0; y < job.height; ++y) {
    uint8_t* row = bytes.data() + static_cast<size_t>(job.height - 1 - y) * job.width * 4;
    for (int x = 0; x < job.width; ++x) {
      row[4 * x + 3] = 255;
      if (x < left || x >= left + job.height) continue;
      for (int c = 0; c < 3; ++c) {
        row[4 * x + c] =
            static_cast<uint8_t>(std::lround(rgb[(static_cast<size_t>(y) * job.height + x - left) * 3 + c] * 255));
      }
    }
  }
  return bytes;
}

bool WaitForFind(FinderWorker& finder, uint64_t seen, FinderResult& result) {
  for (int i = 0; i < 3000; ++i) {
    if (finder.TakeNewer(seen, result)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(FinderWorkerTest, FindsTheAstronautInFrameUv) {
  FinderJob job;
  const std::vector<uint8_t> image = SampleFinderImage(job);
  FinderWorker finder;
  finder.Start();
  ASSERT_TRUE(finder.Running());
  finder.Post(job, image.data(), image.size());
  FinderResult result;
  ASSERT_TRUE(WaitForFind(finder, 0, result));
  EXPECT_EQ(result.seq, 1u);
  ASSERT_EQ(result.count, 1);
  const float* b = result.people[0].box;
  std::printf("astronaut: score %.3f box %.3f %.3f %.3f %.3f\n", result.people[0].score, b[0], b[1], b[2], b[3]);
  // Her face (x 150..300, y 20..190 of 512 from the top) lies in the box, which stays inside the frame.
  EXPECT_LE(b[0], 150 / 512.f);
  EXPECT_GE(b[2], 300 / 512.f);
  EXPECT_LE(b[1], 1 - 190 / 512.f);
  EXPECT_GE(b[3], 1 - 20 / 512.f - 0.05f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(b[k], 0.0f) << k;
    EXPECT_LE(b[k], 1.0f) << k;
  }
  EXPECT_TRUE(finder.Idle());
  // Stopped and started again, it finds again.
  finder.Stop();
  EXPECT_FALSE(finder.Running());
  EXPECT_TRUE(finder.Idle());
  finder.Start();
  finder.Post(job, image.data(), image.size());
  ASSERT_TRUE(WaitForFind(finder, result.seq, result));
  EXPECT_EQ(result.count, 1);
}

// A stop while a find runs ends it without waiting for the rest of the network; a pending one is dropped. Either
// way nothing is left running or pending, and nothing is published after the stop.
TEST(FinderWorkerTest, StopDuringAFind) {
  FinderJob job;
  const std::vector<uint8_t> image = SampleFinderImage(job);
  FinderWorker finder;
  finder.Start();
  for (int round = 0; round < 5; ++round) {
    finder.Post(job, image.data(), image.size());
    finder.Post(job, image.data(), image.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    finder.Stop();
    const uint64_t finds = finder.Finds();
    EXPECT_TRUE(finder.Idle()) << "round " << round;
    EXPECT_FALSE(finder.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(finder.Finds(), finds) << "round " << round;
    finder.Start();
  }
}

}  // namespace
}  // namespace fx
