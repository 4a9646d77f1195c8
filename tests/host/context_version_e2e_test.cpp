// The module in host contexts of several OpenGL versions, each made by a host of its own in a child process
// (context_host.cpp), since Mesa gives an older context than its newest only when MESA_GL_VERSION_OVERRIDE and
// MESA_GLSL_VERSION_OVERRIDE say so before the context exists. Below 4.1 the instance is refused with one log line
// naming the version the context has and the one the plugin needs, with nothing crashed and no GL error or state
// change left behind; in a 4.1 core context and in a 4.x compatibility profile it draws the look exactly as in the
// tests' own 4.1 core context.
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/e2e_support.h"
#include "tests/support/child_process.h"

namespace fxtest {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 96, kHeight = 54;

struct ContextCase {
  const char* label;
  std::vector<std::string> mesa;  // Mesa's environment in the child
  int major, minor;               // what the child's host asks for; below 3.2 a compatibility context
  const char* reports;            // part of the version text the context gives
  bool accepted;
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.label; }

// Mesa told to make OpenGL 2.1 (GLSL 1.20) or 3.3 (GLSL 3.30) at most.
const std::vector<std::string> kMesa21 = {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"};
const std::vector<std::string> kMesa33 = {"MESA_GL_VERSION_OVERRIDE=3.3", "MESA_GLSL_VERSION_OVERRIDE=330"};

const ContextCase kContexts[] = {
    {"OpenGL21", kMesa21, 2, 1, "2.1 ", false},
    {"OpenGL33Core", kMesa33, 3, 3, "3.3 (Core Profile)", false},
    {"OpenGL41Core", {}, 4, 1, "(Core Profile)", true},
    {"OpenGL4Compatibility", {}, 2, 1, "(Compatibility Profile)", true},
};

// What the child host said, by kind of line.
struct HostRun {
  int status = -1;
  std::string all;
  std::string version;  // the context's version text
  std::vector<std::string> instantiate, glError, state, frame, log;
};

HostRun RunHost(const ContextCase& c, const std::string& input, const std::string& output) {
  const fs::path said =
      fs::temp_directory_path() / ("fx-context-host-" + std::string(c.label) + "-" + std::to_string(getpid()));
  HostRun run;
  run.status =
      RunChild({FX_CONTEXT_HOST, ModulePath(), std::to_string(c.major), std::to_string(c.minor), input, output},
               EnvironmentWith(c.mesa, {"MESA_GL_VERSION_OVERRIDE", "MESA_GLSL_VERSION_OVERRIDE"}), said.string());
  run.all = ReadWhole(said.string());
  fs::remove(said);
  std::istringstream lines(run.all);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    const std::string kind = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (kind == "context") run.version = rest.substr(rest.find(" / ") + 3);
    if (kind == "instantiate") run.instantiate.push_back(rest);
    if (kind == "gl-error") run.glError.push_back(rest);
    if (kind == "state") run.state.push_back(rest);
    if (kind == "frame") run.frame.push_back(rest);
    if (kind == "log") run.log.push_back(rest);
  }
  return run;
}

// The frame the child host draws, as drawn here in the tests' own 4.1 core context.
host::Image ReferenceFrame(const host::Image& input) {
  host::Instance instance;
  std::string error;
  EXPECT_TRUE(instance.Create(ThermalPlugin().module(), kWidth, kHeight, &error)) << error;
  instance.SetParam(static_cast<uint32_t>(host::FindParam(ThermalPlugin().params(), "Noise")), 0);
  instance.SetParam(static_cast<uint32_t>(host::FindParam(ThermalPlugin().params(), "Person")), 3);
  host::Image out;
  EXPECT_TRUE(instance.SetInput(input));
  EXPECT_EQ(instance.Process(), ffgl::FF_SUCCESS);
  EXPECT_TRUE(instance.ReadOutput(out));
  instance.Destroy();
  return out;
}

class HostContext : public GlTest, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(HostContext, RefusedBelow41WithTheVersionsNamedElseDrawsTheLook) {
  const ContextCase& c = GetParam();
  const std::string base =
      (fs::temp_directory_path() / ("fx-context-" + std::string(c.label) + "-" + std::to_string(getpid()))).string();
  const host::Image input = TestPicture(kWidth, kHeight);
  std::string error;
  ASSERT_TRUE(host::WritePng(base + "-in.png", input, &error)) << error;
  const HostRun run = RunHost(c, base + "-in.png", base + "-out.png");
  fs::remove(base + "-in.png");
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.version.find(c.reports), std::string::npos) << "the context Mesa gave: " << run.all;
  EXPECT_EQ(run.glError, std::vector<std::string>{"0x0000"}) << run.all;
  EXPECT_EQ(run.state, std::vector<std::string>{}) << run.all;
  if (!c.accepted) {
    EXPECT_EQ(run.instantiate, std::vector<std::string>{"refused"}) << run.all;
    const std::string expected = "Qel FX Thermal: GL init failed: the host's GL context has version \"" + run.version +
                                 "\"; the plugin needs OpenGL 4.1 or later";
    EXPECT_EQ(run.log, std::vector<std::string>{expected}) << run.all;
    return;
  }
  EXPECT_EQ(run.instantiate, std::vector<std::string>{"accepted"}) << run.all;
  EXPECT_EQ(run.log, std::vector<std::string>{}) << run.all;
  ASSERT_EQ(run.frame, std::vector<std::string>{"drawn"}) << run.all;
  host::Image drawn;
  ASSERT_TRUE(host::ReadImage(base + "-out.png", drawn, &error)) << error;
  fs::remove(base + "-out.png");
  const host::Image reference = ReferenceFrame(input);
  EXPECT_GT(MaxDifference(reference, input), 40) << "the look differs from its input";
  EXPECT_LE(MaxDifference(drawn, reference), 1) << "drawn in " << run.version;
}

INSTANTIATE_TEST_SUITE_P(Mesa, HostContext, ::testing::ValuesIn(kContexts),
                         [](const ::testing::TestParamInfo<ContextCase>& info) { return info.param.label; });

}  // namespace
}  // namespace fxtest
