#include "plugin/clock.h"

#include <atomic>
#include <chrono>

namespace fxp {
namespace {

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

void SetSecondsSourceForTest(double (*source)()) { s_testSource.store(source, std::memory_order_release); }

}  // namespace fxp
