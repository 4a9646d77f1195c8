// The GL entry points, reached through function pointers that this module fills from the host's current context.
// GL/glcorearb.h gives the types and enums (it declares no functions without GL_GLEXT_PROTOTYPES, which nothing
// here defines); every function of gl/gl_functions.h is one pointer in fx::glfn, named as the function and brought
// into the global namespace, so that call sites write glBindTexture(...) as with any GL header. The pointers are
// hidden symbols: a module that links the loader has a set of its own, filled in its host's context, apart from
// any set of the process that loaded it. Tests may swap one pointer for a spy (fx::glfn::glGetError = Spy) and put
// it back.
#pragma once

#include <GL/glcorearb.h>

namespace fx {
namespace glfn {
#define FX_GL(type, name) extern type name;
#include "gl/gl_functions.h"
#undef FX_GL
}  // namespace glfn

// Fills every pointer from the GL context current on the calling thread. The first call that succeeds does the
// work, once per process (per module); later calls return true at once. Any thread, but the context must be
// current on the calling one. When the context lacks a function: returns false, sets *missing (when not null) to
// its name, and leaves every pointer as it was, so that a failed load never leaves a half-filled set behind.
bool LoadGl(const char** missing);

// The GL_VERSION text of the context current on the calling thread, read through a glGetString looked up for this
// call alone, so that a context too old for LoadGl can still be named. Null when no context is current.
const char* GlVersionText();

// Tests only: the next LoadGl looks every function up again, and finds nothing for `hidden` (when not null), as in
// a context without it. The pointers keep their values until that load succeeds.
void ReloadGlForTests(const char* hidden);

}  // namespace fx

#define FX_GL(type, name) using fx::glfn::name;
#include "gl/gl_functions.h"
#undef FX_GL
