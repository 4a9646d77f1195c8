// GL functions on macOS, from the CGL context current on the calling thread. Every OpenGL function the system has
// is an export of the OpenGL framework, so the look-up is dlsym in it (gl/framework_lookup.h says where it looks).
// The module links no framework: it uses the framework that the host has already loaded for its own context, and
// never loads it itself. RTLD_LOCAL: without it macOS's dlopen takes RTLD_GLOBAL.
#include <dlfcn.h>

#include "gl/framework_lookup.h"
#include "gl/gl_lookup.h"

namespace fx {

namespace {

const DynamicLoader kDyld = {
    [](const char* path) { return dlopen(path, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD); },
    [](void* handle, const char* name) { return dlsym(handle, name); },
    [](void* handle) { dlclose(handle); },  // drops only the reference that dlopen took
    [](const char* name) { return dlsym(RTLD_DEFAULT, name); },
};

}  // namespace

void* LookUpGl(const char* name) { return LookUpInOpenGlFramework(kDyld, name); }

}  // namespace fx
