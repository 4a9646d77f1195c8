// The hand-off between fx::Subject's render thread and its analysis worker, with the real networks and delays and
// failures injected into the worker: shutdown with a job running and one pending and a start after it, a failed
// job, and the worker mask following the size of the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log/fx_log.h"
#include "subject/subject.h"
#include "subject/test_hooks.h"
#include "tests/subject/subject_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using fx::Subject;
using fxtest::SubjectTest;

constexpr double kT0 = 100.0;
constexpr const char* kSkipped = "analysis frame skipped (exception)";

class WorkerTest : public SubjectTest {
 protected:
  void SetUp() override {
    SubjectTest::SetUp();
    fxtest::FillInput(input, [](int x, int y) -> fxtest::Rgba {
      return {static_cast<float>(x) / 64, static_cast<float>(y) / 36, 0.4f, 1};
    });
  }

  // Exactly one job, run to its end: one analysis image rendered and read back completely, then a frame too early
  // for another image hands it to the worker, and no frame follows until the worker is idle again.
  ::testing::AssertionResult RunOneJob(double time) {
    if (FencedSlots() != 0) return ::testing::AssertionFailure() << "read-backs still in flight";
    RunFrame(time);
    if (FencedSlots() != 1) return ::testing::AssertionFailure() << "no analysis image was rendered";
    glFinish();
    RunFrame(time + 0.001);
    if (FencedSlots() != 0) return ::testing::AssertionFailure() << "the read-back was not handed over";
    return WaitUntilIdle();
  }

  // Waits for the worker to be inside a job with none pending.
  ::testing::AssertionResult UntilBusy() {
    const auto deadline = std::chrono::steady_clock::now() + fxtest::kWorkerDeadline;
    for (;;) {
      const fx::AnalysisWorker::State state = subject.Worker().Peek();
      if (state.busy && !state.pending) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the worker never started the job";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// The line, only once per process: a repeat of this test in the same process finds it logged already.
bool s_failureLoggedHere = false;

size_t SkippedLines(const fxtest::LogCapture& log) {
  fx::LogFlush();
  return static_cast<size_t>(std::count(log.lines().begin(), log.lines().end(), std::string(kSkipped)));
}

TEST_F(WorkerTest, AFailedJobPublishesNothingAndLogsOncePerProcess) {
  if (s_failureLoggedHere) GTEST_SKIP() << "this process has logged its one failure line already";
  fxtest::LogCapture log;
  FxTestAnalysisHooks(0, 1);
  ASSERT_TRUE(RunOneJob(kT0));
  s_failureLoggedHere = true;
  EXPECT_EQ(SkippedLines(log), 1u);
  EXPECT_EQ(ResultSeq(), 0u) << "the failed job published nothing";

  ASSERT_TRUE(RunOneJob(kT0 + 1));
  EXPECT_EQ(ResultSeq(), 1u) << "the next job is analysed";

  FxTestAnalysisHooks(0, 1);
  ASSERT_TRUE(RunOneJob(kT0 + 2));
  EXPECT_EQ(ResultSeq(), 1u);
  EXPECT_EQ(SkippedLines(log), 1u) << "a second failure logs nothing";

  ASSERT_TRUE(RunOneJob(kT0 + 3));
  EXPECT_EQ(ResultSeq(), 2u);
  RunFrame(kT0 + 4);
  EXPECT_EQ(subject.TakenSeq(), 2u);
  EXPECT_TRUE(subject.HasResult());
}

// The worker sits in a job (held there by the injected delay) when a second job arrives and shutdown begins at
// once: the running job is finished and published, the pending one never taken. A stopped worker starts again.
TEST_F(WorkerTest, ShutdownFinishesTheRunningJobAndDropsThePendingOne) {
  FxTestAnalysisHooks(500, 0);
  const std::vector<uint8_t> pending(256 * 144 * 4, 77);
  RunFrame(kT0);
  glFinish();
  RunFrame(kT0 + 0.001);
  ASSERT_TRUE(UntilBusy());
  const uint64_t seq = ResultSeq();
  // The delay holds the worker in its job far longer than posting and stopping take.
  fx::AnalysisJob job;
  job.width = 256;
  job.height = 144;
  subject.Worker().Post(job, pending.data(), pending.size());
  subject.DeInitGL();
  EXPECT_FALSE(subject.WorkerRunning());
  // Had the pending job been taken, the join would have waited for its result too.
  const fx::AnalysisWorker::State state = subject.Worker().Peek();
  EXPECT_EQ(state.results, seq + 1) << "the running job is published, the pending one is not analysed";
  EXPECT_FALSE(state.pending);
  EXPECT_FALSE(state.busy);
  fx::AnalysisResult result;
  ASSERT_TRUE(subject.Worker().TakeNewer(0, result));
  EXPECT_EQ(result.mask.size(), 512u * 288u) << "the merged mask of a 16:9 frame";

  FxTestAnalysisHooks(0, 0);
  ASSERT_TRUE(subject.InitGL());
  ASSERT_TRUE(RunOneJob(kT0 + 1));
  EXPECT_EQ(ResultSeq(), seq + 2) << "the worker analyses again after a stop";
}

// 16:9 frames give 512 x 288 masks, then 5:4 ones 512 x 410: the worker mask is made anew at that size.
TEST_F(WorkerTest, TheWorkerMaskFollowsTheResultSize) {
  struct Step {
    int frameWidth, frameHeight, maskWidth, maskHeight;
  };
  const Step steps[] = {{1920, 1080, 512, 288}, {1000, 800, 512, 410}};
  double time = kT0;
  for (const Step& step : steps) {
    width = step.frameWidth;
    height = step.frameHeight;
    // A read-back of the previous size may still be in flight: its result comes first.
    for (int results = 0; results < 4 && subject.WorkerMask().height != step.maskHeight; ++results) {
      ASSERT_TRUE(DriveUntilTaken(time));
    }
    ASSERT_EQ(subject.WorkerMask().width, step.maskWidth);
    ASSERT_EQ(subject.WorkerMask().height, step.maskHeight);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, subject.WorkerMask().id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, step.maskWidth);
    EXPECT_EQ(h, step.maskHeight);
  }
}

}  // namespace
