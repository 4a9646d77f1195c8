// GL functions on Linux, from the context current on the calling thread: through EGL when an EGL context is
// current, through GLX when a GLX one is. The module links neither library (nor libGL): it uses whichever of them
// the host already loaded, so that it never brings a second GL stack into the host's process.
#include <dlfcn.h>

#include "gl/gl_lookup.h"

namespace fx {

namespace {

using ProcAddress = void (*)();

// `symbol` of `library` when the process has that library loaded already; never loads it.
void* LoadedSymbol(const char* library, const char* symbol) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* address = dlsym(handle, symbol);
  dlclose(handle);  // drops only the reference that dlopen took: the host keeps the library loaded
  return address;
}

// A window-system library whose "current context" and "get proc address" take the same form in EGL and GLX (GLX's
// look-up takes the name as unsigned char, which passes the same way).
struct WindowSystem {
  const char* library;
  const char* currentContext;
  const char* getProcAddress;
};

// EGL first: a host can have both loaded (libGL loads libGLX) and have only an EGL context current.
const WindowSystem kSystems[] = {
    {"libEGL.so.1", "eglGetCurrentContext", "eglGetProcAddress"},
    {"libGLX.so.0", "glXGetCurrentContext", "glXGetProcAddressARB"},
    {"libGL.so.1", "glXGetCurrentContext", "glXGetProcAddressARB"},
};

// Where the core 1.x functions are exported, for a look-up that gives only newer ones (EGL before 1.5 without
// EGL_KHR_get_all_proc_addresses).
const char* const kCoreLibraries[] = {"libOpenGL.so.0", "libGL.so.1"};

void* CoreSymbol(const char* name) {
  for (const char* library : kCoreLibraries) {
    if (void* address = LoadedSymbol(library, name)) return address;
  }
  return nullptr;
}

}  // namespace

void* LookUpGl(const char* name) {
  for (const WindowSystem& system : kSystems) {
    auto current = reinterpret_cast<void* (*)()>(LoadedSymbol(system.library, system.currentContext));
    if (!current || !current()) continue;
    auto getProcAddress =
        reinterpret_cast<ProcAddress (*)(const char*)>(LoadedSymbol(system.library, system.getProcAddress));
    ProcAddress address = getProcAddress ? getProcAddress(name) : nullptr;
    return address ? reinterpret_cast<void*>(address) : CoreSymbol(name);
  }
  return nullptr;  // no context current on this thread
}

}  // namespace fx
