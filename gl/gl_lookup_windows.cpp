// GL functions on Windows, from the WGL context current on the calling thread. wglGetProcAddress knows only what
// came after OpenGL 1.1; the 1.1 functions are opengl32.dll's own exports. The module imports opengl32.dll, so it is
// loaded whenever the module is.
#include <windows.h>

#include <cstdint>

#include "gl/gl_lookup.h"

namespace fx {

namespace {

// Some drivers answer 1, 2, 3 or -1 instead of NULL for a function they lack.
bool Missing(PROC address) {
  const intptr_t value = reinterpret_cast<intptr_t>(address);
  return value == 0 || value == 1 || value == 2 || value == 3 || value == -1;
}

}  // namespace

void* LookUpGl(const char* name) {
  PROC address = wglGetProcAddress(name);
  if (Missing(address)) {
    HMODULE opengl = GetModuleHandleW(L"opengl32.dll");
    address = opengl ? GetProcAddress(opengl, name) : nullptr;
  }
  return Missing(address) ? nullptr : reinterpret_cast<void*>(address);
}

}  // namespace fx
