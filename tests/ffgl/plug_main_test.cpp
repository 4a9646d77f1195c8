// plugMain in-process with a small test plugin: every function code, null instances, bad indices, null input
// pointers, unknown codes, and failures and exceptions inside the plugin.
#include "ffgl/plug_main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ffgl/ffgl_log.h"
#include "ffgl/plugin_info.h"
#include "tests/ffgl/test_plugin.h"

namespace {

using namespace ffgl;
using ffgltest::calls;
using ffgltest::TestPlugin;

// Drives plugMain as a host would, with a function code, a union argument and an optional
// instance, and checks both the answer and what TestPlugin recorded in the shared `calls()`.
// `s_info` supplies the factory, id, versions and texts that the tests read back through plugMain,
// without being passed to it. The fixture drops the module's prototype and resets the counters
// before a test, then destroys leftover instances and checks that no plugin object is alive.
// Instance tests go through `Instantiate`, which remembers the handle for that cleanup. The log
// callback test at the end stands apart and uses its own list.
const CFFGLPluginInfo s_info(PluginFactory<TestPlugin>, "TST1", "Sixteen Chars Ok", 2, 1, 3, 4, FF_EFFECT,
                             "a plugin for tests", "made for tests");

// The argument's type picks the union member. A plain 0 would be ambiguous, since it converts
// equally well to an integer and to a null pointer; hence the 0u in the tests.
FFMixed Mixed(uint32_t value) { return ffgl::UInt(value); }
FFMixed Mixed(const void* pointer) { return ffgl::Pointer(pointer); }

// In the four wrappers, a trailing P means the input is a pointer, and the name Pointer means the
// result is read as one. Separate names let callers write a bare 0 as the value without the
// ambiguity an overload would bring. Leaving out the instance sends a null one.
uint32_t Call(uint32_t code, uint32_t value, void* instance = nullptr) {
  return plugMain(code, Mixed(value), instance).UIntValue;
}

uint32_t CallP(uint32_t code, const void* pointer, void* instance = nullptr) {
  return plugMain(code, Mixed(pointer), instance).UIntValue;
}

const void* Pointer(uint32_t code, uint32_t value, void* instance = nullptr) {
  return plugMain(code, Mixed(value), instance).PointerValue;
}

const void* PointerP(uint32_t code, const void* pointer, void* instance = nullptr) {
  return plugMain(code, Mixed(pointer), instance).PointerValue;
}

// The failure code as seen through the pointer member. With 64-bit pointers this is
// 0x00000000FFFFFFFF, neither null nor all ones, so a null check alone does not catch a failed
// instantiation.
const void* const kFailPointer = reinterpret_cast<const void*>(uintptr_t{0xFFFFFFFFu});

class PlugMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a prototype left by an earlier test. This comes before the counters are reset; the
    // other way round, its destruction would take the fresh `alive` count below zero.
    Call(FF_DEINITIALISE, 0);
    calls() = ffgltest::Calls{};
  }
  void TearDown() override {
    // Covers instances a test did not destroy itself, including after a fatal assertion. They and
    // the prototype must both be gone before `alive` is checked, because it counts them alike.
    for (void* instance : instances) Call(FF_DEINSTANTIATE_GL, 0, instance);
    Call(FF_DEINITIALISE, 0);
    EXPECT_EQ(calls().alive, 0) << "every plugin object is destroyed";
  }

  // Returns null for either kind of failure, so tests can check for it with one ASSERT_NE. Only
  // successful handles are recorded for TearDown.
  TestPlugin* Instantiate(FFGLViewportStruct viewport = {0, 0, 640, 360}) {
    void* instance = plugMain(FF_INSTANTIATE_GL, Mixed(&viewport), nullptr).PointerValue;
    if (instance == kFailPointer || !instance) return nullptr;
    instances.push_back(instance);
    // The handle is taken as a CFFGLPlugin pointer first and then cast down. Going straight from
    // void* to TestPlugin* would skip any offset between the base and the derived object.
    return static_cast<TestPlugin*>(static_cast<CFFGLPlugin*>(instance));
  }

  void Deinstantiate(TestPlugin* plugin) {
    void* instance = static_cast<CFFGLPlugin*>(plugin);
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    // Forgetting the handle keeps TearDown from destroying the instance a second time. The plugin
    // must come from `Instantiate` and still be listed, as erasing end() is undefined.
    instances.erase(std::find(instances.begin(), instances.end(), instance));
  }

  std::vector<void*> instances;
};

