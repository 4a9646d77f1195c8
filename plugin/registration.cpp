// The module's registration record, built during static initialisation before a host can call plugMain.
// Part of the module only: it makes FxPlugin the plugin that plugMain serves.
#include "effect/effect.h"
#include "ffgl/plugin_info.h"
#include "plugin/fx_plugin.h"

namespace {

const char kAbout[] = "Qel FX Thermal by the Qel FX developers";

const CFFGLPluginInfo s_info(PluginFactory<FxPlugin>, fx::kEffect.id, fx::kEffect.name, 2, 1, 1, 0, ffgl::FF_EFFECT,
                             fx::kEffect.description, kAbout);

}  // namespace
