// The running qelfx-render on macOS.
#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "render/process.h"

namespace render {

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

// macOS declares no `environ`; the system's own accessor gives it.
char** Environment() { return *_NSGetEnviron(); }

}  // namespace render
