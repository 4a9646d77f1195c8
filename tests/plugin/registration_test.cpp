// The module's registration as plugMain serves it in-process: identity, inputs and the parameter list. No GL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "ffgl/plug_main.h"
#include "tests/support/thermal_schema.h"

namespace {

using namespace ffgl;

// Two overloads let the argument's type pick the FFMixed member, so calls to plugMain read alike
// for numbers and pointers. Pass 0u, not a bare 0: the literal 0 converts equally well to uint32_t
// and to a null pointer, and the call would be ambiguous.
FFMixed Mixed(uint32_t value) { return ffgl::UInt(value); }
FFMixed Mixed(void* pointer) { return ffgl::Pointer(pointer); }

TEST(RegistrationTest, IdentifiesAsTheThermalEffect) {
  const auto* info = static_cast<const PluginInfoStruct*>(plugMain(FF_GET_INFO, Mixed(0u), nullptr).PointerValue);
  ASSERT_NE(info, nullptr);
  // Built from a count of 4 because the identifier fills its field and has no terminating zero.
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QX01");
  // The 16-byte field is copied whole, then c_str() ends it at the first zero. This name has 14
  // characters, so padding is ignored, while a name filling all 16 would still be terminated by
  // the string.
  EXPECT_STREQ(std::string(info->PluginName, 16).c_str(), "Qel FX Thermal");
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  EXPECT_EQ(info->PluginType, FF_EFFECT);

  const auto* extended =
      static_cast<const PluginExtendedInfoStruct*>(plugMain(FF_GET_EXTENDED_INFO, Mixed(0u), nullptr).PointerValue);
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->PluginMajorVersion, 1u);
  EXPECT_EQ(extended->PluginMinorVersion, 0u);
  EXPECT_STREQ(extended->Description, fx::kEffect.description);
  EXPECT_NE(std::strlen(extended->About), 0u);
}

TEST(RegistrationTest, OneInputAndBottomLeftTextures) {
  EXPECT_EQ(plugMain(FF_INITIALISE_V2, Mixed(0u), nullptr).UIntValue, FF_SUCCESS);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, Mixed(uint32_t{FF_CAP_MINIMUM_INPUT_FRAMES}), nullptr).UIntValue, 1u);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, Mixed(uint32_t{FF_CAP_MAXIMUM_INPUT_FRAMES}), nullptr).UIntValue, 1u);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, Mixed(uint32_t{FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION}), nullptr).UIntValue, 0u);
  EXPECT_EQ(plugMain(FF_DEINITIALISE, Mixed(0u), nullptr).UIntValue, FF_SUCCESS);
}

TEST(RegistrationTest, ListsEveryParameterWithItsGroup) {
  const std::vector<fxtest::SchemaParam>& schema = fxtest::ThermalSchema();
  // Has to hold before the loop, which uses the schema's indices to ask the plugin for names and
  // groups.
  ASSERT_EQ(plugMain(FF_GET_NUM_PARAMETERS, Mixed(0u), nullptr).UIntValue, schema.size());
  for (uint32_t i = 0; i < schema.size(); ++i) {
    EXPECT_STREQ(static_cast<const char*>(plugMain(FF_GET_PARAMETER_NAME, Mixed(i), nullptr).PointerValue),
                 schema[i].name);
    char group[16] = {};
    // The buffer is zeroed and offered as 15 of its 16 bytes, so the last one stays zero and the
    // comparison below finds an end even when the group name fills the space.
    GetStringStruct q = {i, {group, sizeof group - 1}};
    ASSERT_EQ(plugMain(FF_GET_PARAM_GROUP, Mixed(&q), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_STREQ(group, schema[i].group);
  }
  GetRangeStruct person = {fxtest::SchemaIndex("Person"), {}};
  ASSERT_EQ(plugMain(FF_GET_RANGE, Mixed(&person), nullptr).UIntValue, FF_SUCCESS);
  // An option's range ends at its last element, counted from 0: four elements would give a maximum
  // of 3.
  EXPECT_EQ(person.range.max, static_cast<float>(fxtest::SchemaOf("Person").elements.size() - 1));
}

}  // namespace
