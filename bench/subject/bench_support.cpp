/*
 * Paces and times frames, prepares the input picture and sums up the measured times. Pacer carries
 * its grid and drop count from one frame to the next, so a new run with its own count takes a new
 * Pacer.
 */
#include "bench/subject/bench_support.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace fx::bench {

double Now() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool FitPicture(const std::string& path, int width, int height, host::Image& out, std::string* error) {
  host::Image in;
  if (!host::ReadImage(path, in, error)) return false;
  // The smaller ratio makes both sides fit: 512 x 512 into 1280 x 720 scales by 1.40625 to 720 x
  // 720, leaving 280 columns of backdrop on either side.
  const double scale = std::min(static_cast<double>(width) / in.width, static_cast<double>(height) / in.height);
  const int w = std::max(1, static_cast<int>(std::lround(in.width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(in.height * scale)));
  const int x0 = (width - w) / 2, y0 = (height - h) / 2;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 48;
    out.rgba[i + 3] = 255;
  }
  auto at = [&](int x, int y, int c) {
    x = std::clamp(x, 0, in.width - 1);
    y = std::clamp(y, 0, in.height - 1);
    return static_cast<double>(in.rgba[(static_cast<size_t>(y) * in.width + x) * 4 + c]);
  };
  for (int y = 0; y < h; ++y) {
    const double sy = (y + 0.5) / scale - 0.5;
    // floor, not a cast: the first row of an enlarged picture maps just above 0, to row -1, which
    // at() clamps to the edge. A cast would give row 0 and a negative weight.
    const int iy = static_cast<int>(std::floor(sy));
    const double fy = sy - iy;
    for (int x = 0; x < w; ++x) {
      const double sx = (x + 0.5) / scale - 0.5;
      const int ix = static_cast<int>(std::floor(sx));
      const double fx = sx - ix;
      uint8_t* p = &out.rgba[(static_cast<size_t>(y0 + y) * width + x0 + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const double top = at(ix, iy, c) * (1 - fx) + at(ix + 1, iy, c) * fx;
        const double bottom = at(ix, iy + 1, c) * (1 - fx) + at(ix + 1, iy + 1, c) * fx;
        p[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return true;
}

Pacer::Pacer(double fps)
    : period_(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps))) {}

void Pacer::Wait() {
  const auto now = std::chrono::steady_clock::now();
  // The first call only fixes the grid's origin, so set-up time before it isn't counted as late.
  if (!started_) {
    started_ = true;
    next_ = now;
    return;
  }
  next_ += period_;
  if (now > next_) {
    // With 10 ms slots, a frame due at 100 that arrives at 125 loses 100, 110 and 120 and waits
    // for 130; moving by whole periods keeps the grid in place.
    const auto late = static_cast<int>((now - next_) / period_) + 1;
    dropped_ += late;
    next_ += late * period_;
  }
  std::this_thread::sleep_until(next_);
}

Summary Summarise(std::vector<double> values) {
  Summary s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto rank = [&](double q) {
    // Ranks count from 1: of ten values the median is the fifth, not a mean of two, and p99 is the
    // tenth.
    const size_t k = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(k, 1, values.size()) - 1];
  };
  s.median = rank(0.5);
  s.p99 = rank(0.99);
  s.max = values.back();
  return s;
}

double Median(std::vector<double> values) { return Summarise(std::move(values)).median; }

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace fx::bench
