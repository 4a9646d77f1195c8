// Running a program of the build as a child and waiting for it, for tests that look at a program from the outside
// (POSIX systems).
#pragma once

#include <string>
#include <vector>

namespace fxtest {

// The test's own environment, with each NAME=VALUE of `set` in place of any variable of that name and the variables
// named in `unset` left out.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {});

// Runs the program args[0] (a path, no shell) with `args` and `env`, standard input from /dev/null and standard output
// and error, in order, into the file `output` (a file, not a pipe: a child of the child could hold a pipe open), and
// waits for it. Returns its exit status or 128 + the signal that ended it; -1 when it could not start, with the
// reason in `output`.
int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output);

// A file's whole content; empty when it cannot be read.
std::string ReadWhole(const std::string& path);

}  // namespace fxtest
