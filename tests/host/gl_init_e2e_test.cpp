// GL initialisation through the test build of the real module when the host's context lacks one GL function: the
// instance is refused with one log line naming the function, nothing crashes (under CTest each case runs in a fresh
// process, where the module has never loaded a single GL function), the host's GL state is left alone, and once the
// function is back the module loads its functions and draws.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/module_loader.h"
#include "tests/host/e2e_support.h"

namespace fxtest {
namespace {

using namespace ffgl;

using HideGlFunction = void (*)(const char* name);

struct HiddenCase {
  const char* label;
  const char* function;
};

void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.label << " (" << c.function << ")"; }

// One function the module calls while setting up an instance, one it calls only in frames with the analysis on:
// the whole list is checked when GL is first initialised, not each function on first use.
const HiddenCase kHidden[] = {
    {"UsedAtSetUp", "glGenVertexArrays"},
    {"UsedOnlyByTheAnalysis", "glFenceSync"},
};

class MissingGlFunction : public GlTest, public ::testing::WithParamInterface<HiddenCase> {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    std::string error;
    ASSERT_TRUE(hooked_.Open(FX_HOOKED_MODULE_PATH, &error)) << error;
    // The host keeps the module's handle to itself; the hook is looked up in the module it has loaded, which stays
    // loaded until TearDown closes it.
    hide_ = reinterpret_cast<HideGlFunction>(host::LoadedModuleSymbol(FX_HOOKED_MODULE_PATH, "FxTestHideGlFunction"));
    ASSERT_NE(hide_, nullptr) << "the test build exports FxTestHideGlFunction";
  }
  void TearDown() override {
    if (hide_) hide_(nullptr);
    instance_.Destroy();
    hooked_.Close();
  }

  host::LoadedPlugin hooked_;
  HideGlFunction hide_ = nullptr;
  host::Instance instance_;
};

TEST_P(MissingGlFunction, RefusesTheInstanceWithOneLineNamingIt) {
  const std::string expected =
      std::string("Qel FX Thermal: GL init failed: the host's GL context has no ") + GetParam().function;
  host::ClearLog();
  hide_(GetParam().function);
  std::string error;
  EXPECT_FALSE(instance_.Create(hooked_.module(), 64, 64, &error));
  EXPECT_EQ(host::LogLines(), std::vector<std::string>{expected});
  ExpectBaseline(0, "a refused instantiate");

  // The same context with the function back: the module looks its functions up again and draws.
  hide_(nullptr);
  ASSERT_TRUE(instance_.Create(hooked_.module(), 64, 64, &error)) << error;
  ExpectBaseline(instance_.output().fbo, "instantiate");
  ASSERT_TRUE(instance_.SetInput(TestPicture(64, 64)));
  ASSERT_EQ(instance_.Process(), FF_SUCCESS);
  host::Image out;
  ASSERT_TRUE(instance_.ReadOutput(out));
  const host::Image black{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0)};
  EXPECT_GT(MaxDifference(out, black), 0) << "the frame was drawn";
  const GLuint fbo = instance_.output().fbo;
  instance_.Deinstantiate();
  ExpectBaseline(fbo, "de-instantiate");
}

INSTANTIATE_TEST_SUITE_P(InTheHostContext, MissingGlFunction, ::testing::ValuesIn(kHidden),
                         [](const ::testing::TestParamInfo<HiddenCase>& info) { return info.param.label; });

}  // namespace
}  // namespace fxtest
