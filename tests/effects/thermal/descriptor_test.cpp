// The thermal look's descriptor, its parameter table and when it asks for the person mask. No GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "tests/support/thermal_schema.h"

namespace {

// Maps a null pointer to a printable marker, so optional strings can be compared as std::string
// without reading through null. A null and an empty string stay different.
std::string Text(const char* s) { return s ? s : "<null>"; }

TEST(ThermalDescriptor, IdentifiesThePlugin) {
  EXPECT_EQ(std::strlen(fx::kEffect.id), 4u);
  EXPECT_STREQ(fx::kEffect.id, "QX01");
  EXPECT_STREQ(fx::kEffect.name, "Qel FX Thermal");
  EXPECT_STREQ(fx::kEffect.slug, "qel-fx-thermal");
  const std::string description = fx::kEffect.description;
  // Only this prefix and the closing parenthesis are pinned; the text between them may change
  // freely.
  const std::string lead =
      "Thermal camera look: iron / rainbow / white-hot palettes, soft sensor, optional body heat (";
  EXPECT_EQ(description.substr(0, lead.size()), lead);
  EXPECT_EQ(description.back(), ')');
  EXPECT_EQ(fx::kEffect.flags, 1u) << "uses the subject analysis, no face detection";
  EXPECT_EQ(fx::kEffect.paramCount, static_cast<int32_t>(fxtest::kEffectParams));
  ASSERT_NE(fx::kEffect.create, nullptr);
}

// The effect's own parameters, row by row of the schema: an option's elements as the table writes them.
class ThermalParam : public ::testing::TestWithParam<size_t> {};

// Runs once per row index. The bound is asserted before params[index] is read, so a table that is
// too short fails instead of being read past its end.
TEST_P(ThermalParam, MatchesTheTable) {
  const size_t index = GetParam();
  const fxtest::SchemaParam& want = fxtest::ThermalSchema()[index];
  ASSERT_LT(index, static_cast<size_t>(fx::kEffect.paramCount));
  const fx::ParamDef& def = fx::kEffect.params[index];
  EXPECT_STREQ(def.name, want.name);
  // Any schema type other than option must appear as a standard parameter.
  EXPECT_EQ(def.type, want.type == ffgl::FF_TYPE_OPTION ? fx::kOptionParam : fx::kStandardParam);
  EXPECT_EQ(def.defaultValue, want.defaultValue);
  EXPECT_STREQ(def.group, want.group);
  // A row without elements needs a null options pointer; an empty string would fail here.
  EXPECT_EQ(Text(def.options), want.elements.empty() ? Text(nullptr) : fxtest::Joined(want.elements, "|"));
  EXPECT_EQ(Text(def.display), Text(want.display));
}

// The end of the range is exclusive, so the last index tested is kEffectParams - 1.
INSTANTIATE_TEST_SUITE_P(InOrder, ThermalParam, ::testing::Range(size_t{0}, fxtest::kEffectParams),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "Body Heat" becomes "BodyHeat".
                           std::string name = fxtest::ThermalSchema()[info.param].name;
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

// Needs no InitGL: UseMask is asked directly on a newly created effect, with nothing but the value
// array.
TEST_P(ThermalUseMask, FollowsBodyHeat) {
  std::unique_ptr<fx::Effect> effect(fx::kEffect.create());
  ASSERT_NE(effect, nullptr);
  // Every other value at its extreme: only "Body Heat" decides.
  for (const float others : {1.0f, 0.0f}) {
    std::vector<float> values(fxtest::ThermalSchema().size(), others);
    // Set after the fill, so it overrides the extreme; at() throws on a bad index instead of
    // writing outside the vector.
    values.at(fxtest::SchemaIndex("Body Heat")) = GetParam().bodyHeat;
    EXPECT_EQ(effect->UseMask(values.data()), GetParam().useMask) << "the others at " << others;
  }
}

// The limit is exclusive: 0.001 still gives false, 0.0011 gives true.
INSTANTIATE_TEST_SUITE_P(BodyHeat, ThermalUseMask,
                         ::testing::Values(MaskCase{"Zero", 0.0f, false}, MaskCase{"Threshold", 0.001f, false},
                                           MaskCase{"JustAbove", 0.0011f, true}, MaskCase{"Default", 0.9f, true},
                                           MaskCase{"Full", 1.0f, true}, MaskCase{"Negative", -1.0f, false}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

TEST(ThermalFactory, MakesANewEffectEachTime) {
  // Both objects are alive together; had the first been freed, the second could reuse its address
  // and the comparison would prove nothing.
  std::unique_ptr<fx::Effect> a(fx::kEffect.create()), b(fx::kEffect.create());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(dynamic_cast<fx::PassEffect*>(a.get()), nullptr) << "a single-pass shader effect";
  a->Restart();  // the default: nothing to do
}

}  // namespace
