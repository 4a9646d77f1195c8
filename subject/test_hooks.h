// Faults and delays injected into the analysis worker, in test builds only (FX_TEST_HOOKS): the shipped module
// compiles the hook to nothing. Tests set them through FxTestAnalysisHooks, which a test build of the module
// exports beside the two entry points.
#pragma once

#ifdef FX_TEST_HOOKS
extern "C" {
// Every job waits `delayMs` before it is analysed; the next `failures` jobs throw instead of being analysed.
__attribute__((visibility("default"))) void FxTestAnalysisHooks(int delayMs, int failures);
}
namespace fx {
void AnalysisTestHook();  // may throw std::runtime_error
}
#define FX_ANALYSIS_TEST_HOOK() ::fx::AnalysisTestHook()
#else
#define FX_ANALYSIS_TEST_HOOK() ((void)0)
#endif
