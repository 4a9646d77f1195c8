/*
 * <OpenGL/OpenGL.h> of macOS (CGL, in the OpenGL framework), which the Darwin C headers the cross build reads do not
 * carry: the types, values and functions of the framework's CGL headers that the headless host's context
 * (host/gl_context_macos.cpp) uses, declared as the framework declares them. On a Mac that file includes the
 * framework's own header. Only the macOS cross build's check of the host (cmake/macos-cross-targets.cmake) and the
 * OpenGL framework's link stub (tools/macos/make_stubs.sh: every function declared here) read it; it includes
 * nothing, so that the stub lists this header's functions only.
 */
#ifndef _OPENGL_H
#define _OPENGL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int GLint; /* int32_t in the framework's gltypes.h */

typedef struct _CGLContextObject *CGLContextObj;
typedef struct _CGLPixelFormatObject *CGLPixelFormatObj;

typedef enum _CGLPixelFormatAttribute {
  kCGLPFAColorSize = 8,
  kCGLPFAAlphaSize = 11,
  kCGLPFAAllowOfflineRenderers = 96,
  kCGLPFAOpenGLProfile = 99
} CGLPixelFormatAttribute;

typedef enum _CGLOpenGLProfile {
  kCGLOGLPVersion_Legacy = 0x1000,
  kCGLOGLPVersion_3_2_Core = 0x3200,
  kCGLOGLPVersion_GL3_Core = 0x3200,
  kCGLOGLPVersion_GL4_Core = 0x4100
} CGLOpenGLProfile;

typedef enum _CGLError {
  kCGLNoError = 0,
  kCGLBadAttribute = 10000,
  kCGLBadProperty = 10001,
  kCGLBadPixelFormat = 10002,
  kCGLBadRendererInfo = 10003,
  kCGLBadContext = 10004,
  kCGLBadDrawable = 10005,
  kCGLBadDisplay = 10006,
  kCGLBadState = 10007,
  kCGLBadValue = 10008,
  kCGLBadMatch = 10009,
  kCGLBadEnumeration = 10010,
  kCGLBadOffScreen = 10011,
  kCGLBadFullScreen = 10012,
  kCGLBadWindow = 10013,
  kCGLBadAddress = 10014,
  kCGLBadCodeModule = 10015,
  kCGLBadAlloc = 10016,
  kCGLBadConnection = 10017
} CGLError;

/* CGLCurrent.h */
extern CGLError CGLSetCurrentContext(CGLContextObj ctx);
extern CGLContextObj CGLGetCurrentContext(void);

/* OpenGL.h */
extern CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute *attribs, CGLPixelFormatObj *pix, GLint *npix);
extern CGLError CGLDestroyPixelFormat(CGLPixelFormatObj pix);
extern CGLError CGLCreateContext(CGLPixelFormatObj pix, CGLContextObj share, CGLContextObj *ctx);
extern CGLError CGLDestroyContext(CGLContextObj ctx);
extern const char *CGLErrorString(CGLError error);

#ifdef __cplusplus
}
#endif

#endif /* _OPENGL_H */
