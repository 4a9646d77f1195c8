// Parent side: what the children reported, check by check, and the two forms of the report (text on standard
// output, JUnit XML).
#pragma once

#include <string>
#include <vector>

#include "host/validate/groups.h"
#include "host/validate/validate.h"

namespace validate {

struct CheckResult {
  std::string name;
  Severity severity = Severity::kError;
  bool begun = false, finished = false;
  std::string skipped;  // why the check could not run; empty when it ran
  double seconds = 0;
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  std::vector<std::string> output;  // what the process printed and the module logged during the check
  bool failed() const { return !failures.empty(); }
  // Fails the run: an error, or a warning under --strict.
  bool fails(bool strict) const { return failed() && (severity == Severity::kError || strict); }
};

struct GroupResult {
  std::string name;
  uint32_t seed = 0;
  double seconds = 0;
  int children = 0;  // processes the checks ran in
  std::vector<CheckResult> checks;
  bool fails(bool strict) const {
    for (const CheckResult& c : checks)
      if (c.fails(strict)) return true;
    return false;
  }
};

void PrintGroup(const GroupResult& group, const Options& options);
// The closing line; returns the exit status (0 when nothing fails the run).
int PrintSummary(const std::vector<GroupResult>& groups, const Options& options);
bool WriteJunit(const std::vector<GroupResult>& groups, const Options& options, std::string* error);

}  // namespace validate
