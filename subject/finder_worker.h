// The person finder's thread: the second analysis thread of a subject. It runs the finder network on the newest
// finder image (the whole frame, letterboxed into the network's input) and publishes the people it found; the
// analysis worker reads them at its next job. A find costs tens of segmentations, so it runs on its own thread, at
// a lower priority than the analysis worker, and the person mask keeps coming while it runs.
//
// Threads: the public functions are for the analysis worker's owner (the render thread) and the analysis worker
// thread; the finder thread itself calls only Publish. Its network belongs to it and ends with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "subject/finder.h"
#include "subject/stage.h"

namespace fx {

// The finder's two input shapes: wide frames, and 4:3 or square ones (letterboxed).
constexpr int kFinderWidth = 448, kFinderWideHeight = 256, kFinderTallHeight = 352;

struct FinderJob {
  int32_t width = 0, height = 0;  // kFinderWidth x kFinderWideHeight or kFinderTallHeight
  float region[4] = {};           // the part of the frame the image shows: x0, y0, w, h (uv; beyond 0..1 is black)
};

struct FinderResult {
  PersonBox people[kFinderMaxPeople];  // frame uv, best first
  int32_t count = 0;
  uint64_t seq = 0;  // the number of finds published up to this one
};

// The image region for a frame of this aspect (width over height): the frame fitted whole and centred into the
// finder's input of `height` rows (kFinderWideHeight for frames at least 1.5 times as wide as high, else
// kFinderTallHeight).
void FinderRegion(float aspect, int32_t* height, float* region);

class FinderWorker {
 public:
  FinderWorker() = default;
  ~FinderWorker();  // Stop
  FinderWorker(const FinderWorker&) = delete;
  FinderWorker& operator=(const FinderWorker&) = delete;

  void Start();  // logs one line when the system has no thread to give
  // Ends a running find between two of its network's nodes (unpublished), drops a pending one and joins.
  void Stop();
  bool Running() const { return thread.joinable(); }
  bool Idle();
  // Copies the finder image (RGBA, straight colour, bottom row first) in and wakes the thread.
  void Post(const FinderJob& job, const uint8_t* pixels, size_t length);
  bool TakeNewer(uint64_t seen, FinderResult& result);
  uint64_t Finds();                         // results published so far
  void Publish(const FinderResult& found);  // as the thread does after each find; tests stand in with it

 private:
  void Run();

  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  // Under `mutex`:
  bool stop = false, pending = false, busy = false;
  FinderJob job;
  std::vector<uint8_t> jobPixels;
  FinderResult result;
  std::atomic<bool> quit{false};  // Stop's word to a running find
};

}  // namespace fx
