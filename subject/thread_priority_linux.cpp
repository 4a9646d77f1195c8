// Linux: a thread has a nice value of its own (its thread id as the process id of setpriority); raising it needs
// no privilege.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "subject/thread_priority.h"

namespace fxp {

void LowerThisThreadPriority() {
  const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, tid, nice + 5 < 19 ? nice + 5 : 19);
}

}  // namespace fxp
