// The thermal plugin's parameters as a host sees them, in the host's order: the one statement of the schema that the
// tests hold the effect's table, the plugin's registration, the loaded module and the render tool against. A
// parameter added, renamed or re-ordered, or a palette more, is written here once; each test keeps its own checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ffgl/ffgl.h"

namespace fxtest {

struct SchemaParam {
  const char* name;
  uint32_t type;  // ffgl::FF_TYPE_STANDARD or ffgl::FF_TYPE_OPTION
  const char* group;
  float defaultValue;                 // an option's default element index
  std::vector<std::string> elements;  // an option's element names, in value order
  const char* display;                // a standard parameter's "shown at 0|shown at 1|format"; null for an option
};

// The effect's own parameters come first, kEffectParams of them; the plugin adds "Mix", "Person" and "Edge Soft".
constexpr size_t kEffectParams = 8;

inline const std::vector<SchemaParam>& ThermalSchema() {
  using ffgl::FF_TYPE_OPTION;
  using ffgl::FF_TYPE_STANDARD;
  static const std::vector<SchemaParam> schema = {
      {"Palette", FF_TYPE_OPTION, "Look", 0.0f, {"Iron", "Rainbow", "White Hot", "Black Hot", "Lava", "Arctic"}, nullptr},
      {"Level", FF_TYPE_STANDARD, "Look", 0.5f, {}, "-50|50|%.0f"},
      {"Span", FF_TYPE_STANDARD, "Look", 0.5f, {}, "10|60|%.0f C"},
      {"Body Heat", FF_TYPE_STANDARD, "Look", 0.9f, {}, "0|100|%.0f %%"},
      {"Soft", FF_TYPE_STANDARD, "Look", 0.4f, {}, "0|100|%.0f %%"},
      {"Noise", FF_TYPE_STANDARD, "Look", 0.25f, {}, "0|100|%.0f %%"},
      {"Scanlines", FF_TYPE_STANDARD, "Look", 0.55f, {}, "0|100|%.0f %%"},
      {"Heat Map", FF_TYPE_OPTION, "Look", 0.0f, {"Dark = Hot", "People = Hot"}, nullptr},
      {"Mix", FF_TYPE_STANDARD, "Mix", 1.0f, {}, "0|100|%.0f %%"},
      {"Person", FF_TYPE_OPTION, "Person", 0.0f, {"Auto", "AI Person", "Input Alpha", "Whole Frame"}, nullptr},
      {"Edge Soft", FF_TYPE_STANDARD, "Person", 0.25f, {}, "0|100|%.0f %%"},
  };
  return schema;
}

// The index of the parameter named `name`; the schema's size when there is none, which no lookup reaches unnoticed.
inline unsigned SchemaIndex(const char* name) {
  const std::vector<SchemaParam>& schema = ThermalSchema();
  for (size_t i = 0; i < schema.size(); ++i)
    if (std::strcmp(schema[i].name, name) == 0) return static_cast<unsigned>(i);
  return static_cast<unsigned>(schema.size());
}

inline const SchemaParam& SchemaOf(const char* name) { return ThermalSchema().at(SchemaIndex(name)); }

// The element names joined with `separator`: "Iron|Rainbow|..." as the effect's table writes them.
inline std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? separator : "") + names[i];
  return text;
}

}  // namespace fxtest
