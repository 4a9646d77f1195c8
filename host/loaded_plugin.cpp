/*
 * Brings a plugin module from file to usable metadata and back. Open and the destructor both go
 * through Close, so reopening, or a failure halfway, leads back to the same empty state.
 */
#include "host/loaded_plugin.h"

namespace host {

using namespace ffgl;

LoadedPlugin::~LoadedPlugin() { Close(); }

bool LoadedPlugin::Open(const std::string& path, std::string* error) {
  Close();
  if (!module_.Load(path, error)) return false;
  // The order hosts use: the info record first, then initialise, then every other global query.
  std::string why;
  bool ok = !FailedPointer(module_.Call(FF_GET_INFO, 0u, nullptr));
  if (!ok) why = "the plugin gives no info record";
  if (ok && module_.CallU(FF_INITIALISE_V2, 0) != FF_SUCCESS) {
    ok = false;
    why = "the plugin refused to initialise";
  }
  // Set before the metadata reads, so that a failure in them makes Close de-initialise the plugin;
  // after a refused initialise Close only unloads.
  initialised_ = ok;
  if (ok) ok = ReadPluginInfo(module_, info_, &why) && ReadParams(module_, params_, &why);
  if (ok && info_.type == FF_EFFECT && info_.maxInputs < 1) {
    ok = false;
    why = "the effect takes no input";
  }
  if (!ok) {
    if (error) *error = "plugin module " + path + ": " + why;
    Close();
  }
  return ok;
}

void LoadedPlugin::Close() {
  if (initialised_) module_.CallU(FF_DEINITIALISE, 0);
  initialised_ = false;
  module_.Unload();
  info_ = PluginInfo{};
  params_.clear();
}

}  // namespace host
