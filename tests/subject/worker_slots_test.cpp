// fx::AnalysisWorker's slots without its thread: which result a take hands over, where a published record sets the
// next face region, and what holding, posting and stopping leave behind. The thread itself, with the real networks,
// is driven through fx::Subject in worker_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "subject/face.h"
#include "subject/worker.h"

namespace fx {
namespace {

// Builds a record around one horizontal position: x goes into head[0] and, when there is a face,
// also centres a box 0.1 wide and 0.2 high. For x = 0.3 the face is about {0.25, 0.6, 0.35, 0.8}.
SubjectInfo PersonAt(float x, bool hasPerson, bool hasFace) {
  SubjectInfo info;
  info.hasPerson = hasPerson;
  info.head[0] = x;
  info.hasFace = hasFace;
  const float face[4] = {x - 0.05f, 0.6f, x + 0.05f, 0.8f};
  // Without a face the loop runs zero times, so info.face keeps whatever SubjectInfo starts with.
  for (int i = 0; i < 4 && hasFace; ++i) info.face[i] = face[i];
  return info;
}

// Puts a result into the worker from the test's own thread, with no job or network involved. The
// mask holds one byte per pixel, all of the same value, so a test can tell which result it was
// given.
void PublishFilled(AnalysisWorker& worker, uint8_t value, int32_t width, int32_t height, const SubjectInfo& info) {
  std::vector<uint8_t> mask(static_cast<size_t>(width) * height, value);
  worker.Publish(mask, width, height, info);
}

// ---- taking results ----

struct TakeCase {
  const char* name;
  int published;  // results published, each mask filled with its number and 8 x (number) pixels wide
  // Sequence numbers start at 1 for the first published result, so 0 stands for a taker that has
  // seen nothing.
  uint64_t seen;  // the seq the taker last took
  bool taken;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class TakeNewer : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeNewer, HandsOverOnlyTheNewestUnseenResult) {
  const TakeCase& c = GetParam();
  AnalysisWorker worker;
  // Fill value, width and head position all change with i, so a take that mixed parts of two
  // results would fail at least one check below.
  for (int i = 1; i <= c.published; ++i) {
    PublishFilled(worker, static_cast<uint8_t>(i), 8 * i, 2, PersonAt(0.1f * static_cast<float>(i), true, false));
  }
  AnalysisResult result;
  // A marker that no case publishes, so a refused take that wrote to seq would show.
  result.seq = 99;
  ASSERT_EQ(worker.TakeNewer(c.seen, result), c.taken);
  if (!c.taken) {
    EXPECT_EQ(result.seq, 99u) << "a refused take leaves the result alone";
    return;
  }
  const int newest = c.published;
  EXPECT_EQ(result.seq, static_cast<uint64_t>(newest));
  EXPECT_EQ(result.width, 8 * newest);
  EXPECT_EQ(result.height, 2);
  // The mask is 8n wide and 2 high, hence 16n bytes: after three results, 48 bytes of value 3.
  EXPECT_EQ(result.mask, std::vector<uint8_t>(static_cast<size_t>(16 * newest), static_cast<uint8_t>(newest)));
  EXPECT_FLOAT_EQ(result.info.head[0], 0.1f * static_cast<float>(newest));
  EXPECT_EQ(worker.Peek().results, static_cast<uint64_t>(newest)) << "taking leaves the published result in place";
}

INSTANTIATE_TEST_SUITE_P(Slots, TakeNewer,
                         ::testing::Values(TakeCase{"NothingPublished", 0, 0, false}, TakeCase{"TheFirst", 1, 0, true},
                                           TakeCase{"AlreadySeen", 1, 1, false},
                                           TakeCase{"OnlyTheNewestOfThree", 3, 0, true},
                                           TakeCase{"NewerThanTheOneSeen", 3, 2, true},
                                           TakeCase{"AllSeen", 3, 3, false}),
                         [](const ::testing::TestParamInfo<TakeCase>& info) { return info.param.name; });

// ---- the next face region ----

struct RegionCase {
  const char* name;
  bool hasPerson, hasFace;
  float aspect;
  // False means the region must still equal the one the worker started with.
  bool moves;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class FaceRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(FaceRegion, FollowsAPersonAtTheFramesAspect) {
  const RegionCase& c = GetParam();
  AnalysisWorker worker;
  float before[4];
  // Read before anything is published, this is the starting region that the no-person case must
  // find unchanged.
  worker.FaceRegion(before);
  // The aspect is set before publishing, so it is in place when the record arrives.
  worker.SetAspect(c.aspect);
  const SubjectInfo info = PersonAt(0.3f, c.hasPerson, c.hasFace);
  PublishFilled(worker, 1, 4, 4, info);
  float got[4], want[4];
  worker.FaceRegion(got);
  for (int i = 0; i < 4; ++i) want[i] = before[i];
  // The expected region comes from NextFaceRoi itself, so this checks that the worker passes on
  // the right record and aspect, not the region's actual numbers.
  if (c.moves) NextFaceRoi(info, c.aspect, want);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "roi[" << i << "]";
}

INSTANTIATE_TEST_SUITE_P(Records, FaceRegion,
                         ::testing::Values(RegionCase{"AroundTheFace", true, true, 16.0f / 9.0f, true},
                                           RegionCase{"AroundTheHeadWithoutAFace", true, false, 16.0f / 9.0f, true},
                                           RegionCase{"SquareFrame", true, true, 1.0f, true},
                                           RegionCase{"PortraitFrame", true, true, 9.0f / 16.0f, true},
                                           RegionCase{"NoPersonKeepsTheRegion", false, false, 16.0f / 9.0f, false}),
                         [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

// ---- holding, posting, stopping ----

TEST(AnalysisWorkerSlots, PostingHoldingAndStopping) {
  // The worker is never started, so no thread can take the job or change the state between two
  // checks.
  AnalysisWorker worker;
  EXPECT_TRUE(worker.Idle());
  EXPECT_FALSE(worker.Running());

  worker.Hold(true);
  EXPECT_FALSE(worker.Idle()) << "held";
  worker.Hold(false);
  EXPECT_TRUE(worker.Idle());

  // Four bytes for each of 16 x 9 pixels, 576 in all, matching the size given in the job.
  const std::vector<uint8_t> pixels(16 * 9 * 4, 7);
  AnalysisJob job;
  job.width = 16;
  job.height = 9;
  worker.Post(job, pixels.data(), pixels.size());
  EXPECT_FALSE(worker.Idle()) << "a job waits with no thread to take it";
  EXPECT_TRUE(worker.Peek().pending);

  PublishFilled(worker, 5, 4, 4, PersonAt(0.5f, true, false));
  // Held again while the job still waits: either one alone makes Idle() false, so the Idle() check
  // after Stop() passes only if both are cleared.
  worker.Hold(true);
  worker.Stop();
  const AnalysisWorker::State state = worker.Peek();
  EXPECT_FALSE(state.pending) << "the waiting job is dropped";
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(worker.Idle()) << "the hold ends";
  EXPECT_EQ(state.results, 1u) << "the newest result stays";
  AnalysisResult result;
  // A taker that has seen nothing can still collect the result after the stop.
  EXPECT_TRUE(worker.TakeNewer(0, result));
}

}  // namespace
}  // namespace fx
