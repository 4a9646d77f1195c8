// GL functions on macOS, from the CGL context current on the calling thread. Every OpenGL function the system has
// is an export of the OpenGL framework, so the look-up is dlsym in it. The module links no framework: it uses the
// framework that the host has already loaded for its own context, and never loads it itself.
#include <dlfcn.h>

#include "gl/gl_lookup.h"

namespace fx {

namespace {

const char kOpenGlFramework[] = "/System/Library/Frameworks/OpenGL.framework/OpenGL";

}  // namespace

void* LookUpGl(const char* name) {
  void* framework = dlopen(kOpenGlFramework, RTLD_LAZY | RTLD_NOLOAD);
  if (!framework) return nullptr;  // the host has no OpenGL loaded, so no context either
  // CGLGetCurrentContext takes nothing and gives the current context or null; its type is written out here, as the
  // module includes no framework header.
  auto currentContext = reinterpret_cast<void* (*)()>(dlsym(framework, "CGLGetCurrentContext"));
  void* address = currentContext && currentContext() ? dlsym(framework, name) : nullptr;
  dlclose(framework);  // drops only the reference that dlopen took: the host keeps the framework loaded
  return address;
}

}  // namespace fx
