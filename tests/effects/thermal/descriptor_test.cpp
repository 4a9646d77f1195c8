// The thermal look's descriptor, its parameter table and when it asks for the person mask. No GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "effect/effect.h"

namespace {

std::string Text(const char* s) { return s ? s : "<null>"; }

TEST(ThermalDescriptor, IdentifiesThePlugin) {
  EXPECT_EQ(std::strlen(fx::kEffect.id), 4u);
  EXPECT_STREQ(fx::kEffect.id, "QX01");
  EXPECT_STREQ(fx::kEffect.name, "Qel FX Thermal");
  EXPECT_STREQ(fx::kEffect.slug, "qel-fx-thermal");
  const std::string description = fx::kEffect.description;
  const std::string lead =
      "Thermal camera look: iron / rainbow / white-hot palettes, soft sensor, optional body heat (";
  EXPECT_EQ(description.substr(0, lead.size()), lead);
  EXPECT_EQ(description.back(), ')');
  EXPECT_EQ(fx::kEffect.flags, 1u) << "uses the subject analysis, no face detection";
  EXPECT_EQ(fx::kEffect.paramCount, 8);
  ASSERT_NE(fx::kEffect.create, nullptr);
}

struct ParamCase {
  const char* name;
  int type;
  float defaultValue;
  const char* options;
  const char* display;
};
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class ThermalParam : public ::testing::TestWithParam<std::tuple<int, ParamCase>> {};

TEST_P(ThermalParam, MatchesTheTable) {
  const int index = std::get<0>(GetParam());
  const ParamCase& want = std::get<1>(GetParam());
  ASSERT_LT(index, fx::kEffect.paramCount);
  const fx::ParamDef& def = fx::kEffect.params[index];
  EXPECT_STREQ(def.name, want.name);
  EXPECT_EQ(def.type, want.type);
  EXPECT_EQ(def.defaultValue, want.defaultValue);
  EXPECT_STREQ(def.group, "Look");
  EXPECT_EQ(Text(def.options), Text(want.options));
  EXPECT_EQ(Text(def.display), Text(want.display));
}

const ParamCase kParams[] = {
    {"Palette", 3, 0.0f, "Iron|Rainbow|White Hot|Black Hot|Lava|Arctic", nullptr},
    {"Level", 0, 0.5f, nullptr, "-50|50|%.0f"},
    {"Span", 0, 0.5f, nullptr, "10|60|%.0f C"},
    {"Body Heat", 0, 0.9f, nullptr, "0|100|%.0f %%"},
    {"Soft", 0, 0.4f, nullptr, "0|100|%.0f %%"},
    {"Noise", 0, 0.25f, nullptr, "0|100|%.0f %%"},
    {"Scanlines", 0, 0.55f, nullptr, "0|100|%.0f %%"},
    {"Heat Map", 3, 0.0f, "Dark = Hot|People = Hot", nullptr},
};

INSTANTIATE_TEST_SUITE_P(InOrder, ThermalParam,
                         ::testing::Values(std::make_tuple(0, kParams[0]), std::make_tuple(1, kParams[1]),
                                           std::make_tuple(2, kParams[2]), std::make_tuple(3, kParams[3]),
                                           std::make_tuple(4, kParams[4]), std::make_tuple(5, kParams[5]),
                                           std::make_tuple(6, kParams[6]), std::make_tuple(7, kParams[7])),
                         [](const ::testing::TestParamInfo<std::tuple<int, ParamCase>>& info) {
                           std::string name = std::get<1>(info.param).name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

struct MaskCase {
  const char* name;
  float bodyHeat;
  bool useMask;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class ThermalUseMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ThermalUseMask, FollowsBodyHeat) {
  std::unique_ptr<fx::Effect> effect(fx::kEffect.create());
  ASSERT_NE(effect, nullptr);
  // Every other value at its extreme: only "Body Heat" decides.
  float values[11];
  for (float& v : values) v = 1.0f;
  values[3] = GetParam().bodyHeat;
  EXPECT_EQ(effect->UseMask(values), GetParam().useMask);
  for (float& v : values) v = 0.0f;
  values[3] = GetParam().bodyHeat;
  EXPECT_EQ(effect->UseMask(values), GetParam().useMask);
}

INSTANTIATE_TEST_SUITE_P(BodyHeat, ThermalUseMask,
                         ::testing::Values(MaskCase{"Zero", 0.0f, false}, MaskCase{"Threshold", 0.001f, false},
                                           MaskCase{"JustAbove", 0.0011f, true}, MaskCase{"Default", 0.9f, true},
                                           MaskCase{"Full", 1.0f, true}, MaskCase{"Negative", -1.0f, false}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

TEST(ThermalFactory, MakesANewEffectEachTime) {
  std::unique_ptr<fx::Effect> a(fx::kEffect.create()), b(fx::kEffect.create());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(dynamic_cast<fx::PassEffect*>(a.get()), nullptr) << "a single-pass shader effect";
  a->Restart();  // the default: nothing to do
}

}  // namespace
