// The two entry points a plugin module exports. plugMain answers every FFGL 2.x function code from the
// module's registration record (plugin_info.h) and the plugin objects its factory makes; it never throws and
// answers codes it does not know with FF_FAIL. SetLogCallback may be called at any time, also before plugMain.
#pragma once

#include "ffgl/ffgl.h"

extern "C" {
__attribute__((visibility("default"))) ffgl::FFMixed plugMain(uint32_t code, ffgl::FFMixed input,
                                                              ffgl::FFInstanceID instance);
__attribute__((visibility("default"))) void SetLogCallback(ffgl::LogCallback callback);
}
