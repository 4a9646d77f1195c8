// Pieces shared by the subject-analysis figures (fx_subject_stall, fx_subject_bench): the sample picture fitted
// into a frame, a frame pacer that keeps a host's 60 Hz slots, and order statistics of timings.
// Everything here runs on the one thread that drives the frames; nothing touches GL.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/image.h"

namespace fx::bench {

// Steady-clock seconds since the first call.
double Now();

// The picture at `path` scaled (bilinear) to fit width x height, centred on a dim neutral backdrop, opaque.
bool FitPicture(const std::string& path, int width, int height, host::Image& out, std::string* error);

// Frame slots on a fixed grid, as a host's vsync gives them. Wait sleeps until the next slot; slots that have
// already passed when a frame overran are skipped (dropped), as a host does rather than racing to catch up.
class Pacer {
 public:
  explicit Pacer(double fps);
  void Wait();
  int dropped() const { return dropped_; }  // slots lost to overruns

 private:
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
  bool started_ = false;
  int dropped_ = 0;
};

struct Summary {
  size_t count = 0;
  double median = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles; an empty list gives zeros.
Summary Summarise(std::vector<double> values);
double Median(std::vector<double> values);

// argv joined by spaces, for the header of a report.
std::string CommandLine(int argc, char** argv);

}  // namespace fx::bench