TEST_F(PlugMainTest, InfoHoldsIdNameVersionAndType) {
  const auto* info = static_cast<const PluginInfoStruct*>(Pointer(FF_GET_INFO, 0));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  // The id and name are read with explicit lengths because they fill their fields: 4 and 16
  // characters leave no room for a terminator. The extended texts below are ordinary C strings.
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "TST1");
  EXPECT_EQ(std::string(info->PluginName, 16), "Sixteen Chars Ok");
  EXPECT_EQ(info->PluginType, FF_EFFECT);

  const auto* extended = static_cast<const PluginExtendedInfoStruct*>(Pointer(FF_GET_EXTENDED_INFO, 0));
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->PluginMajorVersion, 3u);
  EXPECT_EQ(extended->PluginMinorVersion, 4u);
  EXPECT_STREQ(extended->Description, "a plugin for tests");
  EXPECT_STREQ(extended->About, "made for tests");
  EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(PlugMainTest, InitialiseBuildsThePrototypeAndDeinitialiseDropsIt) {
  EXPECT_EQ(calls().alive, 0);
  EXPECT_EQ(Call(FF_INITIALISE_V2, 0), FF_SUCCESS);
  EXPECT_EQ(calls().alive, 1);
  // Initialising twice is allowed and keeps the existing prototype, so `alive` stays at 1 instead
  // of rising to 2.
  EXPECT_EQ(Call(FF_INITIALISE_V2, 0), FF_SUCCESS);
  EXPECT_EQ(calls().alive, 1) << "one prototype per module";
  EXPECT_EQ(Call(FF_DEINITIALISE, 0), FF_SUCCESS);
  EXPECT_EQ(calls().alive, 0);
  // This query comes after the prototype was dropped, so it has to be answered without another
  // initialise call; TearDown cleans up whatever that creates.
  EXPECT_EQ(Call(FF_GET_NUM_PARAMETERS, 0), ffgltest::kParamCount) << "queries before initialise still answer";
}

// With 64-bit pointers, the integer covers just half of the union. If the other half were left
// unset, a host reading the pointer member would see stray upper bits, so the tests read integer
// answers through that member and expect them zero-extended.
TEST_F(PlugMainTest, IntegerResultsFillTheWholeUnion) {
  FFMixed result = plugMain(FF_GET_NUM_PARAMETERS, Mixed(0u), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result.PointerValue), uintptr_t{ffgltest::kParamCount});
  result = plugMain(FF_INITIALISE, Mixed(0u), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result.PointerValue), uintptr_t{0xFFFFFFFFu});
}

// One call with an integer argument and its integer answer. Answers that are floats are listed as
// their bit pattern.
struct CodeCase {
  const char* name;
  uint32_t code;
  uint32_t input;
  uint32_t expected;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; }

class GlobalCodeTest : public PlugMainTest, public ::testing::WithParamInterface<CodeCase> {};

// SetUp has deinitialised the module and no initialise call follows, so the parameter codes are
// also tested on a module that has no prototype yet.
TEST_P(GlobalCodeTest, AnswersWithoutInstance) {
  EXPECT_EQ(Call(GetParam().code, GetParam().input), GetParam().expected);
}

