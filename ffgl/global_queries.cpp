// Global queries: identity, capabilities and parameter metadata, answered from one prototype object that the
// factory makes on first need (or at initialise) and that lives until de-initialise.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "ffgl/dispatch.h"
#include "ffgl/plugin_base.h"
#include "ffgl/plugin_info.h"

namespace ffgl::dispatch {
namespace {

// Guards making and dropping the prototype, not its use: the pointer from Prototype() outlives the
// lock. De-initialise must therefore not overlap a query, and names or default texts handed to the
// host should be taken as gone after it.
std::mutex s_prototypeMutex;
std::unique_ptr<CFFGLPlugin> s_prototype;

// The prototype, made on first use; null when there is no registration or the factory fails.
CFFGLPlugin* Prototype() {
  std::lock_guard<std::mutex> lock(s_prototypeMutex);
  if (!s_prototype) {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    CFFGLPlugin* made = nullptr;
    // The factory runs with the mutex held, so it must not send a query that needs the prototype:
    // that would lock the same mutex twice. After a failure s_prototype stays empty and the next
    // query tries again.
    if (!info || !info->GetFactory() || info->GetFactory()(&made) != FF_SUCCESS) return nullptr;
    s_prototype.reset(made);
  }
  return s_prototype.get();
}

FFMixed Fail() { return UInt(FF_FAIL); }

FFMixed Capability(const CFFGLPlugin& plugin, uint32_t cap) {
  switch (cap) {
    case FF_CAP_SET_TIME:
      return UInt(FF_SUPPORTED);
    case FF_CAP_MINIMUM_INPUT_FRAMES:
      return UInt(static_cast<uint32_t>(plugin.GetMinInputs()));
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
      return UInt(static_cast<uint32_t>(plugin.GetMaxInputs()));
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
      return UInt(plugin.SupportsTopLeftTextureOrientation() ? FF_SUPPORTED : FF_UNSUPPORTED);
    default:
      return UInt(FF_UNSUPPORTED);
  }
}

// A text default is returned as a pointer into the parameter's own string, not a copy. Other
// defaults travel as float bits, so 0.5 is answered as 0x3F000000.
FFMixed Default(const FFGLParamInfo& info) {
  if (IsTextType(info.type)) return Pointer(info.defaultText.c_str());
  return Float(info.defaultValue);
}

// Serves both the element name and the element value query, whose records are one type under two
// names. Element numbers start at 0: with six elements, 5 is the last one found and 6 gives null.
const FFGLParamInfo::Element* FindElement(const CFFGLPlugin& plugin, const void* query) {
  if (!query) return nullptr;
  const auto* q = static_cast<const GetParameterElementNameStruct*>(query);
  const FFGLParamInfo* info = plugin.FindParamInfo(q->ParameterNumber);
  if (!info || q->ElementNumber >= info->elements.size()) return nullptr;
  return &info->elements[q->ElementNumber];
}

// The host's record is both question and answer: parameterNumber is read, range is written. On
// failure range is left as the host set it.
FFMixed Range(const CFFGLPlugin& plugin, void* query) {
  auto* q = static_cast<GetRangeStruct*>(query);
  if (!q || !plugin.FindParamInfo(q->parameterNumber)) return Fail();
  q->range = plugin.GetParamRange(q->parameterNumber);
  return UInt(FF_SUCCESS);
}

FFMixed Thumbnail(void* query) {
  auto* q = static_cast<GetThumbnailStruct*>(query);
  // The size is zeroed although the call fails, so a host that reads the record anyway finds an
  // empty picture.
  if (q) q->width = q->height = 0;
  return Fail();  // no thumbnail
}

FFMixed Group(const CFFGLPlugin& plugin, void* query) {
  auto* q = static_cast<GetStringStruct*>(query);
  if (!q || !q->stringBuffer.address || q->stringBuffer.maxToWrite == 0) return Fail();
  const FFGLParamInfo* info = plugin.FindParamInfo(q->parameterNumber);
  if (!info) return Fail();
  // Cuts the name to the host's room and still succeeds. "Look" with room for 16 copies 4
  // characters and a terminator at index 4; with room for 4 it fills the buffer without a
  // terminator; with room for 2 the host gets "Lo".
  size_t n = std::min<size_t>(info->group.size(), q->stringBuffer.maxToWrite);
  std::memcpy(q->stringBuffer.address, info->group.data(), n);
  // Terminate only inside the room the host granted.
  if (n < q->stringBuffer.maxToWrite) q->stringBuffer.address[n] = '\0';
  return UInt(FF_SUCCESS);
}

// Metadata of one parameter; the input is its index.
FFMixed ParamQuery(const CFFGLPlugin& plugin, uint32_t code, uint32_t index) {
  const FFGLParamInfo* info = plugin.FindParamInfo(index);
  // An unknown index answers null for the name and FF_FAIL for the other codes.
  if (!info) return FailureFor(code);
  switch (code) {
    case FF_GET_PARAMETER_NAME:
      return Pointer(info->name.c_str());
    case FF_GET_PARAMETER_DEFAULT:
      return Default(*info);
    case FF_GET_PARAMETER_TYPE:
      return UInt(info->type);
    case FF_GET_NUM_PARAMETER_ELEMENTS:
      return UInt(plugin.GetNumParamElements(index));
    case FF_GET_PARAMETER_USAGE:
      return UInt(0);  // standard, not FFT
    case FF_GET_PARAMETER_VISIBILITY:
      return UInt(1);
    // A code that Global lets through to the prototype but that has no case above ends here as a
    // failure, so a new metadata code needs an entry in both places.
    default:
      return Fail();
  }
}

}  // namespace

FFMixed Float(float value) { return UInt(FloatBits(value)); }

// Codes that return text must fail with null: FF_FAIL in the low half would look like a valid
// address to a host that only tests for null. plugMain uses the same table for exceptions and for
// a missing instance.
FFMixed FailureFor(uint32_t code) {
  switch (code) {
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PLUGIN_SHORT_NAME:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return Pointer(nullptr);
    default:
      return UInt(FF_FAIL);
  }
}

void ReleasePrototype() {
  // Declared outside the inner block so that the prototype is destroyed after the mutex is
  // released. Its destructor can then take its time, or even send a query, without blocking on
  // this lock.
  std::unique_ptr<CFFGLPlugin> old;
  {
    std::lock_guard<std::mutex> lock(s_prototypeMutex);
    old.swap(s_prototype);
  }
}

FFMixed Global(uint32_t code, FFMixed input, bool& handled) {
  // Set first and cleared only in the default case below, so a recognised query that fails still
  // counts as handled and plugMain does not pass it on to Instance.
  handled = true;
  const CFFGLPluginInfo* registered = CFFGLPluginInfo::Registered();
  // This first switch answers what needs no prototype. Identity comes straight from the
  // registration, so a host can scan the module without the factory being run.
  switch (code) {
    case FF_GET_INFO:
      return registered ? Pointer(registered->GetPluginInfo()) : Fail();
    case FF_GET_EXTENDED_INFO:
      return registered ? Pointer(registered->GetPluginExtendedInfo()) : Fail();
    case FF_INITIALISE_V2: {
      if (!registered) return Fail();
      // The module's hook runs before the factory, so the prototype may rely on what the hook sets
      // up. A missing hook counts as success; a failing one stops before any prototype is made.
      if (FFGLModuleHook hook = registered->GetInitialise(); hook && hook() != FF_SUCCESS) return Fail();
      return UInt(Prototype() ? FF_SUCCESS : FF_FAIL);
    }
    case FF_DEINITIALISE:
      // The reverse order of initialise: the prototype goes first, while whatever the module's
      // hook tears down still exists. The call succeeds even if nothing was registered or made.
      ReleasePrototype();
      if (registered && registered->GetDeinitialise()) registered->GetDeinitialise()();
      return UInt(FF_SUCCESS);
    case FF_GET_NUM_ELEMENT_SEPARATORS:
      return UInt(0);
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
      return Fail();  // no separators
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
      return UInt(0);  // no file parameters
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return Pointer(nullptr);
    case FF_GET_THUMBNAIL:
      return Thumbnail(input.PointerValue);
    // These codes leave the switch and go on to the prototype. One missing from this list falls to
    // the default and is never looked up in the second switch.
    case FF_GET_PLUGIN_CAPS:
    case FF_GET_NUM_PARAMETERS:
    case FF_GET_PLUGIN_SHORT_NAME:
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DEFAULT:
    case FF_GET_PARAMETER_TYPE:
    case FF_GET_NUM_PARAMETER_ELEMENTS:
    case FF_GET_PARAMETER_USAGE:
    case FF_GET_PARAMETER_VISIBILITY:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE:
    case FF_GET_RANGE:
    case FF_GET_PARAM_GROUP:
      break;
    default:
      handled = false;
      return Fail();
  }

  CFFGLPlugin* prototype = Prototype();
  if (!prototype) return FailureFor(code);
  switch (code) {
    case FF_GET_PLUGIN_CAPS:
      return Capability(*prototype, input.UIntValue);
    case FF_GET_NUM_PARAMETERS:
      return UInt(prototype->GetNumParams());
    case FF_GET_PLUGIN_SHORT_NAME:
      return Pointer(prototype->GetShortName());
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      const FFGLParamInfo::Element* element = FindElement(*prototype, input.PointerValue);
      return Pointer(element ? element->name.c_str() : nullptr);
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      const FFGLParamInfo::Element* element = FindElement(*prototype, input.PointerValue);
      // The failure value cannot be mistaken for an ordinary element value, since 0xFFFFFFFF read
      // as a float is not a number.
      return element ? Float(element->value) : Fail();
    }
    case FF_GET_RANGE:
      return Range(*prototype, input.PointerValue);
    case FF_GET_PARAM_GROUP:
      return Group(*prototype, input.PointerValue);
    default:
      return ParamQuery(*prototype, code, input.UIntValue);
  }
}

}  // namespace ffgl::dispatch
