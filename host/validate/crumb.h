// What a check's child process is doing, in a page shared with the parent: the check in progress, its step, the
// plugMain call in flight on the rendering thread (slot 0) and on a second thread (slot 1), and how much of the
// captured output the child has reported itself. The parent reads it only once the child is stopped or dead, so
// plain fields do.
#pragma once

#include <cstddef>

namespace validate {

struct Crumb {
  char step[256] = {};
  struct Slot {
    char call[256] = {};
    double since = 0;  // steady-clock seconds when the call began
    volatile int inCall = 0;
  } slots[2];
  volatile long outputReported = 0;  // bytes of the captured stdout and stderr already sent with a check
};

// The child's crumb (set once, right after fork).
void SetCrumb(Crumb* crumb);
Crumb* CurrentCrumb();

}  // namespace validate
