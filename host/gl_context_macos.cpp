// The headless host's OpenGL core context on macOS, through CGL: a 4.1 core context with no window and no drawable
// (the host draws into framebuffers of its own, as on every system).
//
// CGL is reached through the OpenGL framework, opened by path once and kept for the process, not linked: the few
// CGL words used are written out below (from the framework's CGL headers: the values are fixed parts of its ABI).
// That keeps this file buildable where no framework headers exist, and the host, like the module, linked against
// libSystem and libc++ only; the macOS cross build compiles and links it there.
#include <dlfcn.h>

#include <string>

#include "host/gl_context.h"

namespace host {

namespace {

using CGLContextObj = void*;
using CGLPixelFormatObj = void*;
using CGLError = int;  // 0 is success
const CGLError kCGLNoError = 0;
// Pixel format attributes, a zero-ended list of ints.
const int kCGLPFAColorSize = 8;
const int kCGLPFAAlphaSize = 11;
const int kCGLPFAAllowOfflineRenderers = 96;
const int kCGLPFAOpenGLProfile = 99;
const int kCGLOGLPVersion_Legacy = 0x1000;
const int kCGLOGLPVersion_3_2_Core = 0x3200;
const int kCGLOGLPVersion_GL4_Core = 0x4100;  // the newest 4.x the renderer has: 4.1 on every Mac

struct Cgl {
  CGLError (*choosePixelFormat)(const int* attributes, CGLPixelFormatObj* format, int* count);
  CGLError (*destroyPixelFormat)(CGLPixelFormatObj format);
  CGLError (*createContext)(CGLPixelFormatObj format, CGLContextObj share, CGLContextObj* context);
  CGLError (*destroyContext)(CGLContextObj context);
  CGLError (*setCurrentContext)(CGLContextObj context);
  CGLContextObj (*getCurrentContext)();
  const char* (*errorString)(CGLError error);
};

template <typename F>
bool Find(void* framework, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(framework, name));
  return *function != nullptr;
}

// The framework's CGL functions, found once; null when the framework or one of them is missing (*why says which).
const Cgl* LoadCgl(std::string* why) {
  static std::string failure;
  static const Cgl* const cgl = []() -> const Cgl* {
    static Cgl functions{};
    void* framework = dlopen("/System/Library/Frameworks/OpenGL.framework/OpenGL", RTLD_LAZY | RTLD_LOCAL);
    if (!framework) {
      const char* reason = dlerror();
      failure = std::string("the OpenGL framework could not be opened: ") + (reason ? reason : "unknown reason");
      return nullptr;
    }
    const char* name = nullptr;
    if (!Find(framework, name = "CGLChoosePixelFormat", &functions.choosePixelFormat) ||
        !Find(framework, name = "CGLDestroyPixelFormat", &functions.destroyPixelFormat) ||
        !Find(framework, name = "CGLCreateContext", &functions.createContext) ||
        !Find(framework, name = "CGLDestroyContext", &functions.destroyContext) ||
        !Find(framework, name = "CGLSetCurrentContext", &functions.setCurrentContext) ||
        !Find(framework, name = "CGLGetCurrentContext", &functions.getCurrentContext) ||
        !Find(framework, name = "CGLErrorString", &functions.errorString)) {
      failure = std::string("the OpenGL framework has no ") + name;
      return nullptr;
    }
    return &functions;  // the framework stays open for the rest of the process
  }();
  if (!cgl && why) *why = failure;
  return cgl;
}

std::string CglError(const Cgl& cgl, const char* what, CGLError error) {
  const char* text = cgl.errorString(error);
  return std::string(what) + " failed (" + (text ? text : "CGL error " + std::to_string(error)) + ")";
}

int Profile(int major, int minor) {
  if (major >= 4) return kCGLOGLPVersion_GL4_Core;
  if (major == 3 && minor >= 2) return kCGLOGLPVersion_3_2_Core;
  return kCGLOGLPVersion_Legacy;
}

}  // namespace

GlContext::~GlContext() { Destroy(); }

bool GlContext::Create(int major, int minor) {
  Destroy();
  const Cgl* cgl = LoadCgl(&error_);
  if (!cgl) return false;
  // No accelerated-only attribute: a Mac without a GPU the system will use (a virtual machine) has the software
  // renderer, which has OpenGL 4.1 core too.
  const int attributes[] = {kCGLPFAOpenGLProfile, Profile(major, minor), kCGLPFAColorSize, 24, kCGLPFAAlphaSize, 8,
                            kCGLPFAAllowOfflineRenderers, 0};
  CGLPixelFormatObj format = nullptr;
  int count = 0;
  CGLError error = cgl->choosePixelFormat(attributes, &format, &count);
  if (error != kCGLNoError || !format) {
    error_ = error != kCGLNoError ? CglError(*cgl, "CGLChoosePixelFormat", error)
                                  : "CGLChoosePixelFormat found no pixel format for OpenGL " + std::to_string(major) +
                                        "." + std::to_string(minor) + " core";
    return false;
  }
  CGLContextObj context = nullptr;
  error = cgl->createContext(format, nullptr, &context);
  cgl->destroyPixelFormat(format);  // the context keeps what it needs of it
  if (error != kCGLNoError || !context) {
    error_ = CglError(*cgl, "CGLCreateContext", error);
    return false;
  }
  context_ = context;
  if (!MakeCurrent()) {
    error_ = "CGLSetCurrentContext failed";
    Destroy();
    return false;
  }
  return LoadFunctions(major, minor);
}

void GlContext::Destroy() {
  if (context_) {
    const Cgl* cgl = LoadCgl(nullptr);
    if (cgl->getCurrentContext() == context_) cgl->setCurrentContext(nullptr);
    cgl->destroyContext(context_);
  }
  context_ = nullptr;
  display_ = nullptr;
}

bool GlContext::MakeCurrent() {
  const Cgl* cgl = context_ ? LoadCgl(nullptr) : nullptr;
  return cgl && cgl->setCurrentContext(context_) == kCGLNoError;
}

void GlContext::ReleaseCurrent() {
  if (const Cgl* cgl = context_ ? LoadCgl(nullptr) : nullptr) cgl->setCurrentContext(nullptr);
}

}  // namespace host
