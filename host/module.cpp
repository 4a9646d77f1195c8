/*
 * Holds one loaded plugin module and routes its plugMain calls through CallRaw, where a
 * process-wide observer can watch them. Load checks the file, opens it, finds the entry points and
 * attaches ReceiveLog; Unload detaches the log first and then closes. Log lines from all modules
 * meet in one store behind a mutex, because they may come from any thread.
 */
#include "host/module.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/module_loader.h"

namespace host {

namespace {

struct LogStore {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> echo;
};

LogStore& Store() {
  static LogStore* store = new LogStore;  // never destroyed: a plugin thread may log during exit
  return *store;
}

void ReceiveLog(const char* message) {
  if (!message) return;
  LogStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.lines.emplace_back(message);
  // Runs with the lock held, so an echo must not log through a plugin or call LogLines, ClearLog
  // or SetLogEcho: the mutex is not recursive.
  if (store.echo) store.echo(store.lines.back());
}

}  // namespace

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> lock(Store().mutex);
  return Store().lines;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(Store().mutex);
  Store().lines.clear();
}

void SetLogEcho(std::function<void(const std::string&)> echo) {
  std::lock_guard<std::mutex> lock(Store().mutex);
  Store().echo = std::move(echo);
}

bool FailedPointer(const ffgl::FFMixed& result) {
  // With 64-bit pointers 0x00000000FFFFFFFF is a failure, while 0x00007F00FFFFFFFF, with the same
  // low half, counts as a pointer.
  return result.PointerValue == nullptr ||
         reinterpret_cast<uintptr_t>(result.PointerValue) == static_cast<uintptr_t>(ffgl::FF_FAIL);
}

Module::~Module() { Unload(); }

bool Module::Load(const std::string& path, std::string* error) {
  Unload();
  // The path is UTF-8; u8path hands it to the system as it takes names (on Windows, through the wide API).
  std::error_code missing;
  const std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), missing);
  if (missing || status.type() == std::filesystem::file_type::not_found) {
    // Not found can come without an error code, and the message would then read as success.
    if (!missing) missing = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) *error = "plugin module " + path + ": " + missing.message();
    return false;
  }
  std::string why;
  handle_ = OpenModule(path, &why);
  if (!handle_) {
    if (error) *error = "plugin module " + path + " cannot be loaded: " + why;
    return false;
  }
  plugMain_ = reinterpret_cast<ffgl::PlugMainFn>(ModuleSymbol(handle_, "plugMain"));
  if (!plugMain_) {
    if (error) *error = "plugin module " + path + " exports no plugMain: not an FFGL plugin";
    CloseModule(handle_);
    handle_ = nullptr;
    return false;
  }
  // Attached only once plugMain is found, so the failure paths above have no callback to detach.
  setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFn>(ModuleSymbol(handle_, "SetLogCallback"));
  if (setLogCallback_) setLogCallback_(ReceiveLog);
  path_ = path;
  return true;
}

void Module::Unload() {
  // Must come before the close, while the plugin's code is still mapped.
  if (setLogCallback_) setLogCallback_(nullptr);
  CloseModule(handle_);
  handle_ = nullptr;
  plugMain_ = nullptr;
  setLogCallback_ = nullptr;
  path_.clear();
}

namespace {
std::atomic<CallObserver*> s_observer{nullptr};
}

void SetCallObserver(CallObserver* observer) { s_observer.store(observer); }

ffgl::FFMixed Module::CallRaw(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance) const {
  // Without a module the answer is FF_FAIL, which FailedPointer also recognises, and the observer
  // is not told.
  if (!plugMain_) return ffgl::UInt(ffgl::FF_FAIL);
  // Read once, so Before and After reach the same observer even if it is replaced during the call.
  CallObserver* observer = s_observer.load();
  if (observer) observer->Before(code, input, instance);
  const ffgl::FFMixed result = plugMain_(code, input, instance);
  if (observer) observer->After(code, input, instance, result);
  return result;
}

ffgl::FFMixed Module::Call(uint32_t code, uint32_t input, ffgl::FFInstanceID instance) const {
  return CallRaw(code, ffgl::UInt(input), instance);
}

ffgl::FFMixed Module::CallPtr(uint32_t code, const void* input, ffgl::FFInstanceID instance) const {
  return CallRaw(code, ffgl::Pointer(input), instance);
}

uint32_t Module::CallU(uint32_t code, uint32_t input, ffgl::FFInstanceID instance) const {
  return Call(code, input, instance).UIntValue;
}

}  // namespace host
