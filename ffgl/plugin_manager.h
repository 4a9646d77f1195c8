// Parameter and input bookkeeping of one plugin object: what the host learns through the metadata queries
// (names, types, defaults, ranges, option elements, groups) and the input counts. A plugin registers its
// parameters in its constructor; plugMain answers the global queries from a prototype object built the same way.
// No GL, no locks: everything is registered in the constructor and only read after it, from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/ffgl.h"

// One registered parameter as the host sees it.
struct FFGLParamInfo {
  struct Element {
    std::string name;
    float value = 0;
  };

  std::string name;
  uint32_t type = ffgl::FF_TYPE_STANDARD;
  float defaultValue = 0;         // real units, exactly as registered (booleans 0 or 1)
  std::string defaultText;        // text and file parameters
  std::string group;              // "" = no group
  std::vector<Element> elements;  // option parameters
};

class CFFGLPluginManager {
 public:
  CFFGLPluginManager() = default;
  virtual ~CFFGLPluginManager() = default;
  CFFGLPluginManager(const CFFGLPluginManager&) = delete;
  CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

  int GetMinInputs() const { return minInputs_; }
  int GetMaxInputs() const { return maxInputs_; }

  unsigned GetNumParams() const { return static_cast<unsigned>(params_.size()); }
  // Null when the index is out of range.
  const FFGLParamInfo* FindParamInfo(unsigned index) const;
  FFGLParamInfo* FindParamInfo(unsigned index);
  // Element count as FFGL hosts expect it: n for options, 0 for boolean, event and file parameters, 1 otherwise;
  // 0 for an index out of range.
  unsigned GetNumParamElements(unsigned index) const;
  // The value range the host shows and sends: {0, n - 1} for an option with n elements, {0, 1} otherwise.
  ffgl::RangeStruct GetParamRange(unsigned index) const;

  // Registration, done in the plugin's constructor.
  void SetMinInputs(int count) { minInputs_ = count; }
  void SetMaxInputs(int count) { maxInputs_ = count; }

  // `index` is the next free index (append) or an existing one (replace); anything larger fails.
  // The default is kept exactly as given: a standard default outside 0..1 is not clamped.
  bool SetParamInfo(unsigned index, const char* name, uint32_t type, float defaultValue);
  bool SetParamInfo(unsigned index, const char* name, uint32_t type, bool defaultValue);
  // Text and file parameters.
  bool SetParamInfo(unsigned index, const char* name, uint32_t type, const char* defaultText);
  // An option parameter with `elementCount` elements, named "" and valued 0, 1, ... until SetParamElementInfo.
  bool SetOptionParamInfo(unsigned index, const char* name, unsigned elementCount, float defaultValue);
  bool SetParamElementInfo(unsigned index, unsigned element, const char* name, float value);
  bool SetParamGroup(unsigned index, const char* group);

 private:
  FFGLParamInfo* Slot(unsigned index);

  int minInputs_ = 0;
  int maxInputs_ = 0;
  std::vector<FFGLParamInfo> params_;
};
