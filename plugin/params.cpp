/*
 * Keeps one table of definitions and a parallel array of values, so that an index means the same
 * parameter to the host and to a frame. Build fills both without taking the lock, so it has to be
 * done before another thread calls in; Register then announces the same table. Values coming in
 * are clamped before they are stored, and the readers take them under the same lock.
 */
#include "plugin/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ffgl/ffgl.h"

namespace fxp {
namespace {

const fx::ParamDef kMix = {"Mix", fx::kStandardParam, 1.0f, "Mix", nullptr, "0|100|%.0f %%"};
const fx::ParamDef kPerson = {"Person", fx::kOptionParam, 0.0f, "Person", "Auto|AI Person|Input Alpha|Whole Frame",
                              nullptr};
const fx::ParamDef kEdgeSoft = {"Edge Soft", fx::kStandardParam, 0.25f, "Person", nullptr, "0|100|%.0f %%"};

// True when `format` prints exactly one floating value and nothing else that reads an argument, so a faulty
// table entry can never make printf read past its one argument.
bool IsOneFloatFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    p += std::strspn(p, "-+ #0");
    p += std::strspn(p, "0123456789");
    if (*p == '.') p += 1 + std::strspn(p + 1, "0123456789");
    // A "*" for width or precision would read a further argument; it stops here, as does a length
    // modifier, since neither is among the letters. The end of the string is tested first because
    // strchr also finds the terminating zero.
    if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

// The shown value of a standard parameter with a display text "at 0|at 1|format".
void FormatStandard(const char* display, float value, char (&out)[128]) {
  float lo = 0.0f, hi = 1.0f;
  char format[48] = "%.2f";
  // sscanf's count covers the two numbers only, not the bar after the second, so the bars are
  // looked for separately below.
  if (std::sscanf(display, "%f|%f|", &lo, &hi) == 2) {
    const char* first = std::strchr(display, '|');
    const char* second = first ? std::strchr(first + 1, '|') : nullptr;
    if (second) std::snprintf(format, sizeof format, "%s", second + 1);
  }
  // Checked after the copy, so that a format cut to 47 characters is judged as it will be used.
  if (!IsOneFloatFormat(format)) std::snprintf(format, sizeof format, "%%.2f");
  // With "0|100|%.0f %%" a value of 0.25 becomes 25 and shows as "25 %".
  float shown = (hi - lo) * value + lo;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out, sizeof out, format, static_cast<double>(shown));
#pragma GCC diagnostic pop
}

}  // namespace

void Params::Build(const fx::EffectDef& effect) {
  defs.assign(effect.params, effect.params + std::max(effect.paramCount, 0));
  // The index is the size before the push: after an effect's 3 parameters, "Mix" is 3, "Person" 4
  // and "Edge Soft" 5.
  mixIndex = static_cast<int32_t>(defs.size());
  defs.push_back(kMix);
  personIndex = edgeSoftIndex = -1;
  if (effect.flags & fx::kUsesSubject) {
    personIndex = static_cast<int32_t>(defs.size());
    defs.push_back(kPerson);
    edgeSoftIndex = static_cast<int32_t>(defs.size());
    defs.push_back(kEdgeSoft);
  }
  values.assign(defs.size(), 0.0f);
  for (size_t i = 0; i < defs.size(); ++i) values[i] = defs[i].defaultValue;
}

void Params::Register(CFFGLPluginManager& sdk) const {
  for (unsigned i = 0; i < defs.size(); ++i) {
    const fx::ParamDef& def = defs[i];
    switch (def.type) {
      case fx::kStandardParam:
        sdk.SetParamInfo(i, def.name, ffgl::FF_TYPE_STANDARD, def.defaultValue);
        break;
      case fx::kBooleanParam:
        sdk.SetParamInfo(i, def.name, ffgl::FF_TYPE_BOOLEAN, def.defaultValue > 0.5f);
        break;
      case fx::kEventParam:
        sdk.SetParamInfo(i, def.name, ffgl::FF_TYPE_EVENT, false);
        break;
      case fx::kOptionParam: {
        std::vector<std::string> names = fx::OptionNames(def.options);
        sdk.SetOptionParamInfo(i, def.name, static_cast<unsigned>(names.size()), def.defaultValue);
        for (unsigned j = 0; j < names.size(); ++j) {
          // An element's value is its position, which is what the clamping in Set and the rounding
          // in PersonMode count on.
          sdk.SetParamElementInfo(i, j, names[j].c_str(), static_cast<float>(j));
        }
        break;
      }
      default:
        break;
    }
    if (def.group && *def.group) sdk.SetParamGroup(i, def.group);
  }
}

uint32_t Params::Set(unsigned index, float value, unsigned elementCount) {
  // NaN has to be refused here, because it would pass through the min and max below unchanged.
  if (!std::isfinite(value) || index >= values.size()) return ffgl::FF_FAIL;
  float hi = 1.0f;
  if (index < defs.size() && defs[index].type == fx::kOptionParam) {
    hi = elementCount < 2 ? 0.0f : static_cast<float>(elementCount - 1);
  }
  std::lock_guard<std::mutex> hold(lock);
  values[index] = std::min(std::max(value, 0.0f), hi);
  return ffgl::FF_SUCCESS;
}

float Params::Get(unsigned index) const {
  std::lock_guard<std::mutex> hold(lock);
  return index < values.size() ? values[index] : 0.0f;
}

void Params::Snapshot(std::vector<float>& out) const {
  std::lock_guard<std::mutex> hold(lock);
  out.assign(values.begin(), values.end());
}

const char* Params::Display(unsigned index) {
  std::lock_guard<std::mutex> hold(lock);
  displayText[0] = '\0';
  // Options, and standard parameters without a display text, fall through to the plain two
  // decimals.
  if (index < defs.size() && index < values.size() && defs[index].type == fx::kStandardParam && defs[index].display) {
    FormatStandard(defs[index].display, values[index], displayText);
  } else if (index < values.size()) {
    std::snprintf(displayText, sizeof displayText, "%.2f", static_cast<double>(values[index]));
  }
  return displayText;
}

int Params::PersonMode(const std::vector<float>& snapshot) const {
  if (personIndex < 0 || static_cast<size_t>(personIndex) >= snapshot.size()) return 0;
  return static_cast<int>(std::lround(snapshot[personIndex]));
}

int Params::PersonMode() const {
  std::lock_guard<std::mutex> hold(lock);
  // This overload takes no lock itself; it must stay so, as the mutex is already held here and is
  // not recursive.
  return PersonMode(values);
}

}  // namespace fxp
