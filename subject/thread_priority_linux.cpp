// Linux: a thread has a nice value of its own (its thread id as the process id of setpriority); raising it needs
// no privilege. One step only: the scheduler then favours the other threads a little (about a fifth more time when
// they compete) without starving this one behind a busy render loop, which on a software GPU is always busy (five
// steps kept the person finder from running for seconds under AddressSanitizer).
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
  if (nice < 19) setpriority(PRIO_PROCESS, tid, nice + 1);
}

}  // namespace fxp
