// Lowers the priority of the calling thread a little below the other threads of the process, so that the system
// runs them first when cores are short. Best effort: a system that refuses leaves the thread as it is.
#pragma once

namespace fxp {

void LowerThisThreadPriority();

}  // namespace fxp
