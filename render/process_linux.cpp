// The running qelfx-render on Linux.
#include <unistd.h>

#include "render/process.h"

namespace render {

std::string ToolDirectory() {
  char path[4096];
  // readlink writes no terminating null, so the string is built from the returned length; a
  // failure gives ".".
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

char** Environment() { return environ; }

}  // namespace render
