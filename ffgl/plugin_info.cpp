/*
 * Fills the module's registration record and publishes its address through one file-level pointer.
 * The first record constructed is the one registered, and a later one leaves it in place.
 * Destroying the registered record sets the pointer back to null.
 */
#include "ffgl/plugin_info.h"

#include <cstring>

namespace {

// Constant-initialised, so it is already null when a static record's constructor tests it,
// whatever the initialisation order.
const CFFGLPluginInfo* s_registered = nullptr;

// Copies at most `size` characters, zero padded, with no terminator when the text fills the field.
void CopyPadded(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  // strnlen bounds the read as well as the copy: a 20-character name in a 16-character field keeps
  // its first 16.
  if (text) std::memcpy(field, text, strnlen(text, size));
}

}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                                 uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType,
                                 const char* description, const char* about, uint32_t extendedDataSize,
                                 const void* extendedData, FFGLModuleHook initialise, FFGLModuleHook deinitialise)
    : factory_(factory),
      initialise_(initialise),
      deinitialise_(deinitialise),
      description_(description ? description : ""),
      about_(about ? about : "") {
  info_.APIMajorVersion = apiMajor;
  info_.APIMinorVersion = apiMinor;
  CopyPadded(info_.PluginUniqueID, sizeof info_.PluginUniqueID, uniqueId);
  CopyPadded(info_.PluginName, sizeof info_.PluginName, name);
  info_.PluginType = pluginType;
  extended_.PluginMajorVersion = pluginMajor;
  extended_.PluginMinorVersion = pluginMinor;
  // These pointers lead into this object's own strings, so they hold only while the record lives.
  extended_.Description = description_.c_str();
  extended_.About = about_.c_str();
  extended_.FreeFrameExtendedDataSize = extendedData ? extendedDataSize : 0;
  extended_.FreeFrameExtendedDataBlock = const_cast<void*>(extendedData);
  if (!s_registered) s_registered = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
  if (s_registered == this) s_registered = nullptr;
}

const CFFGLPluginInfo* CFFGLPluginInfo::Registered() { return s_registered; }
