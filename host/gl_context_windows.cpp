// The headless host's OpenGL core context on Windows, through WGL: a window that is never shown gives the device
// context a pixel format, a legacy context gives wglCreateContextAttribsARB, and that gives the core context. Under
// Wine this is Mesa again (llvmpipe on an X server without a screen of its own, Xvfb).
#include <windows.h>

#include <string>

#include "gl/gl_api.h"
#include "host/gl_context.h"
// After windows.h and the GL types, which it uses without including them.
#include <GL/wglext.h>

namespace host {

namespace {

const wchar_t kWindowClass[] = L"QelFxHeadlessGl";

std::string WindowsError(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // One device context of its own for the window's whole life: the pixel format is set on it once, and every
    // thread that makes the context current uses the same one.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

HDC DeviceContext(void* window) { return GetDC(static_cast<HWND>(window)); }

}  // namespace

GlContext::~GlContext() { Destroy(); }

bool GlContext::Create(int major, int minor) {
  Destroy();
  if (!RegisterWindowClass()) {
    error_ = WindowsError("RegisterClassEx");
    return false;
  }
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 64,
                                64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    error_ = WindowsError("CreateWindowEx");
    return false;
  }
  display_ = window;
  HDC dc = DeviceContext(display_);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
    error_ = WindowsError("ChoosePixelFormat/SetPixelFormat");
    Destroy();
    return false;
  }
  // wglGetProcAddress answers only while some context is current: a legacy one, for the one function needed.
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    error_ = WindowsError("wglCreateContext (legacy)");
    if (legacy) wglDeleteContext(legacy);
    Destroy();
    return false;
  }
  auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                         major,
                         WGL_CONTEXT_MINOR_VERSION_ARB,
                         minor,
                         WGL_CONTEXT_PROFILE_MASK_ARB,
                         WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                         WGL_CONTEXT_FLAGS_ARB,
                         WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                         0};
  HGLRC context = createContextAttribs ? createContextAttribs(dc, nullptr, attribs) : nullptr;
  const DWORD createError = GetLastError();
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!context) {
    error_ = createContextAttribs
                 ? "wglCreateContextAttribsARB (OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                       " core) failed (Windows error " + std::to_string(createError) + ")"
                 : "the OpenGL driver has no wglCreateContextAttribsARB";
    Destroy();
    return false;
  }
  context_ = context;
  if (!MakeCurrent()) {
    error_ = WindowsError("wglMakeCurrent");
    Destroy();
    return false;
  }
  return LoadFunctions(major, minor);
}

void GlContext::Destroy() {
  if (context_) {
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context_));
  }
  if (display_) DestroyWindow(static_cast<HWND>(display_));
  context_ = nullptr;
  display_ = nullptr;
}

bool GlContext::MakeCurrent() {
  return context_ && wglMakeCurrent(DeviceContext(display_), static_cast<HGLRC>(context_));
}

void GlContext::ReleaseCurrent() {
  if (context_) wglMakeCurrent(nullptr, nullptr);
}

}  // namespace host
