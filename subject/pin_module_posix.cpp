// Module pinning through the POSIX dynamic loader (dladdr, then dlopen of the module already loaded, with
// RTLD_NODELETE).
#include <dlfcn.h>

#include <atomic>

#include "subject/pin_module.h"

namespace fxp {

namespace {
std::atomic<bool> s_pinned{false};
void* s_handle = nullptr;  // never closed
}  // namespace

void PinModule() {
  if (s_pinned.exchange(true)) return;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PinModule), &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return;
  // RTLD_NODELETE: the module stays mapped after the host's dlclose, while a worker started from it may still run.
  // RTLD_NOLOAD: only the module as the host loaded it is marked, never a second copy loaded. RTLD_LOCAL: without it
  // macOS's dlopen takes RTLD_GLOBAL and would put the module's exports (plugMain) into the host's global namespace,
  // beside every other plugin's.
  s_handle = dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_NODELETE | RTLD_LAZY | RTLD_LOCAL);
}

}  // namespace fxp
