// The running qelfx-render on Windows: the wide (UTF-16) API, with std::filesystem converting to the tool's UTF-8.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "render/process.h"

namespace render {

std::string ToolDirectory() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return ".";
  const std::string dir = std::filesystem::path(std::wstring(path.data(), n)).parent_path().u8string();
  return dir.empty() ? "." : dir;
}

char** Environment() { return _environ; }

}  // namespace render
