// qelfx-render's system calls on Linux and macOS.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "render/platform.h"

namespace render {

// With argc 0 the start stays at argv, which gives an empty range; a plain argv + 1 would lie past
// the end.
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

bool IsWritableDirectory(const std::string& dir) {
  struct stat info;
  // stat follows symbolic links, so a link to a directory passes.
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(dir.c_str(), W_OK) == 0;
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO); }

}  // namespace render
