// fx::Program, fx::Compile and fx::Glsl on a real GL context: the uniform cache, and compile and link failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/shaders.h"
#include "gl/gl.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_spy.h"
#include "tests/support/gl_test.h"
#include "tests/support/log_capture.h"

namespace {

using fxtest::GlTest;

// Builds tiny shader pairs on a live context and checks what a build, a failed build and a release
// leave behind in the program's id, its cache of uniform locations and the log. A spy counts the
// location queries that reach GL, which tells a cached answer from a fresh one. The failure tests
// first build a working program, so that they also show a failed rebuild dropping the old id and
// cache.
const char* const kVS = R"(#version 410 core
void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";

// Two live uniforms and a float array.
const char* const kFS = R"(#version 410 core
uniform vec2 uA;
uniform float uB;
uniform float uP[4];
out vec4 fragColor;
void main() { fragColor = vec4(uA, uB, uP[3]); }
)";

// uB only; uA is gone.
const char* const kOtherFS = R"(#version 410 core
uniform float uB;
out vec4 fragColor;
void main() { fragColor = vec4(uB); }
)";

// Fails in either stage: the name is undeclared, and gl_Position does not exist in a fragment
// shader, where the Compile test also tries this source.
const char* const kBadVS = "#version 410 core\nvoid main() { gl_Position = undefinedThing; }\n";
const char* const kBadFS = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = nope(); }\n";
// Compiles on its own, but a program needs a main in every stage: the link fails.
const char* const kNoMainFS = "#version 410 core\nout vec4 fragColor;\nvoid helper() { fragColor = vec4(1.0); }\n";

class ProgramTest : public GlTest {
 protected:
  // Release accepts a program that holds nothing, so this also suits tests that released it
  // themselves or whose build failed.
  void TearDown() override { program.Release(); }
  fx::Program program;
};

TEST_F(ProgramTest, LocationsComeFromGlOncePerBuildAndName) {
  ASSERT_TRUE(program.Build(kVS, kFS, "cache"));
  // Made after the build, so that the count covers just the look-ups below.
  fxtest::UniformLocationSpy spy;
  const GLint a = program.Loc("uA");
  EXPECT_GE(a, 0);
  EXPECT_EQ(program.Loc("uMissing"), -1);
  EXPECT_EQ(spy.calls(), 2);
  EXPECT_EQ(program.Loc("uA"), a);
  EXPECT_EQ(program.Loc("uMissing"), -1);
  EXPECT_EQ(spy.calls(), 2) << "hits and misses are answered from the cache";
  // This direct query passes through the spy as well and brings its count to 3.
  EXPECT_EQ(a, glGetUniformLocation(program.id, "uA"));

  // "uP" and "uP[0]" are separate entries, looked up by exact name.
  program.Loc("uP[0]");
  // GL gives both spellings the location of the array's first element, but the cache compares
  // text. Each spelling costs one query and the repeat costs none: 3 + 2 = 5.
  program.Loc("uP");
  program.Loc("uP[0]");
  EXPECT_EQ(spy.calls(), 5);  // the check against GL above, plus two
  ASSERT_EQ(program.cache.size(), 4u);
  EXPECT_EQ(program.cache[0].name, "uA");
  EXPECT_EQ(program.cache[1].name, "uMissing");
  EXPECT_EQ(program.cache[1].loc, -1);
  EXPECT_EQ(program.cache[2].name, "uP[0]");
  EXPECT_EQ(program.cache[3].name, "uP");
}

TEST_F(ProgramTest, NamesSharingAPrefixAreDifferentEntries) {
  ASSERT_TRUE(program.Build(kVS, kFS, "prefix"));
  EXPECT_EQ(program.Loc("uB"), glGetUniformLocation(program.id, "uB"));
  // One name is shorter than the cached "uB" and the next is longer, so a comparison cut to either
  // length would wrongly return uB's location.
  EXPECT_EQ(program.Loc("u"), -1);
  EXPECT_EQ(program.Loc("uBx"), -1);
  EXPECT_EQ(program.Loc("uB"), glGetUniformLocation(program.id, "uB"));
  EXPECT_EQ(program.cache.size(), 3u);
}

