/*
 * Keeps the parameters in a vector whose position is the host's parameter index, so they must be
 * registered in order without gaps. Each registration goes through Slot, which appends an entry or
 * resets an existing one. Element names and groups are then filled into an entry that already
 * exists. Queries with an unknown index get a fallback answer instead of an error.
 */
#include "ffgl/plugin_manager.h"

const FFGLParamInfo* CFFGLPluginManager::FindParamInfo(unsigned index) const {
  return index < params_.size() ? &params_[index] : nullptr;
}

FFGLParamInfo* CFFGLPluginManager::FindParamInfo(unsigned index) {
  return index < params_.size() ? &params_[index] : nullptr;
}

unsigned CFFGLPluginManager::GetNumParamElements(unsigned index) const {
  const FFGLParamInfo* info = FindParamInfo(index);
  if (!info) return 0;
  switch (info->type) {
    case ffgl::FF_TYPE_OPTION:
    case ffgl::FF_TYPE_BUFFER:
      return static_cast<unsigned>(info->elements.size());
    case ffgl::FF_TYPE_BOOLEAN:
    case ffgl::FF_TYPE_EVENT:
    case ffgl::FF_TYPE_FILE:
      return 0;
    default:
      return 1;
  }
}

ffgl::RangeStruct CFFGLPluginManager::GetParamRange(unsigned index) const {
  const FFGLParamInfo* info = FindParamInfo(index);
  // Three elements give {0, 2}. The empty check keeps size() - 1 from wrapping around, so an
  // option without elements gets {0, 1}.
  if (info && info->type == ffgl::FF_TYPE_OPTION && !info->elements.empty()) {
    return {0.0f, static_cast<float>(info->elements.size() - 1)};
  }
  return {0.0f, 1.0f};
}

// With two parameters, index 1 resets an entry, 2 appends and 3 gives null. A reset also drops the
// old group, text and elements, so set those after registering. An append may move the vector's
// storage, which invalidates earlier pointers into it.
FFGLParamInfo* CFFGLPluginManager::Slot(unsigned index) {
  if (index < params_.size()) {
    params_[index] = FFGLParamInfo{};
    return &params_[index];
  }
  if (index == params_.size()) return &params_.emplace_back();
  return nullptr;
}

bool CFFGLPluginManager::SetParamInfo(unsigned index, const char* name, uint32_t type, float defaultValue) {
  FFGLParamInfo* info = Slot(index);
  if (!info) return false;
  info->name = name ? name : "";
  info->type = type;
  info->defaultValue = defaultValue;
  return true;
}

bool CFFGLPluginManager::SetParamInfo(unsigned index, const char* name, uint32_t type, bool defaultValue) {
  // The conditional yields a float and so picks the float overload; passing the bool on would call
  // this function again without end.
  return SetParamInfo(index, name, type, defaultValue ? 1.0f : 0.0f);
}

bool CFFGLPluginManager::SetParamInfo(unsigned index, const char* name, uint32_t type, const char* defaultText) {
  if (!SetParamInfo(index, name, type, 0.0f)) return false;
  params_[index].defaultText = defaultText ? defaultText : "";
  return true;
}

bool CFFGLPluginManager::SetOptionParamInfo(unsigned index, const char* name, unsigned elementCount,
                                            float defaultValue) {
  if (!SetParamInfo(index, name, ffgl::FF_TYPE_OPTION, defaultValue)) return false;
  std::vector<FFGLParamInfo::Element>& elements = params_[index].elements;
  elements.resize(elementCount);
  for (unsigned j = 0; j < elementCount; ++j) elements[j].value = static_cast<float>(j);
  return true;
}

bool CFFGLPluginManager::SetParamElementInfo(unsigned index, unsigned element, const char* name, float value) {
  FFGLParamInfo* info = FindParamInfo(index);
  // SetParamInfo alone leaves the element list empty, so such a parameter fails here for every
  // element.
  if (!info || element >= info->elements.size()) return false;
  info->elements[element].name = name ? name : "";
  info->elements[element].value = value;
  return true;
}

bool CFFGLPluginManager::SetParamGroup(unsigned index, const char* group) {
  FFGLParamInfo* info = FindParamInfo(index);
  if (!info) return false;
  info->group = group ? group : "";
  return true;
}
