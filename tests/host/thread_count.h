// The end-to-end tests' count of this process's threads, as the system lists them: one small file per system
// (thread_count_<system>.cpp).
#pragma once

namespace fxtest {

// Threads of this process now. The GL driver runs threads of its own, so compare counts taken with the same context
// in use.
int Threads();

}  // namespace fxtest
