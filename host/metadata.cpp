/*
 * Turns a plugin's answers to global plugMain queries into plain host structs, and looks entries
 * up by name. ReadPluginInfo fills the info record and capabilities; ReadParams asks for a count,
 * then queries each index in turn, with helpers for groups and option elements. Strings are copied
 * out of the plugin's memory, so the results stay valid after the module is unloaded. The lookups
 * at the end work on those copies and make no plugin call.
 */
#include "host/metadata.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {

using namespace ffgl;

// A failed or null result becomes an empty string, since building a std::string from a null
// pointer is undefined.
std::string Text(const FFMixed& result) {
  return FailedPointer(result) ? std::string() : std::string(static_cast<const char*>(result.PointerValue));
}

// Copies a fixed field that may lack a terminator.
std::string Fixed(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Group(const Module& module, uint32_t index) {
  char buffer[256] = {};
  // The announced size is 255 of the 256 bytes, so even a name that fills it is followed by a
  // zero.
  GetStringStruct query{index, {buffer, sizeof buffer - 1}};
  if (module.CallPtr(FF_GET_PARAM_GROUP, &query, nullptr).UIntValue != FF_SUCCESS) return std::string();
  return std::string(buffer);  // the plugin writes no terminator; the buffer was zeroed
}

bool ReadElements(const Module& module, ParamInfo& param, std::string* error) {
  const uint32_t count = module.CallU(FF_GET_NUM_PARAMETER_ELEMENTS, param.index);
  // The limit keeps a wild count from driving millions of calls; zero is accepted and leaves the
  // list empty.
  if (count == FF_FAIL || count > 4096) {
    if (error) *error = "parameter " + std::to_string(param.index) + " reports no usable element count";
    return false;
  }
  for (uint32_t e = 0; e < count; ++e) {
    GetParameterElementNameStruct which{param.index, e};
    const FFMixed name = module.CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &which, nullptr);
    const FFMixed value = module.CallPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &which, nullptr);
    // The value arrives as float bits in the integer: 0x3F800000 becomes 1.0.
    param.elements.push_back({Text(name), BitsFloat(value.UIntValue)});
  }
  return true;
}

}  // namespace

bool ReadPluginInfo(const Module& module, PluginInfo& info, std::string* error) {
  const FFMixed infoResult = module.Call(FF_GET_INFO, 0u, nullptr);
  if (FailedPointer(infoResult)) {
    if (error) *error = "the plugin gives no info record";
    return false;
  }
  const auto* record = static_cast<const PluginInfoStruct*>(infoResult.PointerValue);
  info.apiMajor = record->APIMajorVersion;
  info.apiMinor = record->APIMinorVersion;
  info.id = Fixed(record->PluginUniqueID, sizeof record->PluginUniqueID);
  info.name = Fixed(record->PluginName, sizeof record->PluginName);
  info.type = record->PluginType;
  const FFMixed extended = module.Call(FF_GET_EXTENDED_INFO, 0u, nullptr);
  // The extended record is optional: without it the version and texts stay as the caller passed
  // them in.
  if (!FailedPointer(extended)) {
    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(extended.PointerValue);
    info.versionMajor = ext->PluginMajorVersion;
    info.versionMinor = ext->PluginMinorVersion;
    info.description = ext->Description ? ext->Description : "";
    info.about = ext->About ? ext->About : "";
  }
  info.minInputs = module.CallU(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES);
  info.maxInputs = module.CallU(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES);
  info.setTime = module.CallU(FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME) == FF_SUPPORTED;
  info.topLeft = module.CallU(FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION) == FF_SUPPORTED;
  if (info.apiMajor < 2) {
    if (error)
      *error = "the plugin declares FFGL API " + std::to_string(info.apiMajor) + ", a 2.x host needs 2 or later";
    return false;
  }
  return true;
}

bool ReadParams(const Module& module, std::vector<ParamInfo>& params, std::string* error) {
  params.clear();
  const uint32_t count = module.CallU(FF_GET_NUM_PARAMETERS, 0);
  if (count == FF_FAIL || count > 1024) {
    if (error) *error = "the plugin reports no usable parameter count";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ParamInfo param;
    param.index = i;
    param.name = Text(module.Call(FF_GET_PARAMETER_NAME, i, nullptr));
    param.type = module.CallU(FF_GET_PARAMETER_TYPE, i);
    if (param.type == FF_FAIL) {
      if (error) *error = "parameter " + std::to_string(i) + " has no type";
      return false;
    }
    // A text default would be a pointer, which does not fit the 32 bits CallU keeps, so text types
    // are not asked and stay at 0.
    if (!IsTextType(param.type)) {
      param.defaultValue = BitsFloat(module.CallU(FF_GET_PARAMETER_DEFAULT, i));
    }
    GetRangeStruct range{i, {0, 1}};
    // A range is optional too: when the query fails, ParamInfo's own 0 to 1 stands.
    if (module.CallPtr(FF_GET_RANGE, &range, nullptr).UIntValue == FF_SUCCESS) {
      param.rangeMin = range.range.min;
      param.rangeMax = range.range.max;
    }
    // FF_FAIL is nonzero as well, so a parameter whose visibility query fails counts as visible.
    param.visible = module.CallU(FF_GET_PARAMETER_VISIBILITY, i) != 0;
    param.group = Group(module, i);
    // On failure the parameters before this one stay in `params`; LoadedPlugin::Open drops them
    // through Close.
    if (param.type == FF_TYPE_OPTION && !ReadElements(module, param, error)) return false;
    params.push_back(std::move(param));
  }
  return true;
}

std::string TypeName(uint32_t type) {
  switch (type) {
    case FF_TYPE_BOOLEAN:
      return "boolean";
    case FF_TYPE_EVENT:
      return "event";
    case FF_TYPE_RED:
      return "red";
    case FF_TYPE_GREEN:
      return "green";
    case FF_TYPE_BLUE:
      return "blue";
    case FF_TYPE_XPOS:
      return "x position";
    case FF_TYPE_YPOS:
      return "y position";
    case FF_TYPE_STANDARD:
      return "standard";
    case FF_TYPE_OPTION:
      return "option";
    case FF_TYPE_BUFFER:
      return "buffer";
    case FF_TYPE_INTEGER:
      return "integer";
    case FF_TYPE_FILE:
      return "file";
    case FF_TYPE_TEXT:
      return "text";
    case FF_TYPE_HUE:
      return "hue";
    case FF_TYPE_SATURATION:
      return "saturation";
    case FF_TYPE_BRIGHTNESS:
      return "brightness";
    case FF_TYPE_ALPHA:
      return "alpha";
    default:
      return "type " + std::to_string(type);
  }
}

// Comparing sizes first keeps b[i] in range. The casts matter because tolower is undefined for
// negative values, which UTF-8 bytes are where char is signed.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The first of several equal names wins. The index is also the position in a list from ReadParams,
// which numbers from 0 without gaps.
int FindParam(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const ParamInfo& p : params) {
    if (SameName(p.name, name)) return static_cast<int>(p.index);
  }
  return -1;
}

// Gives the position in the list, not the number to send; that is the element's `value`.
int FindElement(const ParamInfo& param, const std::string& name) {
  for (size_t e = 0; e < param.elements.size(); ++e) {
    if (SameName(param.elements[e].name, name)) return static_cast<int>(e);
  }
  return -1;
}

}  // namespace host
