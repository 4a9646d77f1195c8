// qelfx-validate: loads any FFGL 2.x effect module the way hosts do and tries what a host may do, in groups of
// named checks. This header is what the command line needs: the options and the run. The runner (parent side: child
// processes, the report) and the groups (child side: session.h, with the module, a GL context and the checks'
// findings) meet in groups.h.
//
// Every check has a class. An error is what a real host does that breaks the plugin or the show (a crash or a hang
// on a call hosts make, a leak, GL state or a GL error left behind, a wrong picture, a stall); a warning is
// hardening against host mistakes (NaN and out-of-range values, null or malformed records, names that do not exist,
// calls past the last parameter). Errors fail the run; warnings fail it only with --strict. A group's checks are
// the same list for every module at a level, so that two modules' reports list the same checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace validate {

struct Options {
  std::string module;             // path of the module under test
  int level = 5;                  // 1 (a quick look) .. 10 (everything, many times over)
  uint32_t seed = 1;              // random values, sizes and orders
  int repeat = 1;                 // each group this many times, with seeds seed, seed + 1, ...
  double timeout = 600;           // seconds per check, after which its child is killed and the check fails
  double stall = 1.0;             // timing: a frame call this long (seconds) or longer is a stall
  bool strict = false;            // warnings fail the run too
  std::vector<std::string> only;  // group names; empty: all
  std::vector<std::string> skip;  // group names left out, also from the ones in only
  std::string junit;              // JUnit XML report path; empty: none
  std::string input;              // picture handed to the module as its input; empty: a generated one
  bool verbose = false;           // every check's output and notes in the text report, every check as it ends
  std::string tracedFrames;       // internal: run the stalls group's frames ("defaults" or "random") and exit
};

// Returns an empty string when the arguments are fine, else the message for the user. Sets `help` for --help.
std::string ParseOptions(int argc, char** argv, Options& options, bool& help);
std::string Usage();

// Parent side: runs the groups the options select, each check in a child process (one child runs on from check
// to check until one crashes or hangs; the next check starts in a fresh one), and writes the report.
// Returns the process exit status: 0 when everything passed.
int Run(const Options& options);

}  // namespace validate
