// Calls on one plugin instance: making and destroying it, frames, parameter values and host information.
#include <algorithm>
#include <memory>

#include "ffgl/dispatch.h"
#include "ffgl/plugin_base.h"
#include "ffgl/plugin_info.h"

namespace ffgl::dispatch {
namespace {

FFMixed Result(FFResult result) { return UInt(result); }
FFMixed Fail() { return UInt(FF_FAIL); }

FFMixed SetParameter(CFFGLPlugin& plugin, const void* input) {
  const auto* set = static_cast<const SetParameterStruct*>(input);
  if (!set) return Fail();
  // The parameter's type must be known before the value is touched, because it decides which
  // member of the union the host filled.
  const FFGLParamInfo* info = plugin.FindParamInfo(set->ParameterNumber);
  if (!info) return Fail();
  if (IsTextType(info->type)) {
    return Result(
        plugin.SetTextParameter(set->ParameterNumber, static_cast<const char*>(set->NewParameterValue.PointerValue)));
  }
  // The bits are copied back, not converted: 0x3F000000 becomes 0.5, where an integer conversion
  // would give 1056964608.
  return Result(plugin.SetFloatParameter(set->ParameterNumber, BitsFloat(set->NewParameterValue.UIntValue)));
}

FFMixed GetParameter(CFFGLPlugin& plugin, uint32_t index) {
  const FFGLParamInfo* info = plugin.FindParamInfo(index);
  if (!info) return Fail();
  if (IsTextType(info->type)) return Pointer(plugin.GetTextParameter(index));
  return Float(plugin.GetFloatParameter(index));
}

FFMixed Process(CFFGLPlugin& plugin, void* input) {
  if (!input) return Fail();
  // A host may send frames without FF_CONNECT; the first frame then connects. If Connect fails the
  // flag stays clear, so the next frame tries again.
  if (!plugin.IsConnected()) {
    if (plugin.Connect() != FF_SUCCESS) return Fail();
    plugin.SetConnected(true);
  }
  return Result(plugin.ProcessOpenGL(static_cast<ProcessOpenGLStructTag*>(input)));
}

FFMixed Deinstantiate(CFFGLPlugin* plugin) {
  // Takes ownership before anything else, so the object is deleted even if a step below throws.
  // The order is disconnect, free GL objects, destroy; the host's pointer is dead afterwards.
  std::unique_ptr<CFFGLPlugin> owned(plugin);
  if (owned->IsConnected()) {
    owned->Disconnect();
    owned->SetConnected(false);
  }
  owned->DeInitGL();
  return Result(FF_SUCCESS);
}

FFMixed BeatInfo(CFFGLPlugin& plugin, const void* input) {
  const auto* beat = static_cast<const SetBeatinfoStruct*>(input);
  if (!beat) return Fail();
  plugin.SetBeatInfo(beat->bpm, beat->barPhase);
  return Result(FF_SUCCESS);
}

FFMixed HostInfo(CFFGLPlugin& plugin, const void* input) {
  const auto* host = static_cast<const SetHostinfoStruct*>(input);
  if (!host) return Fail();
  plugin.SetHostInfo(host->name, host->version);
  return Result(FF_SUCCESS);
}

FFMixed Events(void* input) {
  auto* events = static_cast<GetParamEventsStruct*>(input);
  if (!events) return Fail();
  events->numEvents = 0;  // the parameter list never changes
  return Result(FF_SUCCESS);
}

FFMixed EnableCap(CFFGLPlugin& plugin, uint32_t cap) {
  // The plugin is asked only about the orientation capability, so a request for another one fails
  // without changing its state.
  bool accepted = cap == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION && plugin.EnableTopLeftTextureOrientation();
  return Result(accepted ? FF_SUCCESS : FF_FAIL);
}

// Display names are the parameter names: an empty text.
FFMixed DisplayName(CFFGLPlugin& plugin, const void* input) {
  const auto* q = static_cast<const GetStringStruct*>(input);
  // Even an empty text needs room for one character, so a zero-sized buffer is refused before the
  // terminator is written.
  if (!q || !q->stringBuffer.address || q->stringBuffer.maxToWrite == 0) return Fail();
  if (!plugin.FindParamInfo(q->parameterNumber)) return Fail();
  q->stringBuffer.address[0] = '\0';
  return Result(FF_SUCCESS);
}

}  // namespace

// Makes an instance separate from the prototype, gives it its defaults, then sets up GL. The
// defaults come first so that InitGL already sees valid parameter values.
FFMixed Instantiate(FFMixed input) {
  const auto* viewport = static_cast<const FFGLViewportStructTag*>(input.PointerValue);
  const CFFGLPluginInfo* registered = CFFGLPluginInfo::Registered();
  if (!viewport || !registered || !registered->GetFactory()) return Fail();
  CFFGLPlugin* made = nullptr;
  if (registered->GetFactory()(&made) != FF_SUCCESS || !made) return Fail();
  // From here each early return, and an exception too, destroys the new object.
  std::unique_ptr<CFFGLPlugin> plugin(made);

  // Every instance starts from the registered defaults, whatever the host sends later.
  for (unsigned i = 0; i < plugin->GetNumParams(); ++i) {
    // Relies on FindParamInfo having a record for every index below GetNumParams().
    const FFGLParamInfo* info = plugin->FindParamInfo(i);
    // Text parameters keep what the constructor gave them; their default is not sent here.
    if (IsTextType(info->type)) continue;
    if (plugin->SetFloatParameter(i, info->defaultValue) != FF_SUCCESS) return Fail();
  }

  FFResult initialised = FF_FAIL;
  // Caught here and not left to plugMain, because DeInitGL must still run before the object is
  // destroyed. DeInitGL therefore has to cope with a set-up that stopped halfway.
  try {
    initialised = plugin->InitGL(viewport);
  } catch (...) {
    initialised = FF_FAIL;
  }
  if (initialised != FF_SUCCESS) {
    plugin->DeInitGL();  // frees whatever the failed set-up made
    return Fail();
  }
  // Ownership passes to the host, which gives it back through FF_DEINSTANTIATE_GL.
  return Pointer(plugin.release());
}

// Expects a non-null plugin, which plugMain checks. As in Global, handled is cleared only for
// unknown codes, not for calls that fail.
FFMixed Instance(uint32_t code, FFMixed input, CFFGLPlugin* plugin, bool& handled) {
  handled = true;
  switch (code) {
    case FF_DEINSTANTIATE_GL:
      return Deinstantiate(plugin);
    case FF_PROCESS_OPENGL:
      return Process(*plugin, input.PointerValue);
    case FF_RESIZE:
      return Result(plugin->Resize(static_cast<const FFGLViewportStructTag*>(input.PointerValue)));
    case FF_SET_PARAMETER:
      return SetParameter(*plugin, input.PointerValue);
    case FF_GET_PARAMETER:
      return GetParameter(*plugin, input.UIntValue);
    case FF_GET_PARAMETER_DISPLAY: {
      const char* text = plugin->GetParameterDisplay(input.UIntValue);
      return text ? Pointer(text) : Fail();
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE:
      return Fail();  // no buffer parameters
    case FF_GET_INPUT_STATUS:
      return UInt(plugin->GetInputStatus(input.UIntValue));
    case FF_SET_TIME: {
      // The time arrives as a pointer to a double, since the union has no member for one.
      const auto* time = static_cast<const double*>(input.PointerValue);
      return time ? Result(plugin->SetTime(*time)) : Fail();
    }
    case FF_SET_BEATINFO:
      return BeatInfo(*plugin, input.PointerValue);
    case FF_SET_HOSTINFO:
      return HostInfo(*plugin, input.PointerValue);
    case FF_SET_SAMPLERATE:
      plugin->SetSampleRate(input.UIntValue);
      return Result(FF_SUCCESS);
    case FF_CONNECT:
      // Answers success even when Connect fails. The flag then stays clear, and the next frame
      // tries again and reports the failure itself.
      plugin->SetConnected(plugin->Connect() == FF_SUCCESS);
      return Result(FF_SUCCESS);
    case FF_DISCONNECT:
      plugin->Disconnect();
      // With the flag cleared, Deinstantiate does not disconnect a second time, and a later frame
      // connects again.
      plugin->SetConnected(false);
      return Result(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS:
      return Events(input.PointerValue);
    case FF_ENABLE_PLUGIN_CAP:
      return EnableCap(*plugin, input.UIntValue);
    case FF_GET_PARAM_DISPLAY_NAME:
      return DisplayName(*plugin, input.PointerValue);
    default:
      handled = false;
      return Fail();
  }
}

}  // namespace ffgl::dispatch
