/*
 * Test threads set a delay and a failure count in two atomics, and AnalysisTestHook reads them on
 * the thread that runs the job: it sleeps first, then uses up one failure by throwing.
 */
#include "subject/test_hooks.h"

#ifdef FX_TEST_HOOKS
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "gl/gl_api.h"

namespace {
std::atomic<int> s_delayMs{0};
std::atomic<int> s_failures{0};
}  // namespace

extern "C" void FxTestAnalysisHooks(int delayMs, int failures) {
  s_delayMs = delayMs;
  s_failures = failures;
}

extern "C" void FxTestHideGlFunction(const char* name) { fx::ReloadGlForTests(name); }

namespace fx {

void AnalysisTestHook() {
  const int delay = s_delayMs.load();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  int left = s_failures.load();
  // A failed exchange reloads `left`, so concurrent callers never use the same failure twice: with
  // 2 set, two calls throw and the third finds 0 and returns.
  while (left > 0 && !s_failures.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) throw std::runtime_error("injected analysis failure");
}

}  // namespace fx
#endif
