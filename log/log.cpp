#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ffgl/ffgl_log.h"
#include "log/fx_log.h"
#include "log/log_state.h"

namespace fx {

namespace {
constexpr size_t kLineBytes = 2048;  // a line is cut at 2047 characters
constexpr size_t kMaxQueued = 32;    // bounds what a busy worker can pile up while the host is away
}  // namespace

// Module-wide: every instance of the plugin shares one queue. A default-constructed id is "no thread", so until
// the first flush every line is queued, also on the render thread.
std::atomic<std::thread::id> s_hostThread{std::thread::id()};
std::vector<std::string> s_queue;
std::mutex s_mx;
std::atomic<bool> s_pending{false};

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(format, args);
  va_end(args);
}

void LogV(const char* format, va_list args) {
  char line[kLineBytes];
  line[0] = '\0';
  if (format) std::vsnprintf(line, sizeof line, format, args);

  if (std::this_thread::get_id() == s_hostThread.load()) {
    FFGLLog::LogToHost(line);
    return;
  }

  std::lock_guard<std::mutex> lock(s_mx);
  if (s_queue.size() < kMaxQueued) {
    try {
      s_queue.emplace_back(line);
    } catch (...) {
      // Out of memory: the line is lost, the caller must not notice.
    }
  }
  s_pending.exchange(true);
}

void LogFlush() {
  s_hostThread.exchange(std::this_thread::get_id());
  if (!s_pending.load()) return;

  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(s_mx);
    lines.swap(s_queue);
    s_pending.exchange(false);
  }
  // The host callback runs with the mutex released, so a callback that logs again cannot deadlock.
  for (const std::string& line : lines) FFGLLog::LogToHost(line.c_str());
}

}  // namespace fx
