// macOS: the default quality-of-service class, one step below its usual priority: a little behind the host's own
// threads, never starved by them.
#include <pthread/qos.h>

#include "subject/thread_priority.h"

namespace fxp {

void LowerThisThreadPriority() { pthread_set_qos_class_self_np(QOS_CLASS_DEFAULT, -1); }

}  // namespace fxp
