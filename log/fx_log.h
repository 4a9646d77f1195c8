// The plugin's log. Any thread may log; the host only accepts lines on its own render thread, so a line logged
// there goes to the host at once and a line from any other thread (the analysis worker) waits in a module-wide
// queue of at most 32 lines until the next LogFlush. LogFlush is called on the host's render thread at the start
// of every GL-side host call, and marks that thread as the host thread.
#pragma once

#include <cstdarg>

namespace fx {

// printf style; lines are cut at 2047 characters. Never fails, never throws.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogV(const char* format, va_list args);

// Render thread only: remember this thread as the host's, then deliver the queued lines, oldest first.
void LogFlush();

}  // namespace fx
