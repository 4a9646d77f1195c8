// A headless OpenGL 4.1 core context, as a host would have current while it calls the plugin: on Mesa through EGL
// (surfaceless: no display, no window; gl_context_linux.cpp), through WGL on a window that is never shown
// (gl_context_windows.cpp, Windows), or through CGL with no drawable (gl_context_macos.cpp, macOS). Used by the
// headless host, the render tool and the GL tests.
#pragma once

#include <string>

namespace host {

class GlContext {
 public:
  GlContext() = default;
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Creates a context of OpenGL major.minor or newer and makes it current on the calling thread: the core profile
  // from 3.2 on. Below 3.2, where profiles begin, EGL and CGL give a compatibility context, as a host that asks for
  // no profile gets (Mesa its newest compatibility version, macOS its legacy 2.1). On failure returns false and
  // error() says why.
  bool Create(int major = 4, int minor = 1);
  void Destroy();
  bool MakeCurrent();
  void ReleaseCurrent();
  bool valid() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }
  // "renderer / version" as GL reports them, for logs.
  std::string Describe() const;

 private:
  // With the new context current: loads the GL functions and checks the version is at least major.minor. On failure
  // sets error_ and destroys the context. Shared by every system's Create (gl_context.cpp).
  bool LoadFunctions(int major, int minor);

  void* display_ = nullptr;  // the EGL display, or the hidden window (HWND); unused with CGL
  void* context_ = nullptr;  // the EGL context, the WGL one (HGLRC) or the CGL one
  std::string error_;
};

}  // namespace host
