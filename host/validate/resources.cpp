// What the process holds, read from /proc and from GL: threads (all, and the module's own), file descriptors,
// resident memory and the live GL names of every kind.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "gl/gl_api.h"
#include "host/validate/resources.h"
#include "host/validate/thread_origin.h"

namespace validate {

namespace {

int CountEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n - (std::strcmp(dir, "/proc/self/fd") == 0 ? 1 : 0);  // the listing's own descriptor
}

// Live names of one kind: scans upwards until a long run of unused names past the last live one (GL drivers hand
// out the lowest free names, so a live set sits low).
int CountNames(GLboolean (*is)(GLuint)) {
  int live = 0;
  GLuint last = 0;
  for (GLuint name = 1; name < last + 1024 || name <= 4096; ++name) {
    if (is(name)) {
      ++live;
      last = name;
    }
  }
  return live;
}

}  // namespace

int64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

Resources Measure(bool withGl) {
  Resources r;
  r.threads = CountEntries("/proc/self/task");
  r.moduleThreads = ModuleThreads();
  r.fds = CountEntries("/proc/self/fd");
  r.residentBytes = ResidentBytes();
  if (withGl) {
    r.glObjects = {{"textures", CountNames(glIsTexture)},
                   {"buffers", CountNames(glIsBuffer)},
                   {"framebuffers", CountNames(glIsFramebuffer)},
                   {"renderbuffers", CountNames(glIsRenderbuffer)},
                   {"vertex arrays", CountNames(glIsVertexArray)},
                   {"programs", CountNames(glIsProgram)},
                   {"shaders", CountNames(glIsShader)},
                   {"samplers", CountNames(glIsSampler)},
                   {"queries", CountNames(glIsQuery)}};
  }
  return r;
}

}  // namespace validate
