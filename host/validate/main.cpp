// qelfx-validate: a validator for FFGL 2.x effect modules. See Usage() in options.cpp for the command line.
#include <cstdio>

#include "host/validate/stalls.h"
#include "host/validate/validate.h"

int main(int argc, char** argv) {
  validate::Options options;
  bool help = false;
  const std::string error = validate::ParseOptions(argc, argv, options, help);
  if (help) {
    std::fputs(validate::Usage().c_str(), stdout);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "qelfx-validate: error: %s\n", error.c_str());
    return 2;
  }
  if (!options.tracedFrames.empty()) return validate::RunTracedFrames(options, options.tracedFrames == "random");
  return validate::Run(options);
}
