// The stalls group's insides that its own test and the command line reach.
#pragma once

#include <string>
#include <vector>

#include "host/validate/validate.h"

namespace validate {

// The stalls group's programme of host calls, run in a process of its own under apitrace; the exit status.
int RunTracedFrames(const Options& options, bool randomParams);
// Reads `apitrace dump --thread-ids=yes` output: one finding per call that waits for the GPU on a thread inside a
// debug group the host opened around a plugMain call, naming the call; `marked` counts the host's groups.
std::vector<std::string> WaitingCalls(const std::string& dump, int* marked);

}  // namespace validate
