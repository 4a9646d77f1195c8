// What a host learns about a plugin before it makes an instance: the info records, the capabilities and the
// parameter list with names, types, groups, defaults, ranges and option elements. Every query here is a global one
// (no instance) and makes no GL call, so no context needs to be current.
#pragma once

#include <string>
#include <vector>

#include "host/module.h"

namespace host {

struct PluginInfo {
  uint32_t apiMajor = 0, apiMinor = 0;
  std::string id;     // the 4-character unique ID
  std::string name;   // up to 16 characters
  uint32_t type = 0;  // ffgl::FF_EFFECT, FF_SOURCE or FF_MIXER
  uint32_t versionMajor = 0, versionMinor = 0;
  std::string description, about;
  uint32_t minInputs = 0, maxInputs = 0;
  bool setTime = false;
  bool topLeft = false;  // top-left texture orientation offered
};

struct ParamElement {
  std::string name;
  float value = 0;  // what the host sends to select it
};

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = 0;  // ffgl::FF_TYPE_*
  std::string group;  // empty: no group
  float defaultValue = 0;
  float rangeMin = 0, rangeMax = 1;
  bool visible = true;
  std::vector<ParamElement> elements;  // option parameters only
};

bool ReadPluginInfo(const Module& module, PluginInfo& info, std::string* error);
bool ReadParams(const Module& module, std::vector<ParamInfo>& params, std::string* error);

// "standard", "option", ... for listings; "type N" for codes without a name.
std::string TypeName(uint32_t type);
// Index of the parameter with this name (ASCII case ignored), or -1.
int FindParam(const std::vector<ParamInfo>& params, const std::string& name);
// Index of the option element with this name (ASCII case ignored), or -1.
int FindElement(const ParamInfo& param, const std::string& name);
bool SameName(const std::string& a, const std::string& b);

}  // namespace host
