// The parameters with the thermal effect's table: registration order, groups, option elements, clamping and the
// value texts; and the rules for tables that differ from it. No GL.
#include "plugin/params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ffgl/ffgl.h"
#include "plugin/fx_plugin.h"
#include "tests/support/thermal_schema.h"

namespace {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

// Indices by name, from the schema.
const unsigned kPalette = fxtest::SchemaIndex("Palette"), kLevel = fxtest::SchemaIndex("Level"),
               kSpan = fxtest::SchemaIndex("Span"), kHeatMap = fxtest::SchemaIndex("Heat Map"),
               kMix = fxtest::SchemaIndex("Mix"), kPerson = fxtest::SchemaIndex("Person"),
               kEdgeSoft = fxtest::SchemaIndex("Edge Soft");

// Each test gets a new plugin, so its values start at the defaults of the thermal table. The cases
// further down that expect a refused value to leave the old one in place rely on this.
class ThermalParamsTest : public ::testing::Test {
 protected:
  FxPlugin plugin;  // constructed without any GL context, like the prototype
};

TEST_F(ThermalParamsTest, RegistersElevenInOrderWithGroupsAndDefaults) {
  const std::vector<fxtest::SchemaParam>& schema = fxtest::ThermalSchema();
  ASSERT_EQ(plugin.GetNumParams(), schema.size());
  for (unsigned i = 0; i < plugin.GetNumParams(); ++i) {
    SCOPED_TRACE(schema[i].name);
    const FFGLParamInfo* info = plugin.FindParamInfo(i);
    EXPECT_EQ(info->name, schema[i].name);
    EXPECT_EQ(info->type, schema[i].type);
    EXPECT_EQ(info->group, schema[i].group);
    EXPECT_EQ(info->defaultValue, schema[i].defaultValue);
    // A parameter without options still reports one element, hence the lower bound of 1.
    EXPECT_EQ(plugin.GetNumParamElements(i), std::max<size_t>(schema[i].elements.size(), 1));
    EXPECT_EQ(plugin.GetFloatParameter(i), schema[i].defaultValue);
  }
  // The three special parameters are remembered by index. The fields are signed because -1 stands
  // for a parameter the table does not have, as the odd table below shows.
  EXPECT_EQ(plugin.ParamState().mixIndex, static_cast<int32_t>(kMix));
  EXPECT_EQ(plugin.ParamState().personIndex, static_cast<int32_t>(kPerson));
  EXPECT_EQ(plugin.ParamState().edgeSoftIndex, static_cast<int32_t>(kEdgeSoft));
}

TEST_F(ThermalParamsTest, OptionElementsAreNamedAndIndexed) {
  for (unsigned index : {kPalette, kPerson, kHeatMap}) {
    const std::vector<std::string>& names = fxtest::ThermalSchema()[index].elements;
    const FFGLParamInfo* info = plugin.FindParamInfo(index);
    ASSERT_EQ(info->elements.size(), names.size());
    for (size_t j = 0; j < names.size(); ++j) {
      EXPECT_EQ(info->elements[j].name, names[j]);
      // An option's value is its position as a float, so the range ends at the number of names
      // minus one.
      EXPECT_EQ(info->elements[j].value, static_cast<float>(j));
    }
    EXPECT_EQ(plugin.GetParamRange(index).max, static_cast<float>(names.size() - 1));
  }
}

// stored is what reading the parameter gives afterwards, whether the value was accepted or
// refused.
struct SetCase {
  const char* name;
  unsigned index;
  float value;
  uint32_t result;
  float stored;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class SetParameterTest : public ThermalParamsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetParameterTest, ClampsOrRefuses) {
  const SetCase& c = GetParam();
  EXPECT_EQ(plugin.SetFloatParameter(c.index, c.value), c.result);
  EXPECT_EQ(plugin.GetFloatParameter(c.index), c.stored);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, SetParameterTest,
                         ::testing::Values(SetCase{"PaletteAboveLastOption", kPalette, 7.0f, FF_SUCCESS, 5.0f},
                                           SetCase{"PaletteNegative", kPalette, -3.0f, FF_SUCCESS, 0.0f},
                                           SetCase{"PaletteKeptUnrounded", kPalette, 2.4f, FF_SUCCESS, 2.4f},
                                           SetCase{"PersonAboveLastOption", kPerson, 3.6f, FF_SUCCESS, 3.0f},
                                           SetCase{"HeatMapAboveLastOption", kHeatMap, 1.5f, FF_SUCCESS, 1.0f},
                                           SetCase{"StandardAboveOne", kLevel, 1.5f, FF_SUCCESS, 1.0f},
                                           SetCase{"StandardBelowZero", kLevel, -0.1f, FF_SUCCESS, 0.0f},
                                           SetCase{"StandardInside", kMix, 0.3f, FF_SUCCESS, 0.3f},
                                           SetCase{"NaNKeepsOld", kLevel, kNaN, FF_FAIL, 0.5f},
                                           SetCase{"InfinityKeepsOld", kMix, kInf, FF_FAIL, 1.0f},
                                           SetCase{"MinusInfinityKeepsOld", kPalette, -kInf, FF_FAIL, 0.0f},
                                           SetCase{"IndexPastTheEnd", 11, 0.5f, FF_FAIL, 0.0f},
                                           SetCase{"HugeIndex", 0xFFFFFFFFu, 0.5f, FF_FAIL, 0.0f}),
                         [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

struct DisplayCase {
  const char* name;
  unsigned index;
  float value;
  const char* text;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayTest : public ThermalParamsTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTest, ShowsTheValueAsTheHostSeesIt) {
  const DisplayCase& c = GetParam();
  // Setting a value past the end would be refused, so that case goes straight to the display text,
  // which must be empty and not null.
  if (c.index < plugin.GetNumParams()) {
    ASSERT_EQ(plugin.SetFloatParameter(c.index, c.value), FF_SUCCESS);
  }
  EXPECT_STREQ(plugin.GetParameterDisplay(c.index), c.text);
}

// The text shows the value mapped onto the parameter's display range: "Level" reads -50 at 0.0 and
// 0 at 0.5. Options show their stored number with two decimals and not the option's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayTest,
    ::testing::Values(DisplayCase{"MixFull", kMix, 1.0f, "100 %"}, DisplayCase{"MixHalf", kMix, 0.5f, "50 %"},
                      DisplayCase{"LevelMiddle", kLevel, 0.5f, "0"}, DisplayCase{"LevelLowest", kLevel, 0.0f, "-50"},
                      DisplayCase{"SpanMiddle", kSpan, 0.5f, "35 C"},
                      DisplayCase{"PaletteShowsIndex", kPalette, 2.0f, "2.00"},
                      DisplayCase{"PersonShowsIndex", kPerson, 3.0f, "3.00"},
                      DisplayCase{"EdgeSoft", kEdgeSoft, 0.25f, "25 %"}, DisplayCase{"IndexPastTheEnd", static_cast<unsigned>(fxtest::ThermalSchema().size()), 0.0f, ""}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST_F(ThermalParamsTest, NoTextParameters) {
  // The loop deliberately runs one index past the last parameter, so an unknown index is covered
  // by the same two checks.
  for (unsigned i = 0; i <= plugin.GetNumParams(); ++i) {
    EXPECT_EQ(plugin.SetTextParameter(i, "text"), FF_FAIL);
    EXPECT_STREQ(plugin.GetTextParameter(i), "");
  }
}

// A caller cannot tell this 0 from a stored one and has to compare the index with GetNumParams.
TEST_F(ThermalParamsTest, ValuesOutOfRangeReadAsZero) { EXPECT_EQ(plugin.GetFloatParameter(11), 0.0f); }

// Works on fxp::Params alone, without a plugin. The value 2.5 is the telling one: rounding halves
// to even would give 2 instead of 3. As the stored value stays unrounded, the rounding happens
// when the mode is read.
TEST(PersonModeTest, RoundsHalvesAwayFromZero) {
  fxp::Params params;
  params.Build(fx::kEffect);
  for (auto [value, mode] : {std::pair{2.5f, 3}, std::pair{2.4f, 2}, std::pair{0.49f, 0}, std::pair{3.0f, 3}}) {
    ASSERT_EQ(params.Set(kPerson, value, 4), FF_SUCCESS);
    EXPECT_EQ(params.PersonMode(), mode) << value;
  }
}

// Tables unlike the thermal one.
const fx::ParamDef kOddParams[] = {
    {"Bare", fx::kOptionParam, 0.0f, nullptr, nullptr, nullptr},        // option without an options text
    {"Pair", fx::kOptionParam, 1.0f, "", "A||", nullptr},               // empty pieces are elements too
    {"Loud", fx::kStandardParam, 1.5f, "Odd", nullptr, "0|10|%s"},      // default outside 0..1, unusable format
    {"Plain", fx::kStandardParam, 0.5f, nullptr, nullptr, "nonsense"},  // display text without numbers
    {"Flag", fx::kBooleanParam, 0.7f, nullptr, nullptr, nullptr},
    {"Kick", fx::kEventParam, 1.0f, nullptr, nullptr, nullptr},
};
// The 6 has to match the number of rows in kOddParams. With no flags set there are no subject
// parameters, and no factory is needed because these tests never initialise GL.
const fx::EffectDef kOdd = {"ODD1", "Odd", "odd", "", 0, kOddParams, 6, nullptr};

TEST(OddTableTest, RegistersWithoutSubjectParameters) {
  FxPlugin plugin(kOdd);
  ASSERT_EQ(plugin.GetNumParams(), 7u) << "the table and Mix";
  EXPECT_EQ(plugin.FindParamInfo(6)->name, "Mix");
  EXPECT_EQ(plugin.ParamState().personIndex, -1);
  EXPECT_EQ(plugin.ParamState().edgeSoftIndex, -1);

  const FFGLParamInfo* bare = plugin.FindParamInfo(0);
  ASSERT_EQ(bare->elements.size(), 1u);
  EXPECT_EQ(bare->elements[0].name, "");
  EXPECT_EQ(plugin.SetFloatParameter(0, 0.7f), FF_SUCCESS);
  // The set succeeds, but the range of a single option is 0 to 0, so 0.7 is clamped away.
  EXPECT_EQ(plugin.GetFloatParameter(0), 0.0f) << "one element: the only value is 0";

  const FFGLParamInfo* pair = plugin.FindParamInfo(1);
  // Two separators make three pieces: "A" and two empty names.
  ASSERT_EQ(pair->elements.size(), 3u);
  EXPECT_EQ(pair->elements[0].name, "A");
  EXPECT_EQ(pair->elements[2].name, "");
  EXPECT_EQ(pair->group, "");

  EXPECT_EQ(plugin.FindParamInfo(2)->defaultValue, 1.5f) << "the table's default, unclamped";
  EXPECT_EQ(plugin.FindParamInfo(4)->type, ffgl::FF_TYPE_BOOLEAN);
  // A boolean's default is registered as on or off, so 0.7 becomes 1. An event is always
  // registered as 0, whatever the table says, as the check on "Kick" below shows.
  EXPECT_EQ(plugin.FindParamInfo(4)->defaultValue, 1.0f);
  EXPECT_EQ(plugin.FindParamInfo(5)->type, ffgl::FF_TYPE_EVENT);
  EXPECT_EQ(plugin.FindParamInfo(5)->defaultValue, 0.0f);
}

TEST(OddTableTest, DisplayFallsBackToTwoDecimals) {
  FxPlugin plugin(kOdd);
  // The default of 1.5 lies outside the range, so a known value is set first.
  ASSERT_EQ(plugin.SetFloatParameter(2, 0.5f), FF_SUCCESS);
  // 0.5 in a range of 0 to 10 is 5. Passing a float to "%s" would make printf read it as a
  // pointer, so the plain two-decimal format is used instead.
  EXPECT_STREQ(plugin.GetParameterDisplay(2), "5.00") << "range kept, a format that reads no float is not used";
  EXPECT_STREQ(plugin.GetParameterDisplay(3), "0.50");
  // Nothing was set here, so the text shows the 0.7 held from the table, although the registered
  // default of the same parameter is 1.
  EXPECT_STREQ(plugin.GetParameterDisplay(4), "0.70");
}

// A text with n separators gives n + 1 names. Null and the empty text both give a single empty
// name, so an option never ends up without elements, which is what "Bare" relies on above.
TEST(SplitOptionsTest, KeepsEmptyPieces) {
  EXPECT_EQ(fx::OptionNames(nullptr), std::vector<std::string>{""});
  EXPECT_EQ(fx::OptionNames(""), std::vector<std::string>{""});
  EXPECT_EQ(fx::OptionNames("|"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(fx::OptionNames("a|b c"), (std::vector<std::string>{"a", "b c"}));
}

}  // namespace
