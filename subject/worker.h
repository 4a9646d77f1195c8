// The analysis worker: the one thread of a subject that analyses its read-back analysis images, one job at a time,
// and the job slot and result slot it shares with the render thread under one lock. The render thread posts a job
// while the worker is idle and takes the newest result when it wants one; a job posted while another waits replaces
// it. The worker thread never touches GL and runs nothing but the analysis and the publication of its result.
//
// Threads: the public functions are for the thread that owns the subject (the host's render thread; the destructor
// also on the thread that owns the instance); the worker thread itself calls only Publish. Everything the analysis
// keeps (networks, buffers) belongs to the worker thread and ends with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "subject/finder_worker.h"
#include "subject/info.h"
#include "subject/job.h"

namespace fx {

// A published result.
struct AnalysisResult {
  std::vector<uint8_t> mask;  // width x height bytes, bottom row first
  int32_t width = 0, height = 0;
  SubjectInfo info;
  uint64_t seq = 0;  // the number of results published up to this one
};

class AnalysisWorker {
 public:
  AnalysisWorker() = default;
  ~AnalysisWorker();  // Stop
  AnalysisWorker(const AnalysisWorker&) = delete;
  AnalysisWorker& operator=(const AnalysisWorker&) = delete;

  // Keeps the module mapped, then starts the thread; logs one line when the system has no thread to give.
  // Starts the person finder's thread too.
  void Start();
  // Lets a running job finish and be published, drops a pending one and joins; then the same for the person
  // finder. Afterwards nothing is pending, running or held; the newest result and the face region stay.
  void Stop();
  bool Running() const { return thread.joinable(); }

  // Nothing pending, nothing running, not held: a job posted now is taken up at once.
  bool Idle();
  // Copies a job in and wakes the worker. `pixels`: `length` bytes, the job's images as Analysis::Run takes them.
  void Post(const AnalysisJob& job, const uint8_t* pixels, size_t length);
  // Copies the newest result into `result` when one is published and its seq is not `seen`.
  bool TakeNewer(uint64_t seen, AnalysisResult& result);
  // The person finder: whether it can take a finder image now, whether the analysis asks for a find at once (it
  // lost somebody, or the picture cut to another), and the hand-over of a finder image, which clears the request.
  bool FinderIdle() { return finder.Idle(); }
  bool FindAsked();
  void PostFind(const FinderJob& job, const uint8_t* pixels, size_t length);
  FinderWorker& Finder() { return finder; }

  // Frame width over height: the face region that later results set is square in frame pixels for it.
  void SetAspect(float aspect);
  // Where the next face crop is to be cut: x0, y0, w, h (uv).
  void FaceRegion(float* roi);
  // The followed people whose crops the next job should carry and where to cut them: fills `job`'s crops.
  void NextCrops(AnalysisJob& job);
  // The people followed after the last job: their boxes and the crops their next jobs will carry (frame uv), for
  // the render tool's debug picture.
  struct Followed {
    int32_t count = 0;
    float box[kMaxPerformers][4] = {};   // x0, y0, x1, y1
    float crop[kMaxPerformers][4] = {};  // x0, y0, w, h
  };
  Followed People();

  // Publishes a result as the thread does after each job: swaps `mask` with the published mask and, when the record
  // has a person, sets the next face region around it. Tests stand in for the analysis with it.
  void Publish(std::vector<uint8_t>& mask, int32_t width, int32_t height, const SubjectInfo& info);
  // While held the worker never looks idle, so no job is posted; Stop ends a hold. For tests that publish their
  // own results.
  void Hold(bool held);
  // The slots' state at one moment, for tests and figures that watch the hand-off.
  struct State {
    bool pending = false;  // a job waits
    bool busy = false;     // the thread is inside a job
    uint64_t results = 0;  // results published so far
    uint64_t finds = 0;    // the person finder's results published so far
  };
  State Peek();

 private:
  void Run();  // the thread's body

  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  // Under `mutex`:
  bool stop = false, pending = false, busy = false, held = false, findAsked = false;
  AnalysisJob job;
  std::vector<uint8_t> jobPixels;
  AnalysisResult result;
  float faceRoi[4] = {0.35f, 0.55f, 0.3f, 0.3f};  // x0, y0, w, h (uv)
  AnalysisJob nextCrops;  // only its crops are used
  Followed followed;
  float aspect = 16.0f / 9.0f;
  FinderWorker finder;  // stopped by Stop after the analysis thread, which reads its results
};

}  // namespace fx
