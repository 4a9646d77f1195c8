// The groups of checks and their plans: what the runner lists and the children run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/validate/level.h"

namespace validate {

enum class Severity { kError, kWarning };

class Session;

// One named check of a group: its class and its body. Bodies of one group share the group's state (captured by
// the group's plan); a body that finds what it needs missing (an earlier check crashed in another child process)
// calls Session::Skip with the reason.
struct Check {
  std::string name;
  Severity severity;
  std::function<void(Session&)> run;
};

// A group: a name for --only and the report, what it checks in one line, and its checks at a level. The plan is
// made in the parent (for the names) and again in each child (to run them); it must not touch the module.
struct Group {
  const char* name;
  const char* summary;
  std::vector<Check> (*plan)(const Level& level);
};
const std::vector<Group>& Groups();

std::vector<Check> PlanScan(const Level& level);
std::vector<Check> PlanLifecycle(const Level& level);
std::vector<Check> PlanInstances(const Level& level);
std::vector<Check> PlanGlHygiene(const Level& level);
std::vector<Check> PlanGeometry(const Level& level);
std::vector<Check> PlanBadInput(const Level& level);
std::vector<Check> PlanThreads(const Level& level);
std::vector<Check> PlanTiming(const Level& level);
std::vector<Check> PlanStalls(const Level& level);

}  // namespace validate
