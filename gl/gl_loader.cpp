// Fills the GL entry points of gl/gl_api.h through the system's look-up (gl/gl_lookup.h), all or nothing.
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>

#include "gl/gl_api.h"
#include "gl/gl_lookup.h"

namespace fx {

namespace glfn {
#define FX_GL(type, name) type name = nullptr;
#include "gl/gl_functions.h"
#undef FX_GL
}  // namespace glfn

namespace {

struct Entry {
  const char* name;
  // A captureless lambda that casts the address to its own pointer's type, so one loop can fill
  // pointers of different types.
  void (*store)(void* address);
};

const Entry kEntries[] = {
#define FX_GL(type, name) {#name, [](void* address) { glfn::name = reinterpret_cast<type>(address); }},
#include "gl/gl_functions.h"
#undef FX_GL
};

std::mutex s_mutex;
std::atomic<bool> s_loaded{false};  // set once every pointer holds the context's function
std::string s_hidden;               // tests only; guarded by s_mutex

}  // namespace

bool LoadGl(const char** missing) {
  // Acquire pairs with the release store below: a thread that reads true also sees every pointer
  // filled.
  if (s_loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(s_mutex);
  // Another thread may have finished the load while this one waited; relaxed is enough because the
  // mutex gives the ordering.
  if (s_loaded.load(std::memory_order_relaxed)) return true;
  // Addresses are gathered here first, so the early return on a missing function has not yet
  // touched a pointer.
  void* found[std::size(kEntries)] = {};
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const char* name = kEntries[i].name;
    found[i] = s_hidden == name ? nullptr : LookUpGl(name);
    if (!found[i]) {
      if (missing) *missing = name;
      return false;
    }
  }
  for (size_t i = 0; i < std::size(kEntries); ++i) kEntries[i].store(found[i]);
  s_loaded.store(true, std::memory_order_release);
  return true;
}

const char* GlVersionText() {
  void* address = nullptr;
  {
    // LookUpGl must run under the loader's lock; the scope ends before the GL call, which does not
    // need it.
    std::lock_guard<std::mutex> lock(s_mutex);
    address = LookUpGl("glGetString");
  }
  auto getString = reinterpret_cast<PFNGLGETSTRINGPROC>(address);
  return getString ? reinterpret_cast<const char*>(getString(GL_VERSION)) : nullptr;
}

void ReloadGlForTests(const char* hidden) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_hidden = hidden ? hidden : "";
  // Cleared under the lock, so it cannot fall in the middle of another thread's load.
  s_loaded.store(false, std::memory_order_release);
}

}  // namespace fx
