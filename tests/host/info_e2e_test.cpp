// What a host learns from the module before it makes an instance: identity, capabilities and the parameter list.
// These queries run with no GL context current at all, as a host may make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "host/metadata.h"
#include "host/loaded_plugin.h"
#include "host/module_loader.h"
#include "tests/host/module_path.h"
#include "tests/support/thermal_schema.h"

namespace {

using namespace ffgl;

// Opens the module on the first call and shares it with every test in the process. The object is
// never deleted, so no destructor runs at exit. If Open fails, the failure is charged to whichever
// test called first, and later tests get the same unopened plugin without a second attempt.
host::LoadedPlugin& Opened() {
  static host::LoadedPlugin* plugin = [] {
    auto* p = new host::LoadedPlugin;
    std::string error;
    // ADD_FAILURE is used because a fatal ASSERT needs a function returning void, and this lambda
    // returns the pointer.
    if (!p->Open(fxtest::ModulePath(), &error)) ADD_FAILURE() << error;
    return p;
  }();
  return *plugin;
}

TEST(PluginIdentity, InfoRecordNamesTheThermalEffect) {
  const host::PluginInfo& info = Opened().info();
  EXPECT_EQ(info.id, "QX01");
  EXPECT_EQ(info.name, "Qel FX Thermal");
  EXPECT_EQ(info.type, FF_EFFECT);
  EXPECT_EQ(info.apiMajor, 2u);
  EXPECT_EQ(info.apiMinor, 1u);
  EXPECT_EQ(info.versionMajor, 1u);
  EXPECT_EQ(info.versionMinor, 0u);
  // rfind with start position 0 can match only at index 0, so this checks a prefix: the
  // description may go on after it, but nothing may come before it.
  EXPECT_EQ(info.description.rfind("Thermal camera look: iron / rainbow / white-hot palettes, soft sensor, optional "
                                   "body heat",
                                   0),
            0u)
      << info.description;
  EXPECT_FALSE(info.about.empty());
}

TEST(PluginIdentity, OneInputBottomLeftOrigin) {
  const host::PluginInfo& info = Opened().info();
  EXPECT_EQ(info.minInputs, 1u);
  EXPECT_EQ(info.maxInputs, 1u);
  EXPECT_FALSE(info.topLeft);
}

// The module these tests drive is the file that the environment variable FX_TEST_MODULE names when it is set, not
// another copy of it (read here from the environment itself, not through ModulePath()).
TEST(PluginIdentity, LoadedFromTheModulePath) {
  // Called for its effect alone: the lookup below asks for a module that is already loaded, and
  // this may be the first test to run.
  Opened();
  const char* named = std::getenv("FX_TEST_MODULE");
  // An empty variable counts as unset, the same rule ModulePath() follows, so both agree on the
  // file.
  const std::string path = named && *named ? named : fxtest::ModulePath();
  EXPECT_NE(host::LoadedModuleSymbol(path, "plugMain"), nullptr) << path;
}

TEST(PluginIdentity, ExportsTheLogCallback) { EXPECT_TRUE(Opened().module().hasLogCallback()); }

TEST(PluginIdentity, RetiredInitialiseFailsAndUnknownCodesFail) {
  const host::Module& module = Opened().module();
  EXPECT_EQ(module.CallU(FF_INITIALISE, 0), FF_FAIL);
  EXPECT_EQ(module.CallU(3, 0), FF_FAIL);
  EXPECT_EQ(module.CallU(999, 0), FF_FAIL);
}

TEST(PluginIdentity, InstanceCodesWithoutInstanceFail) {
  const host::Module& module = Opened().module();
  EXPECT_EQ(module.CallU(FF_PROCESS_OPENGL, 0), FF_FAIL);
  EXPECT_EQ(module.CallU(FF_DEINSTANTIATE_GL, 0), FF_FAIL);
  // The parameter number and the value are well formed, which leaves the null instance as the
  // reason to refuse. The float travels as its bit pattern in the integer member of the union.
  SetParameterStruct set{};
  set.ParameterNumber = 0;
  set.NewParameterValue.UIntValue = host::FloatBits(1.0f);
  EXPECT_EQ(module.CallPtr(FF_SET_PARAMETER, &set, nullptr).UIntValue, FF_FAIL);
}

TEST(PluginIdentity, InstantiateWithoutViewportFails) {
  const FFMixed result = Opened().module().CallPtr(FF_INSTANTIATE_GL, nullptr, nullptr);
  // A failed instantiation may come back as a null pointer or as FF_FAIL in the returned union.
  // Both are accepted, and any other value would look to a host like a live instance.
  const auto bits = reinterpret_cast<uintptr_t>(result.PointerValue);
  EXPECT_TRUE(bits == 0 || bits == FF_FAIL) << std::hex << bits;
}

class HostVisibleParams : public ::testing::TestWithParam<uint32_t> {};

// Compares the count alone. The per-row tests below are generated from the schema, so a surplus
// parameter in the module would show up only here.
TEST(HostVisibleParamList, ElevenParameters) { EXPECT_EQ(Opened().params().size(), fxtest::ThermalSchema().size()); }

// Each row of the schema as the loaded module answers for it.
TEST_P(HostVisibleParams, NameTypeGroupDefaultElements) {
  const uint32_t index = GetParam();
  const fxtest::SchemaParam& c = fxtest::ThermalSchema()[index];
  // Fatal, because the next line indexes the list: a module with too few parameters must end the
  // test here instead of reading past the end.
  ASSERT_LT(index, Opened().params().size());
  const host::ParamInfo& p = Opened().params()[index];
  EXPECT_EQ(p.name, c.name);
  EXPECT_EQ(p.type, c.type) << host::TypeName(p.type);
  EXPECT_EQ(p.group, c.group);
  EXPECT_EQ(p.defaultValue, c.defaultValue);
  EXPECT_TRUE(p.visible);
  // Also fatal, since the loop walks both lists with one index.
  ASSERT_EQ(p.elements.size(), c.elements.size());
  for (size_t e = 0; e < c.elements.size(); ++e) {
    EXPECT_EQ(p.elements[e].name, c.elements[e]);
    // An element's value is its position in the list, so the third element must carry 2.0.
    EXPECT_EQ(p.elements[e].value, static_cast<float>(e));
  }
  // Asks the module directly, since the expected answer differs from the list for non-option
  // parameters: they report one element.
  const uint32_t count = Opened().module().CallU(FF_GET_NUM_PARAMETER_ELEMENTS, index);
  EXPECT_EQ(count, c.type == FF_TYPE_OPTION ? c.elements.size() : 1u);
}

// Range excludes its end, giving one test for each index from 0 to size - 1. The rows come from
// the schema, so generating them needs no loaded module.
INSTANTIATE_TEST_SUITE_P(Thermal, HostVisibleParams,
                         ::testing::Range(uint32_t{0}, static_cast<uint32_t>(fxtest::ThermalSchema().size())),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           std::string name = fxtest::ThermalSchema()[info.param].name;
                           // Test names may not contain spaces, so "Body Heat" becomes "BodyHeat".
                           // Names must stay distinct once the spaces are gone.
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

TEST(HostVisibleParamList, QueriesPastTheEndFail) {
  const host::Module& module = Opened().module();
  // Indices start at 0, so the size itself is the first invalid one and catches an off-by-one
  // bound check.
  const uint32_t pastTheEnd = static_cast<uint32_t>(fxtest::ThermalSchema().size());
  EXPECT_EQ(module.CallU(FF_GET_PARAMETER_TYPE, pastTheEnd), FF_FAIL);
  const FFMixed name = module.Call(FF_GET_PARAMETER_NAME, pastTheEnd, nullptr);
  const auto bits = reinterpret_cast<uintptr_t>(name.PointerValue);
  EXPECT_TRUE(bits == 0 || bits == FF_FAIL);
}

TEST(HostVisibleParamList, NamesFitTheClassicSixteenCharacterField) {
  // Fifteen characters plus the terminating null fill the sixteen bytes.
  for (const host::ParamInfo& p : Opened().params()) EXPECT_LE(p.name.size(), 15u) << p.name;
}

}  // namespace