TEST_F(ProgramTest, RebuildEmptiesTheCache) {
  ASSERT_TRUE(program.Build(kVS, kFS, "first"));
  ASSERT_GE(program.Loc("uA"), 0);
  const GLuint first = program.id;
  ASSERT_TRUE(program.Build(kVS, kOtherFS, "second"));
  EXPECT_TRUE(program.cache.empty());
  // GL may give the freed name to the new program. The old name is therefore tested only when the
  // two differ.
  EXPECT_FALSE(glIsProgram(first) && first != program.id) << "the old program is deleted";
  EXPECT_EQ(program.Loc("uA"), -1) << "a stale location must not survive the rebuild";
  EXPECT_EQ(program.Loc("uB"), glGetUniformLocation(program.id, "uB"));
}

TEST_F(ProgramTest, FailedBuildAnswersMinusOneWithoutGl) {
  fxtest::LogCapture log;
  ASSERT_TRUE(program.Build(kVS, kFS, "live"));
  ASSERT_GE(program.Loc("uA"), 0);
  EXPECT_FALSE(program.Build(kVS, kBadFS, "broken"));
  EXPECT_EQ(program.id, 0u);
  EXPECT_TRUE(program.cache.empty());
  fxtest::UniformLocationSpy spy;
  // With id 0 there is no program to ask, so -1 is stored without a GL call and the second call
  // finds that one entry.
  EXPECT_EQ(program.Loc("uA"), -1);
  EXPECT_EQ(program.Loc("uA"), -1);
  EXPECT_EQ(spy.calls(), 0);
  ASSERT_EQ(program.cache.size(), 1u);
  EXPECT_EQ(program.cache[0].loc, -1);
}

TEST_F(ProgramTest, ReleaseEmptiesTheRecordAndAcceptsAnEmptyOne) {
  program.Release();
  EXPECT_EQ(program.id, 0u);
  ASSERT_TRUE(program.Build(kVS, kFS, "release"));
  const GLuint id = program.id;
  program.Loc("uA");
  program.Release();
  EXPECT_EQ(program.id, 0u);
  EXPECT_TRUE(program.cache.empty());
  // The program was never made current, so its deletion takes effect at once; one in use would
  // only be marked for deletion.
  EXPECT_FALSE(glIsProgram(id));
  program.Release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProgramTest, SetTexBindsEvenWithoutTheUniformAndLeavesTheUnitActive) {
  ASSERT_TRUE(program.Build(kVS, kFS, "settex"));
  glUseProgram(program.id);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  // The sampler's location is -1, which GL ignores without an error when a uniform is set, so the
  // texture binding must not depend on finding the uniform.
  program.SetTex("uNoSuchSampler", 3, tex, GL_TEXTURE_2D);
  GLint active = 0, bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // This query answers for the active unit, so it sees the texture only because unit 3 was left
  // active. The unbinding below relies on that too.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(active, GL_TEXTURE3);
  EXPECT_EQ(static_cast<GLuint>(bound), tex);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &tex);
  glUseProgram(0);
}

TEST_F(ProgramTest, SetTexAndSet2fWriteTheUniforms) {
  const char* fs = R"(#version 410 core
uniform sampler2D uTex;
uniform vec2 uA;
out vec4 fragColor;
void main() { fragColor = texture(uTex, uA); }
)";
  ASSERT_TRUE(program.Build(kVS, fs, "uniforms"));
  // The glUniform calls write to the current program, so it must be in use before the setters run.
  glUseProgram(program.id);
  // Texture 0 will do, as nothing is drawn: the sampler uniform holds the unit number, 5, not the
  // texture name.
  program.SetTex("uTex", 5, 0, GL_TEXTURE_2D);
  program.Set2f("uA", 0.25f, -3.5f);
  program.Set2f("uMissing", 1.0f, 1.0f);
  GLint unit = -1;
  glGetUniformiv(program.id, program.Loc("uTex"), &unit);
  EXPECT_EQ(unit, 5);
  float a[2] = {};
  glGetUniformfv(program.id, program.Loc("uA"), a);
  // 0.25 and -3.5 are exact in binary, so comparing for equality is sound.
  EXPECT_EQ(a[0], 0.25f);
  EXPECT_EQ(a[1], -3.5f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glUseProgram(0);
}

