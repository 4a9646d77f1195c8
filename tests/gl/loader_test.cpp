// fx::LoadGl on the headless EGL context of the GL tests: every function of the list is found, and a load that
// cannot find one (hidden from the look-up, or no context current on the thread) names it and changes no pointer.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <vector>

#include "gl/gl_api.h"
#include "tests/support/gl_test.h"

namespace {

using fxtest::Context;
using fxtest::GlTest;

struct Function {
  const char* name;
  void* (*pointer)();
};

const Function kFunctions[] = {
#define FX_GL(type, name) {#name, [] { return reinterpret_cast<void*>(fx::glfn::name); }},
#include "gl/gl_functions.h"
#undef FX_GL
};
constexpr int kCount = static_cast<int>(std::size(kFunctions));

std::vector<void*> Pointers() {
  std::vector<void*> pointers;
  for (const Function& f : kFunctions) pointers.push_back(f.pointer());
  return pointers;
}

class LoaderTest : public GlTest {
 protected:
  // Whatever a test did, the process ends up with every function loaded from the context again.
  void TearDown() override {
    ASSERT_TRUE(Context().MakeCurrent());
    fx::ReloadGlForTests(nullptr);
    const char* missing = nullptr;
    ASSERT_TRUE(fx::LoadGl(&missing)) << missing;
  }
};

TEST_F(LoaderTest, FindsEveryFunctionOfTheListInTheContext) {
  fx::ReloadGlForTests(nullptr);
  const char* missing = nullptr;
  ASSERT_TRUE(fx::LoadGl(&missing)) << "the context has no " << missing;
  for (const Function& f : kFunctions) EXPECT_NE(f.pointer(), nullptr) << f.name;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_GE(version[0], '4') << version;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

enum class Where { kNone, kFirst, kMiddle, kLast };

int IndexOf(Where where) {
  switch (where) {
    case Where::kFirst:
      return 0;
    case Where::kMiddle:
      return kCount / 2;
    case Where::kLast:
      return kCount - 1;
    case Where::kNone:
      break;
  }
  return -1;
}

struct FailedLoad {
  const char* label;
  Where hidden;    // the function the look-up cannot find
  bool current;    // whether the context is current on the loading thread
  Where reported;  // the function the load names as missing
};

void PrintTo(const FailedLoad& c, std::ostream* os) { *os << c.label; }

const FailedLoad kFailedLoads[] = {
    {"FirstFunctionMissing", Where::kFirst, true, Where::kFirst},
    {"MiddleFunctionMissing", Where::kMiddle, true, Where::kMiddle},
    {"LastFunctionMissing", Where::kLast, true, Where::kLast},
    {"NoContextCurrent", Where::kNone, false, Where::kFirst},
};

class FailedLoadTest : public LoaderTest, public ::testing::WithParamInterface<FailedLoad> {};

TEST_P(FailedLoadTest, NamesTheFunctionAndChangesNoPointer) {
  const FailedLoad& c = GetParam();
  const std::vector<void*> before = Pointers();
  const int hidden = IndexOf(c.hidden);
  fx::ReloadGlForTests(hidden >= 0 ? kFunctions[hidden].name : nullptr);
  if (!c.current) Context().ReleaseCurrent();
  const char* missing = nullptr;
  const bool loaded = fx::LoadGl(&missing);
  ASSERT_TRUE(Context().MakeCurrent());
  EXPECT_FALSE(loaded);
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(missing, kFunctions[IndexOf(c.reported)].name);
  EXPECT_EQ(Pointers(), before) << "a failed load leaves every pointer as it was";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL still works through the pointers loaded before";
  // A failed load is not remembered: the next call looks again, and succeeds once nothing is hidden any more.
  EXPECT_EQ(fx::LoadGl(nullptr), hidden < 0);
}

INSTANTIATE_TEST_SUITE_P(Loader, FailedLoadTest, ::testing::ValuesIn(kFailedLoads),
                         [](const ::testing::TestParamInfo<FailedLoad>& info) { return info.param.label; });

}  // namespace
