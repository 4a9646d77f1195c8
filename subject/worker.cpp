// The analysis worker thread: waits for a job, analyses it unlocked, publishes the mask and the record.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "log/fx_log.h"
#include "subject/analysis.h"
#include "subject/face.h"
#include "subject/subject.h"
#include "subject/test_hooks.h"

namespace fx {

namespace {
// One line for the whole process, however many workers fail.
std::atomic<bool> s_failureLogged{false};
}  // namespace

void Subject::Worker() {
  // Everything the analysis keeps (networks, buffers) belongs to this thread and ends with it.
  Analysis analysis;
  std::vector<uint8_t> pixels;
  for (;;) {
    int32_t width, height;
    bool face;
    float roi[4];
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return shared.stop || shared.jobPending; });
      if (shared.stop) return;  // a pending job is dropped
      pixels.swap(shared.jobPixels);
      width = shared.jobWidth;
      height = shared.jobHeight;
      face = shared.jobFace;
      std::memcpy(roi, shared.jobRoi, sizeof roi);
      shared.jobPending = false;
      shared.busy = true;
    }
    try {
      Info info;
      FX_ANALYSIS_TEST_HOOK();
      analysis.Run(pixels.data(), width, height, face, roi, info);
      std::lock_guard<std::mutex> lock(mutex);
      shared.resultMask.swap(analysis.maskBytes);
      shared.resultWidth = width;
      shared.resultHeight = height;
      shared.result = info;
      ++shared.resultSeq;
      if (info.hasPerson) NextFaceRoi(info, shared.aspect, shared.faceRoi);
    } catch (...) {  // memory exhaustion or a length error: nothing of this job is published
      if (!s_failureLogged.exchange(true)) Log("analysis frame skipped (exception)");
    }
    std::lock_guard<std::mutex> lock(mutex);
    shared.busy = false;
  }
}

}  // namespace fx
