// The system's dynamic loader as the headless host uses it: open exactly one module file, find its exported
// functions, close it. One small file per system implements it (module_loader_posix.cpp, module_loader_windows.cpp).
// Call from one thread at a time.
#pragma once

#include <string>

namespace host {

// An opened module; nullptr is none.
using ModuleHandle = void*;

// Opens the module file at `path` as a host does: exactly that file, a bare name meaning the working directory,
// never a search along the library path. On failure returns nullptr and `why` holds the loader's reason.
ModuleHandle OpenModule(const std::string& path, std::string* why);
// The exported function `name`, or nullptr.
void* ModuleSymbol(ModuleHandle module, const char* name);
// Gives back the reference OpenModule took. Safe on nullptr.
void CloseModule(ModuleHandle module);
// The exported function `name` of the module at `path` when this process has it loaded already; it is neither
// loaded nor given another reference. nullptr when it is not loaded or has no such export.
void* LoadedModuleSymbol(const std::string& path, const char* name);
// The exported function `name` as the process's global namespace has it (where a module opened with RTLD_GLOBAL
// puts its exports), or nullptr. Always nullptr on Windows, which has no such namespace: every import names its DLL.
void* GlobalSymbol(const char* name);

}  // namespace host
