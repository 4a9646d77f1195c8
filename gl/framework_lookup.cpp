#include "gl/framework_lookup.h"

namespace fx {

namespace {

// CGLGetCurrentContext takes nothing and gives the current context or null; its type is written out here, as the
// module includes no framework header.
using CurrentContext = void* (*)();

}  // namespace

const char* const kOpenGlFrameworkPaths[2] = {
    "/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL",
    "/System/Library/Frameworks/OpenGL.framework/OpenGL",
};

void* LookUpInOpenGlFramework(const DynamicLoader& loader, const char* name) {
  for (const char* path : kOpenGlFrameworkPaths) {
    void* framework = loader.openLoaded(path);
    if (!framework) continue;
    auto current = reinterpret_cast<CurrentContext>(loader.symbol(framework, "CGLGetCurrentContext"));
    void* address = current && current() ? loader.symbol(framework, name) : nullptr;
    loader.close(framework);
    return address;
  }
  // Loaded under neither name (through a link of the host's own, say): the global namespace, which holds the exports
  // of every image the process did not open with RTLD_LOCAL.
  auto current = reinterpret_cast<CurrentContext>(loader.globalSymbol("CGLGetCurrentContext"));
  return current && current() ? loader.globalSymbol(name) : nullptr;
}

}  // namespace fx
