// Every GLSL program that the module and the host tools build, compiled a second time by glslangValidator, the
// Khronos reference compiler, as GLSL 4.10 core for its stage: Apple's and most Windows drivers are stricter than
// Mesa's about what a 4.1 core shader may say, and glslang keeps to the letter of GLSL 4.10. The sources are taken
// where they reach the driver (spies on the glShaderSource, glAttachShader and glLinkProgram pointers), not copied
// from the code, so a program added later is checked without a word here. The module is driven through plugMain
// in-process, as a host drives it (its GL pointers are this binary's own): one instance, a frame at every value of
// every option parameter and at both ends of every other parameter. The host tools' own program, the copy pass, is
// made as qelfx-render makes it (its person analysis builds the module's subject programs, seen above). Each distinct
// source is written to FX_GLSL_DIR as <hash>.vert or <hash>.frag, where glslangValidator can be run on it by hand;
// then each program's two stages are linked by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "effect/shaders.h"
#include "effects/thermal/thermal_glsl.h"
#include "ffgl/plug_main.h"
#include "gl/glsl.h"
#include "host/gl_objects.h"
#include "host/module.h"
#include "subject/shaders.h"
#include "tests/support/child_process.h"
#include "tests/support/gl_test.h"

namespace {

using namespace ffgl;

struct Source {
  GLint stage = 0;               // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
  std::set<std::string> makers;  // who built it: "module", "host tools"
};

// Every source handed to glShaderSource while alive, by text, with the stage of the shader it went to and the maker
// named at the time; and every program linked, as the sources of its attached shaders in attach order.
class ShaderSourceSpy {
 public:
  ShaderSourceSpy() {
    realSource_ = fx::glfn::glShaderSource;
    realAttach_ = fx::glfn::glAttachShader;
    realLink_ = fx::glfn::glLinkProgram;
    sources_.clear();
    programs_.clear();
    shaderText_.clear();
    attached_.clear();
    fx::glfn::glShaderSource = RecordSource;
    fx::glfn::glAttachShader = RecordAttach;
    fx::glfn::glLinkProgram = RecordLink;
  }
  ~ShaderSourceSpy() {
    fx::glfn::glShaderSource = realSource_;
    fx::glfn::glAttachShader = realAttach_;
    fx::glfn::glLinkProgram = realLink_;
  }
  ShaderSourceSpy(const ShaderSourceSpy&) = delete;
  ShaderSourceSpy& operator=(const ShaderSourceSpy&) = delete;

  void SetMaker(const char* maker) { maker_ = maker; }
  const std::map<std::string, Source>& sources() const { return sources_; }
  // The sources of each distinct program, with who linked it.
  const std::map<std::vector<std::string>, std::set<std::string>>& programs() const { return programs_; }

 private:
  static void APIENTRY RecordSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i) {
      text += lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], lengths[i]) : std::string(strings[i]);
    }
    GLint stage = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &stage);
    Source& source = sources_[text];
    source.stage = stage;
    source.makers.insert(maker_);
    shaderText_[shader] = text;
    realSource_(shader, count, strings, lengths);
  }
  static void APIENTRY RecordAttach(GLuint program, GLuint shader) {
    attached_[program].push_back(shaderText_[shader]);
    realAttach_(program, shader);
  }
  static void APIENTRY RecordLink(GLuint program) {
    programs_[attached_[program]].insert(maker_);
    attached_.erase(program);
    realLink_(program);
  }
  static inline PFNGLSHADERSOURCEPROC realSource_ = nullptr;
  static inline PFNGLATTACHSHADERPROC realAttach_ = nullptr;
  static inline PFNGLLINKPROGRAMPROC realLink_ = nullptr;
  static inline std::map<std::string, Source> sources_;
  static inline std::map<std::vector<std::string>, std::set<std::string>> programs_;
  static inline std::map<GLuint, std::string> shaderText_;             // the last source of each shader name
  static inline std::map<GLuint, std::vector<std::string>> attached_;  // programs not linked yet
  static inline const char* maker_ = "";
};

FFMixed Call(uint32_t code, const void* input, FFInstanceID instance = nullptr) {
  return plugMain(code, ffgl::Pointer(input), instance);
}
FFMixed Call(uint32_t code, uint32_t input, FFInstanceID instance = nullptr) {
  return plugMain(code, ffgl::UInt(input), instance);
}

void SetParam(FFInstanceID instance, uint32_t index, float value) {
  SetParameterStruct set{index, ffgl::UInt(FloatBits(value))};
  EXPECT_EQ(Call(FF_SET_PARAMETER, &set, instance).UIntValue, FF_SUCCESS) << "parameter " << index;
}

