// A stand-in module for the host's own tests: it logs every plugMain call through the host's callback and answers
// every call with failure, so a host must refuse it as a plugin.
#include <cstdint>
#include <cstdio>

using LogFn = void (*)(const char*);

namespace {
LogFn s_log = nullptr;
}

extern "C" __attribute__((visibility("default"))) void SetLogCallback(LogFn fn) { s_log = fn; }

extern "C" __attribute__((visibility("default"))) void* plugMain(uint32_t code, void*, void*) {
  char line[64];
  std::snprintf(line, sizeof line, "plugMain code %u", code);
  if (s_log) s_log(line);
  return reinterpret_cast<void*>(uintptr_t{0xFFFFFFFF});
}
