// qelfx-render's system calls on Windows: the wide (UTF-16) API, with std::filesystem converting to and from the
// tool's UTF-8.
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "render/platform.h"

namespace render {

// The narrow argv holds the arguments in the system's code page, where a letter outside it is already lost.
std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(std::filesystem::path(wide[i]).u8string());
  LocalFree(wide);
  return args;
}

// Whether a directory takes new files is only known by making one; one that refuses them fails the write, which
// leaves no output behind.
bool IsWritableDirectory(const std::string& dir) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::u8path(dir), error);
}

// Windows has no broken-pipe signal: such a write already fails with an error.
void IgnoreBrokenPipes() {}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)); }

}  // namespace render
