// The validator's one clock: steady seconds, for durations and deadlines only.
#pragma once

#include <chrono>

namespace validate {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace validate
