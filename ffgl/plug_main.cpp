/*
 * Sorts each host call: code 18 makes an instance, Global then gets the first look, and what it
 * leaves unhandled goes to Instance, which needs a non-null pointer. Exceptions stop here, since
 * they must not cross the C interface into the host.
 */
#include "ffgl/plug_main.h"

#include "ffgl/dispatch.h"
#include "ffgl/ffgl_log.h"
#include "ffgl/plugin_base.h"

namespace d = ffgl::dispatch;

extern "C" ffgl::FFMixed plugMain(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance) {
  try {
    if (code == ffgl::FF_INSTANTIATE_GL) return d::Instantiate(input);
    bool handled = false;
    ffgl::FFMixed result = d::Global(code, input, handled);
    if (handled) return result;
    if (!instance) return d::FailureFor(code);
    result = d::Instance(code, input, static_cast<CFFGLPlugin*>(instance), handled);
    return handled ? result : ffgl::UInt(ffgl::FF_FAIL);
  } catch (...) {
    return d::FailureFor(code);
  }
}

extern "C" void SetLogCallback(ffgl::LogCallback callback) { FFGLLog::SetCallback(callback); }
