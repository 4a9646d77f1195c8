// The module's registration record: identity, versions and the factory that makes plugin objects. Exactly one
// static CFFGLPluginInfo per module, built during static initialisation; plugMain finds it through
// CFFGLPluginInfo::Registered(). Construction copies everything it needs, so the arguments may be temporaries.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "ffgl/ffgl.h"

class CFFGLPlugin;

// Makes one plugin object into *out; FF_FAIL (and *out null) when that is impossible.
using FFGLPluginFactory = ffgl::FFResult (*)(CFFGLPlugin** out);
using FFGLModuleHook = ffgl::FFResult (*)();

// The factory for plugin type T. Never throws: a failed allocation or a throwing constructor answers FF_FAIL.
template <typename T>
ffgl::FFResult PluginFactory(CFFGLPlugin** out) {
  if (!out) return ffgl::FF_FAIL;
  *out = nullptr;
  try {
    *out = new T();
  } catch (...) {
    return ffgl::FF_FAIL;
  }
  return ffgl::FF_SUCCESS;
}

class CFFGLPluginInfo {
 public:
  // `uniqueId` gives the first 4 characters of the id, `name` the first 16 characters of the name.
  CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                  uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType,
                  const char* description, const char* about, uint32_t extendedDataSize = 0,
                  const void* extendedData = nullptr, FFGLModuleHook initialise = nullptr,
                  FFGLModuleHook deinitialise = nullptr);
  ~CFFGLPluginInfo();
  CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
  CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

  // The module's record, or null when none is built (or it is already destroyed).
  static const CFFGLPluginInfo* Registered();

  const ffgl::PluginInfoStruct* GetPluginInfo() const { return &info_; }
  const ffgl::PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
  FFGLPluginFactory GetFactory() const { return factory_; }
  FFGLModuleHook GetInitialise() const { return initialise_; }
  FFGLModuleHook GetDeinitialise() const { return deinitialise_; }

 private:
  FFGLPluginFactory factory_;
  FFGLModuleHook initialise_;
  FFGLModuleHook deinitialise_;
  std::string description_, about_;
  ffgl::PluginInfoStruct info_{};
  ffgl::PluginExtendedInfoStruct extended_{};
};
