// Module pinning on Windows: the DLL that holds this code is marked as never to be unloaded, so that a host's
// FreeLibrary cannot unmap code an analysis worker may still run.
#include <windows.h>

#include <atomic>

#include "subject/pin_module.h"

namespace fxp {

namespace {
std::atomic<bool> s_pinned{false};
}  // namespace

void PinModule() {
  if (s_pinned.exchange(true)) return;
  HMODULE self = nullptr;
  // The pin takes no reference to give back: the loader keeps the module until the process ends.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&PinModule), &self);
}

}  // namespace fxp
