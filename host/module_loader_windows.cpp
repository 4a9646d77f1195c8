// Modules through the Windows loader (LoadLibraryW, GetProcAddress, FreeLibrary). Paths are UTF-8 on our side and
// UTF-16 for the system; a relative path is made absolute against the working directory first, so the loader's
// search order (application folder, system folders, PATH) never picks another file of the same name.
#include <windows.h>

#include <vector>

#include "host/module_loader.h"

namespace host {

namespace {

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(n - 1));
  return narrow;
}

std::wstring Absolute(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::vector<wchar_t> full(n);
  if (GetFullPathNameW(wide.c_str(), n, full.data(), nullptr) == 0) return wide;
  return full.data();
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "Windows error " + std::to_string(code)
                         : message + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace

ModuleHandle OpenModule(const std::string& path, std::string* why) {
  // No "cannot find a DLL" dialog box: a host reports the failure itself.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(Absolute(path).c_str());
  const DWORD error = GetLastError();
  SetErrorMode(previous);
  if (!module && why) *why = SystemMessage(error);
  return reinterpret_cast<ModuleHandle>(module);
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

void* LoadedModuleSymbol(const std::string& path, const char* name) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, Absolute(path).c_str(), &module)) {
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

void* GlobalSymbol(const char*) { return nullptr; }

}  // namespace host
