// Faults and delays injected into the analysis worker, in test builds only (FX_TEST_HOOKS): the shipped module
// compiles the hook to nothing. Tests set them through FxTestAnalysisHooks, which a test build of the module
// exports beside the two entry points, as it does FxTestHideGlFunction (a GL function the host's context lacks).
#pragma once

#ifdef FX_TEST_HOOKS
extern "C" {
// Every job waits `delayMs` before it is analysed; the next `failures` jobs throw instead of being analysed.
__attribute__((visibility("default"))) void FxTestAnalysisHooks(int delayMs, int failures);
// The module's next GL initialisation looks its GL functions up again and finds nothing for `name` (nullptr: finds
// everything again), as in a host context that lacks it.
__attribute__((visibility("default"))) void FxTestHideGlFunction(const char* name);
}
namespace fx {
void AnalysisTestHook();  // may throw std::runtime_error
}
#define FX_ANALYSIS_TEST_HOOK() ::fx::AnalysisTestHook()
#else
#define FX_ANALYSIS_TEST_HOOK() ((void)0)
#endif
