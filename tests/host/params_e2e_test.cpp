// Parameter values through plugMain on a live instance: what the host reads back and the text it shows.
#include <limits>
#include <ostream>

#include "tests/host/e2e_support.h"

namespace fxtest {
namespace {

using namespace ffgl;

// One value sent to one parameter and what should follow. When accepted is false, stored is not
// compared; a null display skips the text check.
struct ValueCase {
  const char* name;
  const char* param;
  float sent;
  bool accepted;
  float stored;         // read back with code 9
  const char* display;  // code 7
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValueCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// PluginTest already supplies the fixture base, so only the parameter interface is added;
// TestWithParam would bring in a second ::testing::Test.
class ParamValues : public PluginTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ParamValues, StoredAndShownAsTheHostSeesThem) {
  const ValueCase& c = GetParam();
  Start(instance_, 32, 32);
  const uint32_t index = Index(c.param);
  // Read before the set, so that a refused value can be shown to leave the parameter as it was.
  const float before = instance_.GetParam(index);
  EXPECT_EQ(instance_.SetParam(index, c.sent), c.accepted ? FF_SUCCESS : FF_FAIL);
  // Exact float comparison is intended: an accepted value must come back without any rounding.
  EXPECT_EQ(instance_.GetParam(index), c.accepted ? c.stored : before);
  if (c.display) {
    EXPECT_EQ(instance_.Display(index), c.display);
  }
  ExpectBaseline(instance_.output().fbo, "a parameter value");
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Finite values out of range are accepted and clamped: Palette 7 is stored as 5, Person 3.6 as 3,
// Soft 1.5 as 1 and Noise -0.1 as 0. An option value inside its range is not rounded, so 2.4 stays
// 2.4. NaN and the infinities are refused, and their rows expect the text of the untouched
// starting value, such as "55 %" for Scanlines. Shown text can use another scale: Level 0 reads
// "-50" and 0.5 reads "0".
INSTANTIATE_TEST_SUITE_P(Thermal, ParamValues,
                         ::testing::Values(ValueCase{"MixFull", "Mix", 1.0f, true, 1.0f, "100 %"},
                                           ValueCase{"LevelMiddle", "Level", 0.5f, true, 0.5f, "0"},
                                           ValueCase{"LevelLow", "Level", 0.0f, true, 0.0f, "-50"},
                                           ValueCase{"SpanMiddle", "Span", 0.5f, true, 0.5f, "35 C"},
                                           ValueCase{"SpanHigh", "Span", 1.0f, true, 1.0f, "60 C"},
                                           ValueCase{"BodyHeat", "Body Heat", 0.9f, true, 0.9f, "90 %"},
                                           ValueCase{"EdgeSoft", "Edge Soft", 0.25f, true, 0.25f, "25 %"},
                                           ValueCase{"PaletteElement", "Palette", 2.0f, true, 2.0f, "2.00"},
                                           ValueCase{"PalettePastTheEnd", "Palette", 7.0f, true, 5.0f, "5.00"},
                                           ValueCase{"PaletteNegative", "Palette", -3.0f, true, 0.0f, nullptr},
                                           ValueCase{"PaletteUnrounded", "Palette", 2.4f, true, 2.4f, nullptr},
                                           ValueCase{"PersonPastTheEnd", "Person", 3.6f, true, 3.0f, nullptr},
                                           ValueCase{"HeatMapElement", "Heat Map", 1.0f, true, 1.0f, "1.00"},
                                           ValueCase{"StandardAbove", "Soft", 1.5f, true, 1.0f, "100 %"},
                                           ValueCase{"StandardBelow", "Noise", -0.1f, true, 0.0f, "0 %"},
                                           ValueCase{"NotANumber", "Mix", kNaN, false, 0, "100 %"},
                                           ValueCase{"Infinite", "Scanlines", kInf, false, 0, "55 %"},
                                           ValueCase{"NegativeInfinite", "Scanlines", -kInf, false, 0, "55 %"}),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

class Instances : public PluginTest {};

TEST_F(Instances, IndexPastTheEndIsRefused) {
  Start(instance_, 32, 32);
  // The count is the first index with no parameter behind it.
  const uint32_t count = static_cast<uint32_t>(plugin().params().size());
  EXPECT_EQ(instance_.SetParam(count, 0.5f), FF_FAIL);
  EXPECT_EQ(instance_.Display(count), "");
}

TEST_F(Instances, StartFromTheDefaults) {
  Start(instance_, 32, 32);
  // Compares two separate answers from the module: the default listed before any instance existed,
  // and the value a new instance holds before anything is set.
  for (const host::ParamInfo& p : plugin().params()) EXPECT_EQ(instance_.GetParam(p.index), p.defaultValue) << p.name;
}

}  // namespace
}  // namespace fxtest
