// qelfx-render's system calls on macOS.
#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "render/platform.h"

namespace render {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

bool IsWritableDirectory(const std::string& dir) {
  struct stat info;
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(dir.c_str(), W_OK) == 0;
}

std::string ToolDirectory() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // gives the size the path needs
  std::vector<char> path(size + 1);
  if (size == 0 || _NSGetExecutablePath(path.data(), &size) != 0) return ".";
  // The path the tool was started by, which may hold symbolic links and "..": the file itself is wanted.
  char* real = realpath(path.data(), nullptr);
  const std::string exe = real ? real : path.data();
  free(real);
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO); }

// macOS declares no `environ`; the system's own accessor gives it.
char** Environment() { return *_NSGetEnviron(); }

}  // namespace render
