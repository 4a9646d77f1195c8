// A host may send parameter values, beat information and metadata queries from outside its render pass, with no GL
// context current or with another one current. The plugin must make no GL call there: values still take effect,
// no other context is touched, and the frame that follows renders with them.
#include <functional>
#include <ostream>

#include "host/gl_objects.h"
#include "host/metadata.h"
#include "tests/host/e2e_support.h"

namespace fxtest {
namespace {

using namespace ffgl;

// A second context that stands in for "some other GL work of the host" while the plugin is called off its pass.
host::GlContext& Decoy() {
  static host::GlContext* decoy = [] {
    auto* made = new host::GlContext;  // never destroyed: it shares the EGL display with the test context
    EXPECT_TRUE(made->Create(4, 1)) << made->error();
    return made;
  }();
  return *decoy;
}

// Everything a host may do outside instantiate, process, resize and de-instantiate.
void OffPassCalls(const host::LoadedPlugin& plugin, host::Instance& instance) {
  const uint32_t mix = static_cast<uint32_t>(host::FindParam(plugin.params(), "Mix"));
  const uint32_t palette = static_cast<uint32_t>(host::FindParam(plugin.params(), "Palette"));
  EXPECT_EQ(instance.SetParam(palette, 3.0f), FF_SUCCESS);
  EXPECT_EQ(instance.SetParam(mix, 0.0f), FF_SUCCESS);
  EXPECT_EQ(instance.GetParam(mix), 0.0f);
  EXPECT_EQ(instance.Display(mix), "0 %");
  for (const host::ParamInfo& p : plugin.params()) instance.Display(p.index);
  EXPECT_EQ(instance.SetBeat(140, 0.5f), FF_SUCCESS);
  EXPECT_EQ(instance.SetTime(12.5), FF_SUCCESS);
  host::PluginInfo info;
  std::vector<host::ParamInfo> params;
  std::string error;
  EXPECT_TRUE(host::ReadPluginInfo(plugin.module(), info, &error)) << error;
  EXPECT_TRUE(host::ReadParams(plugin.module(), params, &error)) << error;
  EXPECT_EQ(params.size(), plugin.params().size());
}

class OffPass : public PluginTest {};

TEST_F(OffPass, CallsWithNoContextCurrentTakeEffect) {
  Start(instance_, 64, 48);
  ASSERT_EQ(instance_.Process(), FF_SUCCESS);
  Context().ReleaseCurrent();
  OffPassCalls(plugin(), instance_);
  ASSERT_TRUE(Context().MakeCurrent());
  ExpectBaseline(instance_.output().fbo, "calls without a context");
  ASSERT_EQ(instance_.Process(), FF_SUCCESS);
  host::Image out;
  ASSERT_TRUE(instance_.ReadOutput(out));
  EXPECT_EQ(MaxDifference(out, TestPicture(64, 48)), 0) << "Mix 0, sent without a context, makes a plain copy";
}

TEST_F(OffPass, CallsLeaveAnotherCurrentContextUntouched) {
  Start(instance_, 64, 48);
  ASSERT_EQ(instance_.Process(), FF_SUCCESS);
  ASSERT_TRUE(Decoy().MakeCurrent());
  while (glGetError() != GL_NO_ERROR) {
  }
  OffPassCalls(plugin(), instance_);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectBaseline(0, "calls with another context current");
  for (GLuint name = 1; name <= 8; ++name) {
    EXPECT_FALSE(glIsTexture(name) || glIsBuffer(name) || glIsProgram(name) || glIsShader(name) ||
                 glIsFramebuffer(name) || glIsVertexArray(name))
        << "GL object " << name << " appeared in a context the plugin was not given";
  }
  ASSERT_TRUE(Context().MakeCurrent());
  ASSERT_EQ(instance_.Process(), FF_SUCCESS);
}

}  // namespace
}  // namespace fxtest
