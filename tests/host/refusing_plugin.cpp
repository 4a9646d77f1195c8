// A stand-in effect for the render tool's tests: it opens and instantiates like a plugin but refuses every frame.
#include "ffgl/ffgl.h"

using namespace ffgl;

namespace {

PluginInfoStruct s_info = {2, 1, {'T', 'S', 'T', '1'}, "Refusing", FF_EFFECT};
int s_instance = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed input, void* instance) {
  switch (code) {
    case FF_GET_INFO:
      return Pointer(&s_info);
    case FF_INITIALISE_V2:
    case FF_DEINITIALISE:
      return UInt(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
      return UInt(0);
    case FF_GET_PLUGIN_CAPS:
      return UInt(input.UIntValue == FF_CAP_MINIMUM_INPUT_FRAMES || input.UIntValue == FF_CAP_MAXIMUM_INPUT_FRAMES);
    case FF_INSTANTIATE_GL:
      return Pointer(input.PointerValue ? &s_instance : nullptr);
    case FF_DEINSTANTIATE_GL:
    case FF_SET_HOSTINFO:
    case FF_SET_BEATINFO:
    case FF_SET_TIME:
      return UInt(instance ? FF_SUCCESS : FF_FAIL);
    default:
      return UInt(FF_FAIL);  // frames included
  }
}
