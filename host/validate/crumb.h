// What a group's child process is doing, in a page shared with the parent: the group's step and the plugMain call
// in flight on the rendering thread (slot 0) and on the second thread (slot 1). The parent reads it only once the
// child is stopped or dead, so plain fields do.
#pragma once

namespace validate {

struct Crumb {
  char step[256] = {};
  struct Slot {
    char call[256] = {};
    double since = 0;  // steady-clock seconds when the call began
    volatile int inCall = 0;
  } slots[2];
};

// The child's crumb (set once, right after fork).
void SetCrumb(Crumb* crumb);
Crumb* CurrentCrumb();

}  // namespace validate
