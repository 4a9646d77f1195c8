// The headless host's OpenGL core context on Linux: EGL on Mesa, surfaceless (no display, no window).
#include "host/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {

std::string EglError(const char* what) {
  char text[128];
  std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, eglGetError());
  return text;
}

// Keeps every library loaded so far (Mesa's driver, its LLVM back end and what they pulled in) mapped for the rest
// of the process: eglTerminate would unload them, and at exit LeakSanitizer would then meet what they keep with no
// library to name it, and the thread-local storage they had with no library behind it.
int KeepMapped(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOLOAD | RTLD_NODELETE | RTLD_LAZY);
  return 0;
}

EGLDisplay OpenDisplay() {
  // Surfaceless Mesa first: it needs neither a display server nor a render node.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) {
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) return display;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

GlContext::~GlContext() { Destroy(); }

bool GlContext::Create(int major, int minor) {
  Destroy();
  EGLDisplay display = OpenDisplay();
  if (display == EGL_NO_DISPLAY) {
    error_ = EglError("eglGetDisplay");
    return false;
  }
  if (!eglInitialize(display, nullptr, nullptr)) {
    error_ = EglError("eglInitialize");
    return false;
  }
  display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error_ = EglError("eglBindAPI");
    Destroy();
    return false;
  }
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_ALPHA_SIZE,
                                  8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Surfaceless contexts need no config; take one when there is one, else none.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
  const EGLint contextAttribs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           major,   EGL_CONTEXT_MINOR_VERSION, minor, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    error_ = EglError("eglCreateContext (OpenGL core)");
    Destroy();
    return false;
  }
  context_ = context;
  if (!MakeCurrent()) {
    error_ = EglError("eglMakeCurrent");
    Destroy();
    return false;
  }
  return LoadFunctions(major, minor);
}

void GlContext::Destroy() {
  dl_iterate_phdr(KeepMapped, nullptr);
  if (display_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }
  context_ = nullptr;
  display_ = nullptr;
}

bool GlContext::MakeCurrent() { return context_ && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }

void GlContext::ReleaseCurrent() {
  if (display_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace host

// Mesa's software driver, its LLVM back end and the UB sanitizer's own runtime keep some allocations until the
// process ends; under LeakSanitizer (FX_SANITIZE=address) they would hide real leaks. Only leaks whose allocation
// is inside those libraries are ignored. The sanitizer runtime looks this function up by name; without a sanitizer it
// is never called.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\nleak:libLLVM\nleak:libgallium\nleak:libubsan\n";
}

// Under AddressSanitizer, blocks of thread-local storage are not tracked through __tls_get_addr. The runtime of GCC 12
// guesses a block's extent from the 16 bytes before it, as glibc before 2.25 laid them out; glibc now takes the block
// from malloc, so whenever a block lands 16 bytes into a page those bytes are the heap's own chunk header, and the
// leak checker at exit scans from a number in it as if it were an address and dies ("Tracer caught signal 11").
// Mesa's driver has such blocks; where its allocations fall depends on the files it reads (another package's driver
// configuration is enough). Nothing is lost: the blocks are allocations of the dynamic linker, which the leak checker
// counts as reachable and scans.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
