// A correct FFGL 2.x effect with no hardening, written the way a small plugin on a common SDK reads: its plugMain
// trusts the host. Nothing checks for NaN or out-of-range values, null records, texture or framebuffer names that
// do not exist, a 0 x 0 viewport, or a parameter index past the last (the table's end marker answers for it). One
// parameter name fills the 16-character field. Everything a working host does, it does right: the validator must
// pass it without --strict, with warnings only.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "ffgl/ffgl.h"
#include "gl/gl_api.h"

namespace {

using namespace ffgl;

// A row's position is the parameter index the host passes in, and also the index into
// Instance::values, so reordering rows changes what each index means.
struct Param {
  const char* name;
  uint32_t type;
  float defaultValue;
};
// The end marker sits where a parameter past the last is read.
const Param kParams[] = {{"Amount", FF_TYPE_STANDARD, 0.5f}, {"Brightness Shift", FF_TYPE_STANDARD, 0.5f}, {}};
// Counts the rows before the end marker by hand. A new row needs this raised and another
// initialiser in Instance::values, or that value starts at 0.
constexpr uint32_t kParamCount = 2;

// Handed out by address, so it has static storage and outlives the call.
PluginInfoStruct s_info = {2, 1, {'U', 'N', 'H', 'D'}, "Unhardened Tint", FF_EFFECT};
PluginExtendedInfoStruct s_extended = {1, 0, "A tint with no checks", "qelfx-validate's own test", 0, nullptr};

// Needs no vertex buffer: gl_VertexID 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), one triangle
// that covers the viewport. vUV reaches 2 at the far corners, which leaves 0 to 1 across the
// visible part.
const char kVertex[] = R"GLSL(#version 410 core
out vec2 vUV;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vUV = 0.5 * (p + 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)GLSL";

// uMaxUV is the used share of the texture. Sampling stops half a texel inside it so that filtering
// never blends in unused texels: 1920 used of 2048 gives uMaxUV.x 0.9375 and a largest x of about
// 0.93726. The outer max keeps the clamp's bounds in order when less than one texel is used.
// Colour is capped at alpha because the gain can exceed 1, and premultiplied colour must not.
const char kFragment[] = R"GLSL(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uInput;
uniform vec2 uMaxUV;
uniform float uGain;
void main() {
  vec2 halfTexel = 0.5 / vec2(textureSize(uInput, 0));
  vec2 uv = clamp(vUV * uMaxUV, halfTexel, max(uMaxUV - halfTexel, halfTexel));
  vec4 c = texture(uInput, uv);
  fragColor = vec4(min(c.rgb * uGain, c.aaa), c.a);
}
)GLSL";

GLuint Shader(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

struct Instance {
  FFGLViewportStruct viewport;
  float values[kParamCount] = {kParams[0].defaultValue, kParams[1].defaultValue};
  // Lives in the instance so that the pointer plugMain returns outlasts the call; the next display
  // request overwrites the text.
  char display[16] = {};
  GLuint program = 0, vao = 0;

  // LoadGl comes before the first GL call. Deleting the shaders after linking only flags them:
  // they stay attached until the program goes.
  explicit Instance(const FFGLViewportStruct& v) : viewport(v) {
    fx::LoadGl(nullptr);
    const GLuint vs = Shader(GL_VERTEX_SHADER, kVertex), fs = Shader(GL_FRAGMENT_SHADER, kFragment);
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glGenVertexArrays(1, &vao);
  }

  ~Instance() {
    glDeleteProgram(program);
    glDeleteVertexArrays(1, &vao);
  }

  // Draws into the host's framebuffer with whatever viewport is current, then sets the texture,
  // vertex array and program bindings to 0.
  FFResult Process(const ProcessOpenGLStruct* frame) {
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uInput"), 0);
    // The casts come before the division, since whole numbers would turn 1920 / 2048 into 0.
    glUniform2f(glGetUniformLocation(program, "uMaxUV"), static_cast<float>(input.Width) / input.HardwareWidth,
                static_cast<float>(input.Height) / input.HardwareHeight);
    // With both values in 0 to 1 the gain runs from 0.5 to 1.5; the defaults give 0.5 + 0.25 =
    // 0.75.
    glUniform1f(glGetUniformLocation(program, "uGain"), 0.5f + values[0] * values[1]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.Handle);
    glBindVertexArray(vao);
    // The core profile refuses to draw without a bound vertex array, even one with no attributes.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    return FF_SUCCESS;
  }
};

FFMixed Answer(uint32_t value) { return UInt(value); }

}  // namespace

// The code decides which member of input is read and whether instance is used.
extern "C" __attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed input,
                                                                   FFInstanceID instance) {
  Instance* self = static_cast<Instance*>(instance);
  switch (code) {
    case FF_GET_INFO:
      return Pointer(&s_info);
    case FF_INITIALISE_V2:
    case FF_DEINITIALISE:
      return Answer(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
      return Answer(kParamCount);
    case FF_GET_PARAMETER_NAME:
      return Pointer(kParams[input.UIntValue].name);
    case FF_GET_PARAMETER_TYPE:
      return Answer(kParams[input.UIntValue].type);
    case FF_GET_PARAMETER_DEFAULT:
      // Floats travel as their bit pattern in the integer member; FF_SET_PARAMETER reverses this
      // with BitsFloat.
      return Answer(FloatBits(kParams[input.UIntValue].defaultValue));
    case FF_GET_PLUGIN_CAPS:
      // Minimum and maximum are both one input, which matches Process reading only
      // inputTextures[0].
      return Answer(input.UIntValue == FF_CAP_MINIMUM_INPUT_FRAMES || input.UIntValue == FF_CAP_MAXIMUM_INPUT_FRAMES
                        ? 1u
                        : FF_UNSUPPORTED);
    case FF_GET_EXTENDED_INFO:
      return Pointer(&s_extended);
    case FF_GET_RANGE: {
      auto* range = static_cast<GetRangeStruct*>(input.PointerValue);
      range->range = {0.0f, 1.0f};
      return Answer(FF_SUCCESS);
    }
    case FF_GET_PARAMETER_VISIBILITY:
      return Answer(1);
    case FF_INSTANTIATE_GL:
      // A failed allocation gives a null pointer instead of an exception crossing the C interface.
      return Pointer(new (std::nothrow) Instance(*static_cast<const FFGLViewportStruct*>(input.PointerValue)));
    case FF_DEINSTANTIATE_GL:
      delete self;
      return Answer(FF_SUCCESS);
    case FF_PROCESS_OPENGL:
      return Answer(self->Process(static_cast<const ProcessOpenGLStruct*>(input.PointerValue)));
    case FF_RESIZE:
      self->viewport = *static_cast<const FFGLViewportStruct*>(input.PointerValue);
      return Answer(FF_SUCCESS);
    case FF_SET_PARAMETER: {
      auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
      self->values[set->ParameterNumber] = BitsFloat(set->NewParameterValue.UIntValue);
      return Answer(FF_SUCCESS);
    }
    case FF_GET_PARAMETER:
      return Answer(FloatBits(self->values[input.UIntValue]));
    case FF_GET_PARAMETER_DISPLAY:
      std::snprintf(self->display, sizeof self->display, "%.2f", static_cast<double>(self->values[input.UIntValue]));
      return Pointer(self->display);
    case FF_SET_TIME:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_SET_SAMPLERATE:
    case FF_CONNECT:
    case FF_DISCONNECT:
      return Answer(FF_SUCCESS);
    case FF_GET_INPUT_STATUS:
      return Answer(1);
    default:
      return Answer(FF_FAIL);
  }
}