// A bad parameter index fails, while an unknown capability answers 0, meaning unsupported. Gain's
// default of 1.5 comes back as its exact bits although its range ends at 1. The failure code read
// as float bits is a NaN, so it cannot be mistaken for an ordinary default. The thumbnail case
// passes 0, which also serves as a null pointer.
INSTANTIATE_TEST_SUITE_P(
    Codes, GlobalCodeTest,
    ::testing::Values(CodeCase{"RetiredInitialise", FF_INITIALISE, 0, FF_FAIL}, CodeCase{"RetiredCpu3", 3, 0, FF_FAIL},
                      CodeCase{"RetiredCpu11", 11, 0, FF_FAIL}, CodeCase{"RetiredCpu12", 12, 0, FF_FAIL},
                      CodeCase{"RetiredCpu14", 14, 0, FF_FAIL}, CodeCase{"Unused24", 24, 0, FF_FAIL},
                      CodeCase{"Unused30", 30, 0, FF_FAIL}, CodeCase{"Unknown52", 52, 0, FF_FAIL},
                      CodeCase{"UnknownHuge", 0xFFFFFFFFu, 0, FF_FAIL},
                      CodeCase{"CapSetTime", FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME, 1},
                      CodeCase{"CapMinInputs", FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES, 1},
                      CodeCase{"CapMaxInputs", FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                      CodeCase{"CapTopLeftUnsupported", FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
                      CodeCase{"CapRetired4", FF_GET_PLUGIN_CAPS, 4, 0},
                      CodeCase{"CapUnknown", FF_GET_PLUGIN_CAPS, 1234, 0},
                      CodeCase{"ParameterCount", FF_GET_NUM_PARAMETERS, 0, ffgltest::kParamCount},
                      CodeCase{"TypeStandard", FF_GET_PARAMETER_TYPE, ffgltest::kGain, FF_TYPE_STANDARD},
                      CodeCase{"TypeOption", FF_GET_PARAMETER_TYPE, ffgltest::kShape, FF_TYPE_OPTION},
                      CodeCase{"TypeBoolean", FF_GET_PARAMETER_TYPE, ffgltest::kInvert, FF_TYPE_BOOLEAN},
                      CodeCase{"TypeEvent", FF_GET_PARAMETER_TYPE, ffgltest::kFlash, FF_TYPE_EVENT},
                      CodeCase{"TypeText", FF_GET_PARAMETER_TYPE, ffgltest::kCaption, FF_TYPE_TEXT},
                      CodeCase{"TypeBadIndex", FF_GET_PARAMETER_TYPE, ffgltest::kParamCount, FF_FAIL},
                      CodeCase{"DefaultUnclamped", FF_GET_PARAMETER_DEFAULT, ffgltest::kGain, ffgl::FloatBits(1.5f)},
                      CodeCase{"DefaultOption", FF_GET_PARAMETER_DEFAULT, ffgltest::kShape, ffgl::FloatBits(2.0f)},
                      CodeCase{"DefaultBooleanOn", FF_GET_PARAMETER_DEFAULT, ffgltest::kInvert, ffgl::FloatBits(1.0f)},
                      CodeCase{"DefaultEventOff", FF_GET_PARAMETER_DEFAULT, ffgltest::kFlash, ffgl::FloatBits(0.0f)},
                      CodeCase{"DefaultBadIndex", FF_GET_PARAMETER_DEFAULT, 99, FF_FAIL},
                      CodeCase{"ElementsStandard", FF_GET_NUM_PARAMETER_ELEMENTS, ffgltest::kGain, 1},
                      CodeCase{"ElementsOption", FF_GET_NUM_PARAMETER_ELEMENTS, ffgltest::kShape, 3},
                      CodeCase{"ElementsBoolean", FF_GET_NUM_PARAMETER_ELEMENTS, ffgltest::kInvert, 0},
                      CodeCase{"ElementsEvent", FF_GET_NUM_PARAMETER_ELEMENTS, ffgltest::kFlash, 0},
                      CodeCase{"ElementsText", FF_GET_NUM_PARAMETER_ELEMENTS, ffgltest::kCaption, 1},
                      CodeCase{"ElementsBadIndex", FF_GET_NUM_PARAMETER_ELEMENTS, 99, FF_FAIL},
                      CodeCase{"UsageStandard", FF_GET_PARAMETER_USAGE, ffgltest::kGain, 0},
                      CodeCase{"UsageBoolean", FF_GET_PARAMETER_USAGE, ffgltest::kInvert, 0},
                      CodeCase{"UsageBadIndex", FF_GET_PARAMETER_USAGE, 99, FF_FAIL},
                      CodeCase{"Visible", FF_GET_PARAMETER_VISIBILITY, ffgltest::kShape, 1},
                      CodeCase{"VisibilityBadIndex", FF_GET_PARAMETER_VISIBILITY, 99, FF_FAIL},
                      CodeCase{"NoFileExtensions", FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 0, 0},
                      CodeCase{"NoSeparators", FF_GET_NUM_ELEMENT_SEPARATORS, ffgltest::kShape, 0},
                      CodeCase{"NoThumbnailWithoutBuffer", FF_GET_THUMBNAIL, 0, FF_FAIL}),
    CaseName);

// Codes that need an instance, sent without one.
class NullInstanceTest : public PlugMainTest, public ::testing::WithParamInterface<uint32_t> {};

// The input is not null, so a failure cannot be blamed on it. It is a viewport whatever structure
// the code expects, so the missing instance has to be noticed before the input is read as
// something else.
TEST_P(NullInstanceTest, Fails) {
  FFGLViewportStruct viewport = {0, 0, 8, 8};
  EXPECT_EQ(CallP(GetParam(), &viewport), FF_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Codes, NullInstanceTest,
                         ::testing::Values(FF_GET_PARAMETER_DISPLAY, FF_SET_PARAMETER, FF_GET_PARAMETER,
                                           FF_GET_INPUT_STATUS, FF_PROCESS_OPENGL, FF_DEINSTANTIATE_GL, FF_SET_TIME,
                                           FF_CONNECT, FF_DISCONNECT, FF_RESIZE, FF_SET_PARAMETER_ELEMENT_VALUE,
                                           FF_SET_BEATINFO, FF_SET_HOSTINFO, FF_SET_SAMPLERATE, FF_GET_PARAMETER_EVENTS,
                                           FF_ENABLE_PLUGIN_CAP, FF_GET_PARAM_DISPLAY_NAME),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // The code's number makes the name unique; listing the same code twice
                           // would give two tests one name, which gtest rejects.
                           return "Code" + std::to_string(info.param);
                         });

TEST_F(PlugMainTest, ParameterNamesAndTextDefault) {
  EXPECT_STREQ(static_cast<const char*>(Pointer(FF_GET_PARAMETER_NAME, ffgltest::kGain)), "Gain");
  EXPECT_STREQ(static_cast<const char*>(Pointer(FF_GET_PARAMETER_NAME, ffgltest::kCaption)), "Caption");
  // For these text queries a missing answer is a null pointer, not the failure code that
  // instantiation gives.
  EXPECT_EQ(Pointer(FF_GET_PARAMETER_NAME, ffgltest::kParamCount), nullptr);
  // A text default comes back as a pointer to the string, unlike the other types, whose defaults
  // are float bits in the integer member.
  EXPECT_STREQ(static_cast<const char*>(Pointer(FF_GET_PARAMETER_DEFAULT, ffgltest::kCaption)), "hello");
  EXPECT_EQ(Pointer(FF_GET_PLUGIN_SHORT_NAME, 0), nullptr);
  EXPECT_EQ(Pointer(FF_GET_FILE_PARAMETER_EXTENSION, 0), nullptr);
}

TEST_F(PlugMainTest, OptionElements) {
  GetParameterElementNameStruct q = {ffgltest::kShape, 1};
  EXPECT_STREQ(static_cast<const char*>(PointerP(FF_GET_PARAMETER_ELEMENT_NAME, &q)), "Square");
  EXPECT_EQ(ffgl::BitsFloat(CallP(FF_GET_PARAMETER_ELEMENT_VALUE, &q)), 1.0f);
  // Shape has three elements, 0 to 2, so 3 is the first index past the end. The name query answers
  // null and the value query the failure code.
  q.ElementNumber = 3;
  EXPECT_EQ(PointerP(FF_GET_PARAMETER_ELEMENT_NAME, &q), nullptr);
  EXPECT_EQ(CallP(FF_GET_PARAMETER_ELEMENT_VALUE, &q), FF_FAIL);
  q = {ffgltest::kGain, 0};
  EXPECT_EQ(PointerP(FF_GET_PARAMETER_ELEMENT_NAME, &q), nullptr) << "a standard parameter has no named elements";
  q = {99, 0};
  EXPECT_EQ(PointerP(FF_GET_PARAMETER_ELEMENT_NAME, &q), nullptr);
  EXPECT_EQ(PointerP(FF_GET_PARAMETER_ELEMENT_NAME, nullptr), nullptr);
  EXPECT_EQ(CallP(FF_GET_PARAMETER_ELEMENT_VALUE, nullptr), FF_FAIL);

  GetSeparatorElementIndexStruct separator = {ffgltest::kShape, 0};
  EXPECT_EQ(CallP(FF_GET_SEPARATOR_ELEMENT_INDEX, &separator), FF_FAIL);
}

TEST_F(PlugMainTest, RangesAreUnitOrElementIndices) {
  // The -5 values are markers: finding 0 and 1 afterwards shows that the call wrote both ends. An
  // option's range runs over its indices, so three elements give 0 to 2.
  GetRangeStruct q = {ffgltest::kGain, {-5, -5}};
  EXPECT_EQ(CallP(FF_GET_RANGE, &q), FF_SUCCESS);
  EXPECT_EQ(q.range.min, 0.0f);
  EXPECT_EQ(q.range.max, 1.0f);
  q = {ffgltest::kShape, {-5, -5}};
  EXPECT_EQ(CallP(FF_GET_RANGE, &q), FF_SUCCESS);
  EXPECT_EQ(q.range.min, 0.0f);
  EXPECT_EQ(q.range.max, 2.0f);
  q = {99, {-5, -5}};
  EXPECT_EQ(CallP(FF_GET_RANGE, &q), FF_FAIL);
  EXPECT_EQ(CallP(FF_GET_RANGE, nullptr), FF_FAIL);
}

TEST_F(PlugMainTest, ThumbnailIsAbsent) {
  // Starting from 7 by 7 shows that the size is set to zero even though the call fails.
  GetThumbnailStruct q = {7, 7, nullptr};
  EXPECT_EQ(CallP(FF_GET_THUMBNAIL, &q), FF_FAIL);
  EXPECT_EQ(q.width, 0u);
  EXPECT_EQ(q.height, 0u);
}

TEST_F(PlugMainTest, GroupIsCopiedWithinTheGivenRoom) {
  char buffer[8];
  // The filler shows how far a write reaches. With room for 6 bytes, "Look" and its terminator
  // take 5.
  std::memset(buffer, '#', sizeof buffer);
  GetStringStruct q = {ffgltest::kGain, {buffer, 6}};
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, &q), FF_SUCCESS);
  EXPECT_STREQ(buffer, "Look");

  std::memset(buffer, '#', sizeof buffer);
  // Room for 2 bytes is used up by "Lo", with no terminator, and the call still succeeds. The test
  // therefore reads by length, and the third byte must still be the filler.
  q.stringBuffer.maxToWrite = 2;
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, &q), FF_SUCCESS);
  EXPECT_EQ(std::string(buffer, 3), "Lo#") << "never more than maxToWrite bytes";

  std::memset(buffer, '#', sizeof buffer);
  // A parameter without a group is a success with an empty string, so the terminator has to be
  // written over the filler.
  q = {ffgltest::kShape, {buffer, 6}};
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, &q), FF_SUCCESS);
  EXPECT_STREQ(buffer, "") << "no group";

  // From here on one thing is wrong at a time: the index, the room, the buffer, then the structure
  // itself.
  q = {99, {buffer, 6}};
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, &q), FF_FAIL);
  q = {ffgltest::kGain, {buffer, 0}};
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, &q), FF_FAIL);
  q = {ffgltest::kGain, {nullptr, 6}};
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, &q), FF_FAIL);
  EXPECT_EQ(CallP(FF_GET_PARAM_GROUP, nullptr), FF_FAIL);
}

