// The groups of checks, in the order they run.
#include "host/validate/groups.h"

namespace validate {

// Ties each group's name and one-line summary to the plan function that makes its checks, in one
// constant table that callers share by reference.
const std::vector<Group>& Groups() {
  // Built once, on the first call, and kept until the program exits, so the returned reference
  // stays valid. Each entry fills name, summary and plan by position; the plan is stored as a
  // function pointer and not called here, so listing the groups creates no checks.
  static const std::vector<Group> kGroups = {
      {"scan", "exports, info, identifiers, initialise/de-initialise, parameter metadata well-formed and stable",
       PlanScan},
      {"lifecycle", "instantiate, frames, de-instantiate, cold and warm, then unload: resources back to baseline",
       PlanLifecycle},
      {"instances", "2 to 8 instances in one context, interleaved frames, alternating viewport sizes", PlanInstances},
      {"gl-hygiene", "after every call: the GL state a host relies on, and no pending GL error", PlanGlHygiene},
      {"geometry", "1 x 1, odd and portrait sizes, 4096 x 2160, padded textures, resize storms", PlanGeometry},
      {"bad-input", "odd parameter values, every function code with null arguments, bad frame records", PlanBadInput},
      {"threads", "parameters set from a second thread while frames render", PlanThreads},
      {"timing", "frame call time, median and 99th percentile, with the other cores busy", PlanTiming},
      {"stalls", "calls that make the host wait for the GPU inside frames, traced with apitrace", PlanStalls},
  };
  return kGroups;
}

}  // namespace validate
