// The per-system half of the GL loader (gl/gl_loader.cpp): one implementation per system, gl_lookup_<system>.cpp,
// which CMake picks. Called by the loader only, with its lock held.
#pragma once

namespace fx {

// The address of GL function `name` in the context current on the calling thread; nullptr when that context has no
// such function or no context is current.
void* LookUpGl(const char* name);

}  // namespace fx
