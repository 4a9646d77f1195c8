// Fixture for GL tests: one headless OpenGL 4.1 core context per test binary, current on the test thread.
#pragma once

#include <gtest/gtest.h>

#include "host/gl_context.h"

namespace fxtest {

// The shared context; created on first use. Tests call GL directly afterwards.
host::GlContext& Context();

class GlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Context().valid()) << Context().error(); }
  void SetUp() override { ASSERT_TRUE(Context().MakeCurrent()); }
};

}  // namespace fxtest
