// What the process holds, for the lifecycle's baselines and the geometry group's notes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace validate {

// What the process holds now, for baselines.
struct Resources {
  int threads = 0;        // every thread of the process
  int moduleThreads = 0;  // threads started from the module's own code (see thread_origin.h)
  int fds = 0;
  int64_t residentBytes = 0;
  // Live GL names by kind: textures, buffers, framebuffers, renderbuffers, vertex arrays, programs, shaders,
  // samplers, queries. (Sync objects have no names that can be listed.)
  std::vector<std::pair<std::string, int>> glObjects;
};
// Threads, descriptors and memory always; the GL objects when `withGl` (the context must be current).
Resources Measure(bool withGl);
int64_t ResidentBytes();

}  // namespace validate
