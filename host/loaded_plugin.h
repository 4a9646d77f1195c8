// A plugin as a host opens it: load the module, read its info record, initialise it, read its parameter list;
// and at the end de-initialise and unload. No GL is involved, so no context needs to be current.
#pragma once

#include <string>
#include <vector>

#include "host/metadata.h"
#include "host/module.h"

namespace host {

class LoadedPlugin {
 public:
  LoadedPlugin() = default;
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Load, info (code 0), initialise (34), capabilities and parameter metadata. A module that loads but is not a
  // usable 2.x effect (no info, initialise refused, no input) is closed again and `error` says why.
  bool Open(const std::string& path, std::string* error);
  // De-initialise (2) and unload. Instances must have been destroyed.
  void Close();
  bool open() const { return initialised_; }

  const Module& module() const { return module_; }
  const PluginInfo& info() const { return info_; }
  const std::vector<ParamInfo>& params() const { return params_; }

 private:
  Module module_;
  bool initialised_ = false;
  PluginInfo info_;
  std::vector<ParamInfo> params_;
};

}  // namespace host
