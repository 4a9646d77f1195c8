// Calls every function of the host's and the render tool's macOS system files, so that the macOS cross build links
// them all against the system's libraries (cmake/macos-cross-targets.cmake). Built, never run.
#include <cstdio>
#include <string>

#include "host/gl_context.h"
#include "host/module_loader.h"
#include "host/render/platform.h"

int main(int argc, char** argv) {
  render::IgnoreBrokenPipes();
  std::printf("tool directory: %s\n", render::ToolDirectory().c_str());
  host::GlContext context;
  if (!context.Create(4, 1)) {
    std::printf("no context: %s\n", context.error().c_str());
    return 1;
  }
  std::printf("%s\n", context.Describe().c_str());
  context.ReleaseCurrent();
  if (!context.MakeCurrent()) return 1;
  std::string why;
  host::ModuleHandle module = host::OpenModule(argc > 1 ? argv[1] : "QelFxThermal.bundle/Contents/MacOS/QelFxThermal",
                                               &why);
  if (!module) {
    std::printf("no module: %s\n", why.c_str());
    return 1;
  }
  const bool found = host::ModuleSymbol(module, "plugMain") != nullptr &&
                     host::LoadedModuleSymbol(argc > 1 ? argv[1] : "", "plugMain") != nullptr;
  host::CloseModule(module);
  context.Destroy();
  return found ? 0 : 1;
}
