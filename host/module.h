// A plugin module as a host holds it: the module file opened by the system's loader (module_loader.h), its plugMain
// entry and, when the module exports it, SetLogCallback wired to a host-side log that keeps every line the plugin
// hands over.
// Call from one thread at a time; the log itself may be written from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ffgl/ffgl.h"

namespace host {

class Module {
 public:
  Module() = default;
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the module and looks up its entry points. On failure returns false and `error` says which step failed
  // (file missing, not a loadable object, no plugMain).
  bool Load(const std::string& path, std::string* error);
  // Detaches the log callback and closes the module. Instances must be gone and the module de-initialised first.
  void Unload();
  bool loaded() const { return plugMain_ != nullptr; }
  bool hasLogCallback() const { return setLogCallback_ != nullptr; }
  const std::string& path() const { return path_; }

  // plugMain with the whole union zeroed first, so an integer input never carries stray upper bits.
  ffgl::FFMixed CallRaw(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance) const;
  ffgl::FFMixed Call(uint32_t code, uint32_t input, ffgl::FFInstanceID instance) const;
  ffgl::FFMixed CallPtr(uint32_t code, const void* input, ffgl::FFInstanceID instance) const;
  // The low 32 bits of a result, which is all a host reads of an integer answer.
  uint32_t CallU(uint32_t code, uint32_t input, ffgl::FFInstanceID instance = nullptr) const;

 private:
  void* handle_ = nullptr;
  ffgl::PlugMainFn plugMain_ = nullptr;
  ffgl::SetLogCallbackFn setLogCallback_ = nullptr;
  std::string path_;
};

// Sees every plugMain call a Module makes, on the calling thread, just before and just after it: a validator
// records what is in flight (to name the call a crash or a hang happened in) and checks the GL state after it.
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void Before(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance) = 0;
  virtual void After(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance, ffgl::FFMixed result) = 0;
};
// One observer for the process; nullptr removes it. The observer must outlive every call made while it is set.
void SetCallObserver(CallObserver* observer);

// The lines that plugins have logged through their callback, module-wide, oldest first.
std::vector<std::string> LogLines();
void ClearLog();
// Also hands every new line to `echo` as it arrives (for example to print it); an empty function stops that.
void SetLogEcho(std::function<void(const std::string&)> echo);

// Pointer results that mean failure: NULL, or all 32 low bits set and nothing above (what SDK-built plugins return).
bool FailedPointer(const ffgl::FFMixed& result);

using ffgl::BitsFloat;
using ffgl::FloatBits;

}  // namespace host
