// Captures the lines the plugin logs (link fx_log). The test thread flushes once, so it counts as the host's
// render thread and every line arrives before the logging call returns.
#pragma once

#include <string>
#include <vector>

#include "ffgl/ffgl_log.h"
#include "log/fx_log.h"

namespace fxtest {

class LogCapture {
 public:
  LogCapture() {
    lines_.clear();
    FFGLLog::SetCallback(Record);
    fx::LogFlush();
  }
  ~LogCapture() { FFGLLog::SetCallback(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  static void Record(const char* text) { lines_.emplace_back(text); }
  static inline std::vector<std::string> lines_;
};

}  // namespace fxtest