TEST_F(PlugMainTest, InstantiateAppliesDefaultsThenInitialisesWithTheViewport) {
  TestPlugin* plugin = Instantiate({1, 2, 320, 180});
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(calls().initGL, 1);
  EXPECT_EQ(calls().lastViewport.width, 320u);
  EXPECT_EQ(calls().lastViewport.y, 2u);
  // Read after instantiation without any set call, so the values come from the declared defaults.
  // Gain keeps 1.5, outside its 0 to 1 range.
  EXPECT_EQ(plugin->values[ffgltest::kGain], 1.5f);
  EXPECT_EQ(plugin->values[ffgltest::kShape], 2.0f);
  EXPECT_EQ(plugin->values[ffgltest::kInvert], 1.0f);
  EXPECT_EQ(plugin->values[ffgltest::kFlash], 0.0f);
  EXPECT_EQ(calls().connect, 0) << "connected only before the first frame";
  // No frame was drawn, so teardown must release the GL side without a disconnect that has no
  // matching connect.
  Deinstantiate(plugin);
  EXPECT_EQ(calls().deInitGL, 1);
  EXPECT_EQ(calls().disconnect, 0) << "never connected";
}

// Each case breaks instantiation at one stage. DeInitGL is expected once InitGL has been entered,
// even if it failed or threw, so that whatever it had already made can be released; before that
// point there is nothing to undo and the count is 0.
struct InstantiateFailure {
  const char* name;
  bool nullViewport;
  bool throwInConstructor;
  ffgl::FFResult initResult;
  bool throwInInit;
  int deInitGL;  // expected DeInitGL calls
};