// The values of parameter `index` that the module is shown: every option, or both ends of the range.
std::vector<float> ValuesOf(uint32_t index) {
  if (Call(FF_GET_PARAMETER_TYPE, index).UIntValue != FF_TYPE_OPTION) return {0.0f, 1.0f};
  GetRangeStruct range{index, {}};
  EXPECT_EQ(Call(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS) << "parameter " << index;
  std::vector<float> values;
  for (int option = 0; option <= static_cast<int>(range.range.max); ++option) values.push_back(float(option));
  return values;
}

class GlslProgramsTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    host::Image picture{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = static_cast<uint8_t>(i * 7 % 256);
    ASSERT_TRUE(host::UploadInput(input, picture));
    ASSERT_TRUE(host::CreateOutput(output, kWidth, kHeight));
  }
  void TearDown() override {
    host::ReleaseInput(input);
    host::ReleaseOutput(output);
  }

  // One instance of the module, a frame at each value of each parameter, the others at their defaults.
  void BuildModulePrograms() {
    ASSERT_EQ(Call(FF_INITIALISE_V2, 0u).UIntValue, FF_SUCCESS);
    glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
    FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
    const FFMixed made = Call(FF_INSTANTIATE_GL, &viewport);
    ASSERT_FALSE(host::FailedPointer(made)) << "the module made no instance";
    FFInstanceID instance = made.PointerValue;
    const uint32_t count = Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    EXPECT_GT(count, 0u);
    for (uint32_t index = 0; index < count; ++index) {
      const float initial = BitsFloat(Call(FF_GET_PARAMETER, index, instance).UIntValue);
      for (float value : ValuesOf(index)) {
        SetParam(instance, index, value);
        Frame(instance);
      }
      SetParam(instance, index, initial);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, 0u, instance).UIntValue, FF_SUCCESS);
    EXPECT_EQ(Call(FF_DEINITIALISE, 0u).UIntValue, FF_SUCCESS);
  }

  void Frame(FFInstanceID instance) {
    FFGLTextureStruct texture{kWidth, kHeight, kWidth, kHeight, input.id};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct record{1, inputs, output.fbo};
    glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
    glViewport(0, 0, kWidth, kHeight);
    EXPECT_EQ(Call(FF_PROCESS_OPENGL, &record, instance).UIntValue, FF_SUCCESS);
  }

  static constexpr uint32_t kWidth = 64, kHeight = 36;
  host::InputTexture input;
  host::OutputTarget output;
};

// FNV-1a: a file name that stays the same while the source does.
std::string Hash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::string Joined(const std::set<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Runs glslangValidator with `args` (its output in `log`) and expects it to find nothing. A warning fails too:
// glslang warns of what GLSL 4.10 does not allow yet but later versions do (a return value converted implicitly),
// which stricter drivers refuse.
void ExpectClean(const std::vector<std::string>& args, const std::string& log) {
  const int status = fxtest::RunChild(args, fxtest::EnvironmentWith({}), log);
  const std::string said = fxtest::ReadWhole(log);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

TEST_F(GlslProgramsTest, EveryProgramCompilesWithGlslang) {
  ShaderSourceSpy spy;
  spy.SetMaker("module");
  BuildModulePrograms();
  spy.SetMaker("host tools");
  host::CopyPass copy;
  EXPECT_TRUE(host::CreateCopyPass(copy));
  host::ReleaseCopyPass(copy);

  // What is known by name must have been seen, so that a capture that sees nothing cannot pass.
  struct Known {
    const char* name;
    GLint stage;
    const char* text;  // the source contains it
    const char* maker;
  };
  const Known kKnown[] = {
      {"fullscreen vertex shader", GL_VERTEX_SHADER, fx::kFullscreenVS, "module"},
      {"thermal", GL_FRAGMENT_SHADER, fx::kThermalGLSL, "module"},
      {"subject-down", GL_FRAGMENT_SHADER, fx::kSubjectDownGLSL, "module"},
      {"subject-refine", GL_FRAGMENT_SHADER, fx::kSubjectRefineGLSL, "module"},
      {"subject-alpha", GL_FRAGMENT_SHADER, fx::kSubjectAlphaGLSL, "module"},
  };
  for (const Known& known : kKnown) {
    bool seen = false;
    for (const auto& [text, source] : spy.sources()) {
      seen |= source.stage == known.stage && source.makers.count(known.maker) != 0 &&
              text.find(known.text) != std::string::npos;
    }
    EXPECT_TRUE(seen) << "no source of '" << known.name << "' reached the driver";
  }
  // Beside those, the module's copy program, and the host tools' copy pass (its own two stages).
  std::map<std::string, std::map<GLint, int>> counts;
  for (const auto& [text, source] : spy.sources()) {
    for (const std::string& maker : source.makers) ++counts[maker][source.stage];
  }
  EXPECT_GE(counts["module"][GL_FRAGMENT_SHADER], 5);
  EXPECT_GE(counts["host tools"][GL_VERTEX_SHADER], 1);
  EXPECT_GE(counts["host tools"][GL_FRAGMENT_SHADER], 1);

  EXPECT_GE(spy.programs().size(), 6u);  // the module's five, the host tools' copy pass

  const std::filesystem::path folder = FX_GLSL_DIR;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The stage comes from the file's extension.
  auto fileOf = [&](const std::string& text) {
    const auto found = spy.sources().find(text);
    const bool vertex = found != spy.sources().end() && found->second.stage == GL_VERTEX_SHADER;
    return (folder / (Hash(text) + (vertex ? ".vert" : ".frag"))).string();
  };
  for (const auto& [text, source] : spy.sources()) {
    const std::string file = fileOf(text);
    SCOPED_TRACE(file + " (" + Joined(source.makers) + ")");
    ASSERT_TRUE(source.stage == GL_VERTEX_SHADER || source.stage == GL_FRAGMENT_SHADER) << source.stage;
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "#version 410 core\n");
    std::ofstream(file, std::ios::binary) << text;
    ExpectClean({FX_GLSLANG, file}, file + ".log");
  }
  // Each program's stages linked: what one stage hands the next must match in type.
  for (const auto& [texts, makers] : spy.programs()) {
    std::vector<std::string> args = {FX_GLSLANG, "-l"};
    std::string name;
    for (const std::string& text : texts) {
      args.push_back(fileOf(text));
      name += Hash(text).substr(0, 8);
    }
    SCOPED_TRACE("program " + name + " (" + Joined(makers) + ")");
    EXPECT_EQ(texts.size(), 2u);
    ExpectClean(args, (folder / (name + ".link.log")).string());
  }
}

}  // namespace
