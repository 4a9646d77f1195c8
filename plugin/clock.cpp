/*
 * Reads seconds from the steady clock, or from a source a test has put in, and bounds the step
 * between two readings.
 */
#include "plugin/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace fxp {
namespace {

constexpr double kFirstDt = 1.0 / 60.0;
constexpr double kMaxDt = 0.25;

std::atomic<double (*)()> s_testSource{nullptr};

double SteadySeconds() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();  // once, thread-safe
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

double Seconds() {
  double (*source)() = s_testSource.load(std::memory_order_acquire);
  return source ? source() : SteadySeconds();
}

// A reading that runs backwards gives 0, and a stall is cut short: 10.0 then 13.0 gives 0.25.
double FrameDelta(double last, double now) { return last < 0 ? kFirstDt : std::min(std::max(now - last, 0.0), kMaxDt); }

void SetSecondsSourceForTest(double (*source)()) { s_testSource.store(source, std::memory_order_release); }

}  // namespace fxp
