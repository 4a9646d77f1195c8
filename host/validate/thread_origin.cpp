// pthread_create interposed (see thread_origin.h). The executable exports the symbol, so every library and module
// in the process reaches this definition first; the real one is the next in the look-up order.
#include "host/validate/thread_origin.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace validate {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<long, std::string> origins;  // thread id -> the file whose code started it
  std::string module;                   // canonical path of the watched module
};

Registry& Threads() {
  static Registry* registry = new Registry;  // never destroyed: threads may start and end during exit
  return *registry;
}

std::string Canonical(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

// The C and C++ runtimes, the sanitizers' and the unwinder's: code through which everyone starts threads.
bool Runtime(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  for (const char* prefix : {"libc.so", "libc-", "libstdc++", "libgcc_s", "libpthread", "ld-linux", "libasan",
                             "libtsan", "libubsan", "liblsan", "libm.so"}) {
    if (std::strncmp(base, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// The first frame outside this file and the runtimes.
std::string Origin() {
  void* frames[48];
  const int n = backtrace(frames, 48);
  Dl_info self{};
  dladdr(reinterpret_cast<void*>(&Origin), &self);
  for (int i = 1; i < n; ++i) {
    Dl_info info{};
    if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
    if (info.dli_fbase == self.dli_fbase) continue;  // the validator's own interposer
    if (Runtime(info.dli_fname)) continue;
    return Canonical(info.dli_fname);
  }
  return "the validator";
}

struct Start {
  void* (*routine)(void*);
  void* argument;
  std::string origin;
};

void* Trampoline(void* raw) {
  Start* start = static_cast<Start*>(raw);
  const long id = syscall(SYS_gettid);
  {
    std::lock_guard<std::mutex> lock(Threads().mutex);
    Threads().origins[id] = start->origin;
  }
  void* (*routine)(void*) = start->routine;
  void* argument = start->argument;
  delete start;
  void* result = routine(argument);
  std::lock_guard<std::mutex> lock(Threads().mutex);
  Threads().origins.erase(id);
  return result;
}

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFn RealCreate() {
  static CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
  return real;
}

template <typename Visit>
void LiveThreads(Visit visit) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    visit(std::strtol(e->d_name, nullptr, 10));
  }
  closedir(d);
}

}  // namespace

void WatchModule(const std::string& path) {
  const std::string canonical = Canonical(path.c_str());
  std::lock_guard<std::mutex> lock(Threads().mutex);
  Threads().module = canonical;
}

int ModuleThreads() {
  int count = 0;
  Registry& r = Threads();
  LiveThreads([&](long id) {
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.origins.find(id);
    count += it != r.origins.end() && !r.module.empty() && it->second == r.module;
  });
  return count;
}

std::string OtherThreads() {
  std::map<std::string, int> byOrigin;
  Registry& r = Threads();
  LiveThreads([&](long id) {
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.origins.find(id);
    if (it == r.origins.end()) return;  // the main thread, or one started before the registry
    if (!r.module.empty() && it->second == r.module) return;
    const size_t slash = it->second.rfind('/');
    ++byOrigin[slash == std::string::npos ? it->second : it->second.substr(slash + 1)];
  });
  std::string out;
  for (const auto& entry : byOrigin)
    out += (out.empty() ? "" : ", ") + entry.first + ": " + std::to_string(entry.second);
  return out.empty() ? "none" : out;
}

}  // namespace validate

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                              void* argument) noexcept {
  validate::CreateFn real = validate::RealCreate();
  if (!real) return EAGAIN;
  auto* start = new validate::Start{routine, argument, validate::Origin()};
  const int rc = real(thread, attr, validate::Trampoline, start);
  if (rc != 0) delete start;
  return rc;
}
