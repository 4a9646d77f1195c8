// qelfx-render's system calls on Windows.
#include <windows.h>

#include <vector>

#include "host/render/platform.h"

namespace render {

std::string ToolDirectory() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return ".";
  std::wstring exe(path.data(), n);
  const size_t slash = exe.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ".";
  exe.resize(slash);
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, exe.data(), static_cast<int>(exe.size()), nullptr, 0, nullptr, nullptr);
  std::string dir(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, exe.data(), static_cast<int>(exe.size()), dir.data(), size, nullptr, nullptr);
  return dir.empty() ? "." : dir;
}

// Windows has no broken-pipe signal: such a write already fails with an error.
void IgnoreBrokenPipes() {}

}  // namespace render
