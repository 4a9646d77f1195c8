// The host's log callback, one per module. SetLogCallback (exported) stores it; LogToHost calls it on the
// calling thread. Only the log queue (log/) should call LogToHost: it makes sure that happens on the host's thread.
#pragma once

#include "ffgl/ffgl.h"

class FFGLLog {
 public:
  static void SetCallback(ffgl::LogCallback callback);
  // Hands text to the host's callback when both are non-null; otherwise does nothing.
  static void LogToHost(const char* text);
};
