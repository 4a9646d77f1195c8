// Modules through the POSIX dynamic loader (dlopen, dlsym, dlclose).
#include <dlfcn.h>

#include "host/module_loader.h"

namespace host {

namespace {

// dlopen searches the library path for a name without a slash; a host loads exactly the file it was given.
std::string Exact(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

}  // namespace

ModuleHandle OpenModule(const std::string& path, std::string* why) {
  dlerror();
  void* handle = dlopen(Exact(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && why) {
    const char* reason = dlerror();
    *why = reason ? reason : "unknown reason";
  }
  return handle;
}

void* ModuleSymbol(ModuleHandle module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void CloseModule(ModuleHandle module) {
  if (module) dlclose(module);
}

void* LoadedModuleSymbol(const std::string& path, const char* name) {
  void* handle = dlopen(Exact(path).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);  // LOCAL: macOS defaults to GLOBAL
  if (!handle) return nullptr;
  void* symbol = dlsym(handle, name);
  dlclose(handle);  // RTLD_NOLOAD took a reference of its own; the module stays loaded through the one before it
  return symbol;
}

void* GlobalSymbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

}  // namespace host
