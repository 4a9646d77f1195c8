/*
 * Holds the host's callback in an atomic and loads it once per message, so the pointer tested is
 * the pointer called.
 */
#include "ffgl/ffgl_log.h"

#include <atomic>

namespace {
std::atomic<ffgl::LogCallback> s_callback{nullptr};
}

void FFGLLog::SetCallback(ffgl::LogCallback callback) { s_callback.store(callback); }

void FFGLLog::LogToHost(const char* text) {
  ffgl::LogCallback callback = s_callback.load();
  if (text && callback) callback(text);
}
