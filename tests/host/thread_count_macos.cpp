// The end-to-end tests' thread count on macOS: the kernel's task information for this process.
#include <libproc.h>
#include <unistd.h>

#include "tests/host/thread_count.h"

namespace fxtest {

int Threads() {
  proc_taskinfo info{};
  const int size = proc_pidinfo(getpid(), PROC_PIDTASKINFO, 0, &info, sizeof info);
  return size == static_cast<int>(sizeof info) ? info.pti_threadnum : 0;
}

}  // namespace fxtest
