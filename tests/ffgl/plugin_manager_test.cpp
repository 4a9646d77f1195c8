// Parameter bookkeeping of the SDK layer: index rules of registration and what the host is told.
#include "ffgl/plugin_manager.h"

#include <gtest/gtest.h>

namespace {

using namespace ffgl;

// Checks the manager's parameter table directly, without plugMain or a plugin. An index equal to
// the current count appends, a lower one replaces the whole entry including its type, and a higher
// one is refused. Options also carry elements, which fix the range reported to the host.
TEST(PluginManagerTest, RegistrationAppendsOrReplacesButNeverLeavesGaps) {
  CFFGLPluginManager sdk;
  EXPECT_TRUE(sdk.SetParamInfo(0, "A", FF_TYPE_STANDARD, 0.5f));
  EXPECT_FALSE(sdk.SetParamInfo(2, "Gap", FF_TYPE_STANDARD, 0.5f));
  EXPECT_TRUE(sdk.SetParamInfo(1, "B", FF_TYPE_BOOLEAN, true));
  EXPECT_EQ(sdk.GetNumParams(), 2u);
  EXPECT_TRUE(sdk.SetOptionParamInfo(0, "A2", 2, 1.0f));
  ASSERT_NE(sdk.FindParamInfo(0), nullptr);
  EXPECT_EQ(sdk.FindParamInfo(0)->name, "A2");
  EXPECT_EQ(sdk.FindParamInfo(0)->type, FF_TYPE_OPTION);
  EXPECT_EQ(sdk.FindParamInfo(1)->defaultValue, 1.0f);
  EXPECT_EQ(sdk.FindParamInfo(2), nullptr);
}

TEST(PluginManagerTest, OptionElementsStartIndexedAndUnnamed) {
  CFFGLPluginManager sdk;
  ASSERT_TRUE(sdk.SetOptionParamInfo(0, "Mode", 3, 0.0f));
  const FFGLParamInfo* info = sdk.FindParamInfo(0);
  ASSERT_EQ(info->elements.size(), 3u);
  EXPECT_EQ(info->elements[2].name, "");
  // An element's value starts as its own index, so an option is usable before any element is
  // named.
  EXPECT_EQ(info->elements[2].value, 2.0f);
  EXPECT_TRUE(sdk.SetParamElementInfo(0, 2, "Last", 2.0f));
  // Naming fills existing elements; it does not add one.
  EXPECT_FALSE(sdk.SetParamElementInfo(0, 3, "Beyond", 3.0f));
  EXPECT_FALSE(sdk.SetParamElementInfo(1, 0, "No parameter", 0.0f));
  EXPECT_EQ(sdk.GetParamRange(0).max, 2.0f);
}

TEST(PluginManagerTest, SingleElementOptionRangesOverOneValue) {
  CFFGLPluginManager sdk;
  ASSERT_TRUE(sdk.SetOptionParamInfo(0, "Only", 1, 0.0f));
  EXPECT_EQ(sdk.GetParamRange(0).min, 0.0f);
  // The maximum is the element count minus one, so a single element gives 0 to 0.
  EXPECT_EQ(sdk.GetParamRange(0).max, 0.0f);
  EXPECT_EQ(sdk.GetNumParamElements(0), 1u);
  // An unknown parameter reports no elements.
  EXPECT_EQ(sdk.GetNumParamElements(1), 0u);
}

}  // namespace