TEST_F(ProgramTest, GlslPrependsTheVersionAndTheCommonFunctions) {
  const std::string text = fx::Glsl("// body\n");
  // The order matters: GLSL allows only white space and comments before #version.
  EXPECT_EQ(text, std::string("#version 410 core\n") + fx::kCommonGLSL + "// body\n");
  // The common functions compile in front of a body of another program (not an effect).
  const std::string fs = fx::Glsl(R"(
out vec4 fragColor;
void main() { fragColor = vec4(fxNoise(gl_FragCoord.xy), fxHash22(gl_FragCoord.xy), fxLuma(vec3(1.0))); }
)");
  ASSERT_TRUE(program.Build(fx::kFullscreenVS, fs.c_str(), "glsl"));
}

// One build that must fail, with the start of each log line it must cause. The rest of a line is
// the driver's own wording, which differs between drivers.
struct FailureCase {
  const char* name;
  const char* vs;
  const char* fs;
  std::vector<const char*> lines;  // expected log lines up to the info log, in order
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// ProgramTest already brings in the googletest base class, so only the parameter interface is
// added; TestWithParam would bring in a second one.
class ProgramFailure : public ProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProgramFailure, LogsEachStageWithTheLabel) {
  const FailureCase& c = GetParam();
  fxtest::LogCapture log;
  ASSERT_TRUE(program.Build(kVS, kFS, "earlier"));
  program.Loc("uA");
  EXPECT_FALSE(program.Build(c.vs, c.fs, "my-label"));
  EXPECT_EQ(program.id, 0u);
  EXPECT_TRUE(program.cache.empty());
  // An exact count: two bad stages give two lines, so the first failure must not hide the second,
  // and no link failure may follow. It also keeps the indexing below in range.
  ASSERT_EQ(log.lines().size(), c.lines.size());
  for (size_t i = 0; i < c.lines.size(); ++i) {
    const std::string& line = log.lines()[i];
    const std::string head = c.lines[i];
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_GT(line.size(), head.size()) << "the driver's info log follows: " << line;
  }
  // A failed compile or link is reported through the object's status, not as a GL error, so an
  // error here would come from a wrong call on the way.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The info log follows the colon; it is the driver's text, so only its presence is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFailure,
    ::testing::Values(FailureCase{"VertexStage", kBadVS, kFS, {"shader 'my-label' (vs) failed: "}},
                      FailureCase{"FragmentStage", kVS, kBadFS, {"shader 'my-label' (fs) failed: "}},
                      FailureCase{"BothStages",
                                  kBadVS,
                                  kBadFS,
                                  {"shader 'my-label' (vs) failed: ", "shader 'my-label' (fs) failed: "}},
                      FailureCase{"Link", kVS, kNoMainFS, {"program 'my-label' link failed: "}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ProgramTest, CompileReturnsTheShaderOrZero) {
  fxtest::LogCapture log;
  const GLuint vs = fx::Compile(GL_VERTEX_SHADER, kVS, "one");
  EXPECT_NE(vs, 0u);
  EXPECT_TRUE(glIsShader(vs));
  glDeleteShader(vs);
  EXPECT_TRUE(log.lines().empty());
  // A vertex source compiled as a fragment shader: the "(fs)" in the log must come from the stage
  // argument.
  EXPECT_EQ(fx::Compile(GL_FRAGMENT_SHADER, kBadVS, "two"), 0u);
  ASSERT_EQ(log.lines().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so 0 means that the line
  // begins with this text.
  EXPECT_EQ(log.lines()[0].rfind("shader 'two' (fs) failed: ", 0), 0u) << log.lines()[0];
}

}  // namespace