void PrintTo(const InstantiateFailure& c, std::ostream* os) { *os << c.name; }

class InstantiateFailureTest : public PlugMainTest, public ::testing::WithParamInterface<InstantiateFailure> {};

TEST_P(InstantiateFailureTest, AnswersFailureAndLeaksNothing) {
  const InstantiateFailure& c = GetParam();
  calls().throwInConstructor = c.throwInConstructor;
  calls().initResult = c.initResult;
  calls().throwInInit = c.throwInInit;
  FFGLViewportStruct viewport = {0, 0, 64, 64};
  const void* instance = PointerP(FF_INSTANTIATE_GL, c.nullViewport ? nullptr : &viewport);
  EXPECT_EQ(instance, kFailPointer);
  // This count includes prototypes as well as instances. SetUp left none, so a failed
  // instantiation may leave neither behind.
  EXPECT_EQ(calls().alive, 0);
  EXPECT_EQ(calls().deInitGL, c.deInitGL);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstantiateFailureTest,
                         ::testing::Values(InstantiateFailure{"NullViewport", true, false, FF_SUCCESS, false, 0},
                                           InstantiateFailure{"ConstructorThrows", false, true, FF_SUCCESS, false, 0},
                                           InstantiateFailure{"InitFails", false, false, FF_FAIL, false, 1},
                                           InstantiateFailure{"InitThrows", false, false, FF_SUCCESS, true, 1}),
                         [](const ::testing::TestParamInfo<InstantiateFailure>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PlugMainTest, GlobalQueriesFailWhenThePrototypeCannotBeMade) {
  calls().throwInConstructor = true;
  EXPECT_EQ(Call(FF_INITIALISE_V2, 0), FF_FAIL);
  // The failure repeats because the constructor still throws. Once the flag is cleared the same
  // query succeeds, so a failed attempt is not remembered and the prototype is tried again on
  // demand.
  EXPECT_EQ(Call(FF_GET_NUM_PARAMETERS, 0), FF_FAIL);
  EXPECT_EQ(Pointer(FF_GET_PARAMETER_NAME, 0), nullptr);
  calls().throwInConstructor = false;
  EXPECT_EQ(Call(FF_GET_NUM_PARAMETERS, 0), ffgltest::kParamCount);
}

TEST_F(PlugMainTest, FramesConnectOnceAndDeinstantiateDisconnects) {
  TestPlugin* plugin = Instantiate();
  ASSERT_NE(plugin, nullptr);
  ProcessOpenGLStruct frame = {0, nullptr, 0};
  // A null frame is refused before the plugin is connected, which the zero count on the next line
  // pins down. The two good frames then give one connect and two process calls.
  EXPECT_EQ(CallP(FF_PROCESS_OPENGL, nullptr, plugin), FF_FAIL);
  EXPECT_EQ(calls().connect, 0);
  EXPECT_EQ(CallP(FF_PROCESS_OPENGL, &frame, plugin), FF_SUCCESS);
  EXPECT_EQ(CallP(FF_PROCESS_OPENGL, &frame, plugin), FF_SUCCESS);
  EXPECT_EQ(calls().connect, 1);
  EXPECT_EQ(calls().process, 2);
  Deinstantiate(plugin);
  EXPECT_EQ(calls().disconnect, 1);
  EXPECT_EQ(calls().deInitGL, 1);
}

TEST_F(PlugMainTest, ExceptionsInAFrameBecomeFailure) {
  TestPlugin* plugin = Instantiate();
  ASSERT_NE(plugin, nullptr);
  // A C++ exception must not cross the plugMain boundary into the host, so it has to come back as
  // the failure code. The instance stays alive and is destroyed in TearDown.
  calls().throwInProcess = true;
  ProcessOpenGLStruct frame = {0, nullptr, 0};
  EXPECT_EQ(CallP(FF_PROCESS_OPENGL, &frame, plugin), FF_FAIL);
}

TEST_F(PlugMainTest, ParameterValuesTravelAsFloatBitsOrText) {
  TestPlugin* plugin = Instantiate();
  ASSERT_NE(plugin, nullptr);
  // The float goes in as its 32-bit pattern in the integer member, not as a converted number. 0.25
  // is exact in binary, so the round trip can be compared with equality.
  SetParameterStruct set = {ffgltest::kGain, Mixed(ffgl::FloatBits(0.25f))};
  EXPECT_EQ(CallP(FF_SET_PARAMETER, &set, plugin), FF_SUCCESS);
  EXPECT_EQ(ffgl::BitsFloat(Call(FF_GET_PARAMETER, ffgltest::kGain, plugin)), 0.25f);

  std::string caption = "new text";
  set = {ffgltest::kCaption, Mixed(caption.c_str())};
  EXPECT_EQ(CallP(FF_SET_PARAMETER, &set, plugin), FF_SUCCESS);
  // Overwrites the string whose pointer was just passed in. Still reading "new text" afterwards
  // shows the text was copied during the set call, not kept by address.
  caption = "host reused its buffer";
  EXPECT_STREQ(static_cast<const char*>(Pointer(FF_GET_PARAMETER, ffgltest::kCaption, plugin)), "new text");

  // The parameter count is the first invalid index, so this catches an off-by-one in the bounds
  // check.
  set = {ffgltest::kParamCount, Mixed(ffgl::FloatBits(0.5f))};
  EXPECT_EQ(CallP(FF_SET_PARAMETER, &set, plugin), FF_FAIL);
  EXPECT_EQ(CallP(FF_SET_PARAMETER, nullptr, plugin), FF_FAIL);
  EXPECT_EQ(Call(FF_GET_PARAMETER, ffgltest::kParamCount, plugin), FF_FAIL);

  EXPECT_STREQ(static_cast<const char*>(Pointer(FF_GET_PARAMETER_DISPLAY, ffgltest::kShape, plugin)), "#1");
  // Without an instance this pointer query gives the failure code, not null, so a caller must test
  // for that value before using the result as text.
  EXPECT_EQ(Pointer(FF_GET_PARAMETER_DISPLAY, ffgltest::kShape, nullptr), kFailPointer);

  // Both the parameter and the element exist, so the failure means that changing element values is
  // not supported at all.
  SetParameterElementValueStruct element = {ffgltest::kShape, 0, Mixed(ffgl::FloatBits(1.0f))};
  EXPECT_EQ(CallP(FF_SET_PARAMETER_ELEMENT_VALUE, &element, plugin), FF_FAIL);
}

TEST_F(PlugMainTest, HostInformationReachesTheInstance) {
  TestPlugin* plugin = Instantiate();
  ASSERT_NE(plugin, nullptr);
  // Time is passed by address because a double does not fit the 32-bit integer member; the sample
  // rate below fits and goes by value.
  double seconds = 12.5;
  EXPECT_EQ(CallP(FF_SET_TIME, &seconds, plugin), FF_SUCCESS);
  EXPECT_EQ(plugin->time(), 12.5);
  EXPECT_EQ(CallP(FF_SET_TIME, nullptr, plugin), FF_FAIL);

  SetBeatinfoStruct beat = {140.0f, 0.5f};
  EXPECT_EQ(CallP(FF_SET_BEATINFO, &beat, plugin), FF_SUCCESS);
  EXPECT_EQ(plugin->tempo(), 140.0f);
  EXPECT_EQ(plugin->phase(), 0.5f);
  EXPECT_EQ(CallP(FF_SET_BEATINFO, nullptr, plugin), FF_FAIL);

  SetHostinfoStruct host = {"Test Host", "7.1"};
  EXPECT_EQ(CallP(FF_SET_HOSTINFO, &host, plugin), FF_SUCCESS);
  EXPECT_EQ(plugin->host(), "Test Host");
  EXPECT_EQ(plugin->version(), "7.1");
  // Null strings inside a valid structure are accepted and stored as empty text, replacing the
  // earlier name. A null structure is an error.
  host = {nullptr, nullptr};
  EXPECT_EQ(CallP(FF_SET_HOSTINFO, &host, plugin), FF_SUCCESS);
  EXPECT_EQ(plugin->host(), "");
  EXPECT_EQ(CallP(FF_SET_HOSTINFO, nullptr, plugin), FF_FAIL);

  EXPECT_EQ(Call(FF_SET_SAMPLERATE, 48000, plugin), FF_SUCCESS);
  EXPECT_EQ(plugin->rate(), 48000u);

  FFGLViewportStruct viewport = {0, 0, 1920, 1080};
  EXPECT_EQ(CallP(FF_RESIZE, &viewport, plugin), FF_SUCCESS);
  EXPECT_EQ(plugin->viewport().width, 1920u);
  EXPECT_EQ(plugin->viewport().height, 1080u);
  EXPECT_EQ(CallP(FF_RESIZE, nullptr, plugin), FF_FAIL);
  // A failed resize must leave the last good viewport in place.
  EXPECT_EQ(plugin->viewport().width, 1920u);
}

TEST_F(PlugMainTest, InstanceQueries) {
  TestPlugin* plugin = Instantiate();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(Call(FF_GET_INPUT_STATUS, 0, plugin), 1u);
  EXPECT_EQ(Call(FF_GET_INPUT_STATUS, 1, plugin), FF_FAIL) << "an index past the last input is no input";
  // The largest index would turn into -1 if compared as a signed number and slip past an upper
  // bound check.
  EXPECT_EQ(Call(FF_GET_INPUT_STATUS, 0xFFFFFFFFu, plugin), FF_FAIL);
  // Explicit connect and disconnect reach the plugin without any frame having been drawn.
  EXPECT_EQ(Call(FF_CONNECT, 0, plugin), FF_SUCCESS);
  EXPECT_EQ(Call(FF_DISCONNECT, 0, plugin), FF_SUCCESS);
  EXPECT_EQ(calls().connect, 1);
  EXPECT_EQ(calls().disconnect, 1);
  EXPECT_EQ(Call(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, plugin), FF_FAIL);
  EXPECT_EQ(Call(FF_ENABLE_PLUGIN_CAP, 5, plugin), FF_FAIL);
  EXPECT_EQ(Call(999, 0, plugin), FF_FAIL);

  // The count works both ways: the host sets how many slots it offers, and the call overwrites it
  // with how many were filled. With no events the answer is 0, so even a null slot array is
  // accepted.
  GetParamEventsStruct events = {4, nullptr};
  EXPECT_EQ(CallP(FF_GET_PARAMETER_EVENTS, &events, plugin), FF_SUCCESS);
  EXPECT_EQ(events.numEvents, 0u);
  ParamEventStruct slots[2] = {};
  events = {2, slots};
  EXPECT_EQ(CallP(FF_GET_PARAMETER_EVENTS, &events, plugin), FF_SUCCESS);
  EXPECT_EQ(events.numEvents, 0u);
  EXPECT_EQ(CallP(FF_GET_PARAMETER_EVENTS, nullptr, plugin), FF_FAIL);

  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Success with an empty string means there is no replacement name. The '#' filler proves the
  // terminator was really written.
  GetStringStruct name = {ffgltest::kGain, {buffer, 7}};
  EXPECT_EQ(CallP(FF_GET_PARAM_DISPLAY_NAME, &name, plugin), FF_SUCCESS);
  EXPECT_STREQ(buffer, "") << "the host keeps the real name";
  name.parameterNumber = 99;
  EXPECT_EQ(CallP(FF_GET_PARAM_DISPLAY_NAME, &name, plugin), FF_FAIL);
  EXPECT_EQ(CallP(FF_GET_PARAM_DISPLAY_NAME, nullptr, plugin), FF_FAIL);
}

// The callback is a plain function without a context argument, so the lines it collects have to
// live at file scope.
std::vector<std::string> s_logged;
void Collect(const char* line) { s_logged.emplace_back(line); }

TEST(SetLogCallbackTest, KeepsOneCallbackThatCanBeCleared) {
  s_logged.clear();
  FFGLLog::LogToHost("dropped: no callback yet");
  SetLogCallback(Collect);
  FFGLLog::LogToHost("first");
  // A null line must be dropped before it reaches the callback, since `Collect` would build a
  // std::string from it, which is undefined for null.
  FFGLLog::LogToHost(nullptr);
  // Clearing also keeps later log lines in this process from landing in `s_logged`.
  SetLogCallback(nullptr);
  FFGLLog::LogToHost("dropped again");
  EXPECT_EQ(s_logged, std::vector<std::string>{"first"});
}

}  // namespace
