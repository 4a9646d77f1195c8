// macOS: a quality-of-service class below the host's own threads' (utility: long-running work the user waits on
// only indirectly).
#include <pthread/qos.h>

#include "subject/thread_priority.h"

namespace fxp {

void LowerThisThreadPriority() { pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0); }

}  // namespace fxp
