// The log queue's module-wide state, for the log unit and its tests only. s_mx guards s_queue and the writes of
// s_pending; s_hostThread is the thread that last flushed (a default id until the first flush).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fx {

extern std::atomic<std::thread::id> s_hostThread;
extern std::vector<std::string> s_queue;  // oldest first, at most 32
extern std::mutex s_mx;
extern std::atomic<bool> s_pending;  // true while s_queue may hold lines

}  // namespace fx
