/*
 * Runs subject analysis on a thread of its own and hands jobs and results across under one mutex.
 * Post fills the job slot and wakes Run, which swaps the pixels out, analyses them unlocked,
 * stores the crops and followed people for the next job and then publishes the mask. The finder is
 * a second worker: Run collects its people before each analysis and may ask for another find,
 * which stays asked until PostFind.
 */
#include "subject/worker.h"

#include <atomic>
#include <cstring>
#include <system_error>

#include "log/fx_log.h"
#include "subject/analysis.h"
#include "subject/face.h"
#include "subject/pin_module.h"
#include "subject/stage.h"
#include "subject/test_hooks.h"

namespace fx {

namespace {
// One line for the whole process, however many workers fail.
std::atomic<bool> s_failureLogged{false};
}  // namespace

AnalysisWorker::~AnalysisWorker() { Stop(); }

void AnalysisWorker::Start() {
  fxp::PinModule();
  try {
    thread = std::thread(&AnalysisWorker::Run, this);
  } catch (const std::system_error&) {
    // Returning here leaves the finder unstarted as well, and Running stays false.
    Log("cannot start analysis thread");
    return;
  }
  finder.Start();
}

void AnalysisWorker::Stop() {
  {
    // The flag changes under the lock, so Run cannot test its wait condition, miss the change and
    // then sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  wake.notify_all();
  if (thread.joinable()) thread.join();
  finder.Stop();
  // Clearing the flags, `stop` above all, lets a later Start run: with `stop` still set, the new
  // thread would return at once.
  std::lock_guard<std::mutex> lock(mutex);
  stop = false;
  pending = false;
  busy = false;
  held = false;
  findAsked = false;
  nextCrops.crops = 0;
  followed.count = 0;
}

bool AnalysisWorker::FindAsked() {
  std::lock_guard<std::mutex> lock(mutex);
  return findAsked;
}

void AnalysisWorker::PostFind(const FinderJob& next, const uint8_t* pixels, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Cleared before the hand-over, so a request from a job that ends after this point stays set
    // for the next find.
    findAsked = false;
  }
  finder.Post(next, pixels, length);
}

bool AnalysisWorker::Idle() {
  std::lock_guard<std::mutex> lock(mutex);
  return !pending && !busy && !held;
}

void AnalysisWorker::Post(const AnalysisJob& next, const uint8_t* pixels, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobPixels.assign(pixels, pixels + length);
    job = next;
    pending = true;
  }
  wake.notify_one();
}

bool AnalysisWorker::TakeNewer(uint64_t seen, AnalysisResult& out) {
  std::lock_guard<std::mutex> lock(mutex);
  // An empty mask covers the time before the first result, when a caller may pass a `seen` other
  // than 0.
  if (result.seq == seen || result.mask.empty()) return false;
  out.mask.assign(result.mask.begin(), result.mask.end());
  out.width = result.width;
  out.height = result.height;
  out.info = result.info;
  out.seq = result.seq;
  return true;
}

void AnalysisWorker::SetAspect(float frameAspect) {
  std::lock_guard<std::mutex> lock(mutex);
  aspect = frameAspect;
}

void AnalysisWorker::FaceRegion(float* roi) {
  std::lock_guard<std::mutex> lock(mutex);
  std::memcpy(roi, faceRoi, sizeof faceRoi);
}

void AnalysisWorker::NextCrops(AnalysisJob& next) {
  std::lock_guard<std::mutex> lock(mutex);
  next.crops = nextCrops.crops;
  std::memcpy(next.person, nextCrops.person, sizeof next.person);
  std::memcpy(next.crop, nextCrops.crop, sizeof next.crop);
}

AnalysisWorker::Followed AnalysisWorker::People() {
  std::lock_guard<std::mutex> lock(mutex);
  return followed;
}

void AnalysisWorker::Publish(std::vector<uint8_t>& mask, int32_t width, int32_t height, const SubjectInfo& info) {
  std::lock_guard<std::mutex> lock(mutex);
  // The swap leaves the previously published buffer in `mask`, so the caller can reuse its memory
  // and no bytes are copied under the lock.
  result.mask.swap(mask);
  result.width = width;
  result.height = height;
  result.info = info;
  ++result.seq;
  // Without a person the region stays where the last one put it.
  if (info.hasPerson) NextFaceRoi(info, aspect, faceRoi);
}

void AnalysisWorker::Hold(bool on) {
  std::lock_guard<std::mutex> lock(mutex);
  held = on;
}

AnalysisWorker::State AnalysisWorker::Peek() {
  State state;
  state.finds = finder.Finds();
  std::lock_guard<std::mutex> lock(mutex);
  state.pending = pending;
  state.busy = busy;
  state.results = result.seq;
  return state;
}

void AnalysisWorker::Run() {
  Analysis analysis;
  Stage stage;
  FinderResult found;
  std::vector<uint8_t> pixels;
  for (;;) {
    AnalysisJob taken;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stop || pending; });
      if (stop) return;  // a pending job is dropped
      // The worker's old buffer goes back into the slot, where the next Post can reuse its
      // capacity. `pending` and `busy` change under this same lock, so Idle sees no gap between
      // them.
      pixels.swap(jobPixels);
      taken = job;
      pending = false;
      busy = true;
    }
    try {
      SubjectInfo info;
      FX_ANALYSIS_TEST_HOOK();
      if (finder.TakeNewer(found.seq, found)) stage.Found(found.people, found.count);
      const bool ask = analysis.Run(pixels.data(), taken, stage, info);
      AnalysisJob next;
      next.crops = stage.NextCrops(kCropsPerJob, next.person, next.crop);
      Followed people;
      people.count = stage.Count();
      for (int i = 0; i < people.count; ++i) {
        std::memcpy(people.box[i], stage.At(i).box, sizeof people.box[i]);
        std::memcpy(people.crop[i], stage.At(i).crop, sizeof people.crop[i]);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Or-ed in, so a job that asks for nothing does not cancel an earlier request still
        // waiting for PostFind.
        findAsked = findAsked || ask;
        nextCrops = next;
        followed = people;
      }
      // Publish locks the mutex itself, so the block above must have ended. The crops are stored
      // first, so whoever takes this result finds them already updated.
      Publish(analysis.maskBytes, stage.MergedWidth(), stage.MergedHeight(), info);
    } catch (...) {  // memory exhaustion or a length error: nothing of this job is published
      if (!s_failureLogged.exchange(true)) Log("analysis frame skipped (exception)");
    }
    // Reached after an exception too; otherwise `busy` would stay set and Idle would never be true
    // again.
    std::lock_guard<std::mutex> lock(mutex);
    busy = false;
  }
}

}  // namespace fx
