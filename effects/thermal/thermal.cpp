#include "effect/effect.h"
#include "effects/thermal/thermal_glsl.h"

namespace fx {

namespace {

// Index i is "uP" element i in the thermal shader, which reads it as P_<NAME> (fx::ParamConstantsGlsl).
constexpr ParamDef kParams[] = {
    {"Palette", kOptionParam, 0.0f, "Look", "Iron|Rainbow|White Hot|Black Hot|Lava|Arctic", nullptr},
    {"Level", kStandardParam, 0.5f, "Look", nullptr, "-50|50|%.0f"},
    {"Span", kStandardParam, 0.5f, "Look", nullptr, "10|60|%.0f C"},
    {"Body Heat", kStandardParam, 0.9f, "Look", nullptr, "0|100|%.0f %%"},
    {"Soft", kStandardParam, 0.4f, "Look", nullptr, "0|100|%.0f %%"},
    {"Noise", kStandardParam, 0.25f, "Look", nullptr, "0|100|%.0f %%"},
    {"Scanlines", kStandardParam, 0.55f, "Look", nullptr, "0|100|%.0f %%"},
    {"Heat Map", kOptionParam, 0.0f, "Look", "Dark = Hot|People = Hot", nullptr},
};

constexpr int32_t kBodyHeat = ParamIndex(kParams, "Body Heat");
static_assert(kBodyHeat >= 0, "the table has no \"Body Heat\"");

class Thermal : public PassEffect {
 public:
  Thermal() : PassEffect(kEffect) { body = kThermalGLSL; }

  // No person mask is computed while the body heat is (nearly) off.
  bool UseMask(const float* params) const override { return params[kBodyHeat] > 0.001f; }
};

Effect* CreateThermal() { return new Thermal; }

}  // namespace

const EffectDef kEffect = {
    "QX01",
    "Qel FX Thermal",
    "qel-fx-thermal",
    "Thermal camera look: iron / rainbow / white-hot palettes, soft sensor, optional body heat "
    "(https://qelfx.example)",
    kUsesSubject,
    kParams,
    static_cast<int32_t>(sizeof kParams / sizeof kParams[0]),
    CreateThermal,
};

}  // namespace fx
