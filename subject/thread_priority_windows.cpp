// Windows: one step below normal.
#include <windows.h>

#include "subject/thread_priority.h"

namespace fxp {

void LowerThisThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace fxp
