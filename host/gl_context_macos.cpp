// The headless host's OpenGL core context on macOS, through CGL: a 4.1 core context with no window and no drawable
// (the host draws into framebuffers of its own, as on every system).
//
// The host links the OpenGL framework, as hosts do, so that dyld loads it under its install name
// (/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL) before main: the module then finds its GL functions
// in the framework as it finds them in a host's process (gl/gl_lookup_macos.cpp), and the GL loader of the host's
// own side (fx::LoadGl) does the same. The macOS cross build compiles this file against a stand-in of the
// framework's header (tools/macos/darwin-extra/OpenGL/OpenGL.h) and links it against a stub of the framework.
// The framework's header marks CGL deprecated since macOS 10.14; it is what the hosts of these plugins use.
#define GL_SILENCE_DEPRECATION
#include <OpenGL/OpenGL.h>

#include <string>

#include "host/gl_context.h"

namespace host {

namespace {

std::string CglError(const char* what, CGLError error) {
  const char* text = CGLErrorString(error);
  return std::string(what) + " failed (" + (text ? text : "CGL error " + std::to_string(static_cast<int>(error))) + ")";
}

CGLOpenGLProfile Profile(int major, int minor) {
  if (major >= 4) return kCGLOGLPVersion_GL4_Core;
  if (major == 3 && minor >= 2) return kCGLOGLPVersion_3_2_Core;
  return kCGLOGLPVersion_Legacy;
}

CGLContextObj Cgl(void* context) { return static_cast<CGLContextObj>(context); }

}  // namespace

GlContext::~GlContext() { Destroy(); }

bool GlContext::Create(int major, int minor) {
  Destroy();
  // No accelerated-only attribute: a Mac without a GPU the system will use (a virtual machine) has the software
  // renderer, which has OpenGL 4.1 core too.
  const CGLPixelFormatAttribute attributes[] = {kCGLPFAOpenGLProfile,
                                                static_cast<CGLPixelFormatAttribute>(Profile(major, minor)),
                                                kCGLPFAColorSize,
                                                static_cast<CGLPixelFormatAttribute>(24),
                                                kCGLPFAAlphaSize,
                                                static_cast<CGLPixelFormatAttribute>(8),
                                                kCGLPFAAllowOfflineRenderers,
                                                static_cast<CGLPixelFormatAttribute>(0)};
  CGLPixelFormatObj format = nullptr;
  GLint count = 0;
  CGLError error = CGLChoosePixelFormat(attributes, &format, &count);
  if (error != kCGLNoError || !format) {
    error_ = error != kCGLNoError ? CglError("CGLChoosePixelFormat", error)
                                  : "CGLChoosePixelFormat found no pixel format for OpenGL " + std::to_string(major) +
                                        "." + std::to_string(minor) + " core";
    return false;
  }
  CGLContextObj context = nullptr;
  error = CGLCreateContext(format, nullptr, &context);
  CGLDestroyPixelFormat(format);  // the context keeps what it needs of it
  if (error != kCGLNoError || !context) {
    error_ = CglError("CGLCreateContext", error);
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
    if (CGLGetCurrentContext() == Cgl(context_)) CGLSetCurrentContext(nullptr);
    CGLDestroyContext(Cgl(context_));
  }
  context_ = nullptr;
  display_ = nullptr;
}

bool GlContext::MakeCurrent() { return context_ && CGLSetCurrentContext(Cgl(context_)) == kCGLNoError; }

void GlContext::ReleaseCurrent() {
  if (context_) CGLSetCurrentContext(nullptr);
}

}  // namespace host
