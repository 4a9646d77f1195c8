// A small FFGL 2.x effect for the validator's own test: the used part of its input times a tint, drawn into the
// host framebuffer. Without PLANTED_FAULT it is a well-behaved module (every check of the validator should pass);
// with PLANTED_FAULT=<name> it carries exactly that one fault, so that the test can see which group reports it:
//   bad-default      a standard parameter's default lies outside its range
//   leak-fbo         a framebuffer made per instance and never deleted
//   stray-thread     a thread started per instance that outlives it
//   shared-viewport  the viewport kept in one static shared by every instance
//   texture-bound    the input texture left bound to unit 0 after each frame
//   gl-error         a GL error left pending after each successful frame
//   crash-1x1        a write through a null pointer when the viewport is 1 x 1
//   nan-success      NaN accepted (and kept) as a parameter value
//   deadlock         parameter sets and frames take two locks in opposite orders
//   stall            every 25th frame of an instance sleeps 1.5 s
//   read-back        the whole frame read back into client memory after every frame (a stall on real GPUs)
//   outside-used     samples the whole input texture, also the part beyond the used width and height
//   leak-memory      4 MB of memory taken per instance and given back only when the module is unloaded
//   late-look        no fault: the look of an analysis that finishes 0.25 s after an instance's first frame when
//                    the input is 320 pixels wide or wider, at once when narrower (its result: the left half darker),
//                    as an effect that analyses its input on a thread of its own shows it; every group passes
// Every variant keeps a module-wide cache that grows by 4 MB with each of the first four instances and then stays
// until unload: memory that levels off is no leak.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ffgl/plugin_base.h"
#include "ffgl/plugin_info.h"
#include "gl/gl_api.h"

namespace {

enum class Fault {
  kNone,
  kBadDefault,
  kLeakFbo,
  kStrayThread,
  kSharedViewport,
  kTextureBound,
  kGlError,
  kCrash1x1,
  kNanSuccess,
  kDeadlock,
  kStall,
  kLeakMemory,
  kReadBack,
  kOutsideUsed,
  kLateLook,
  kUnknown,
};

const struct {
  const char* name;
  Fault fault;
} kFaults[] = {
    {"bad-default", Fault::kBadDefault},     {"leak-fbo", Fault::kLeakFbo},
    {"stray-thread", Fault::kStrayThread},   {"shared-viewport", Fault::kSharedViewport},
    {"texture-bound", Fault::kTextureBound}, {"gl-error", Fault::kGlError},
    {"crash-1x1", Fault::kCrash1x1},         {"nan-success", Fault::kNanSuccess},
    {"deadlock", Fault::kDeadlock},          {"stall", Fault::kStall},
    {"leak-memory", Fault::kLeakMemory},     {"read-back", Fault::kReadBack},
    {"outside-used", Fault::kOutsideUsed},   {"late-look", Fault::kLateLook},
};

// Read once: a module's behaviour must not change under the host's feet.
Fault PlantedFault() {
  static const Fault fault = [] {
    const char* name = std::getenv("PLANTED_FAULT");
    if (!name || !*name) return Fault::kNone;
    for (const auto& f : kFaults)
      if (std::strcmp(name, f.name) == 0) return f.fault;
    std::fprintf(stderr, "planted module: no fault named \"%s\"\n", name);
    return Fault::kUnknown;
  }();
  return fault;
}

bool Planted(Fault fault) { return PlantedFault() == fault; }

constexpr size_t kChunk = size_t{4} << 20;
constexpr size_t kCacheChunks = 4;

// Memory touched page by page, so that it is resident.
void* Touched(size_t bytes) {
  char* p = static_cast<char*>(std::malloc(bytes));
  if (p)
    for (size_t i = 0; i < bytes; i += 4096) p[i] = static_cast<char>(i >> 12);
  return p;
}

// The module-wide cache (grows with the first instances, then levels off) and, under leak-memory, what every
// instance took. Both are freed when the module is unloaded.
struct Kept {
  std::mutex lock;
  std::vector<void*> cache, lost;
  ~Kept() {
    for (void* p : cache) std::free(p);
    for (void* p : lost) std::free(p);
  }
} s_kept;

void GrowCache() {
  std::lock_guard<std::mutex> lock(s_kept.lock);
  if (s_kept.cache.size() < kCacheChunks) s_kept.cache.push_back(Touched(kChunk));
  if (Planted(Fault::kLeakMemory)) s_kept.lost.push_back(Touched(kChunk));
}

// A misspelt fault must not pass as a clean module: the module refuses to initialise.
ffgl::FFResult Initialise() { return Planted(Fault::kUnknown) ? ffgl::FF_FAIL : ffgl::FF_SUCCESS; }

enum : unsigned { kAmount, kTint, kDim, kParamCount };

constexpr float kAmountDefault = 0.5f;
const char* const kTintNames[] = {"Warm", "Cool", "Green"};
const float kTintColours[][3] = {{1.0f, 0.8f, 0.6f}, {0.6f, 0.8f, 1.0f}, {0.6f, 1.0f, 0.6f}};

// Options take the values 0, 1, 2; NaN lands on the first (comparisons with NaN are false).
unsigned TintIndex(float value) { return value >= 1.5f ? 2u : value >= 0.5f ? 1u : 0u; }

const char kVertexShader[] = R"GLSL(#version 410 core
out vec2 vUV;
void main() {
  // One triangle covering the viewport, from the vertex index alone.
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vUV = 0.5 * (p + 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)GLSL";

// Input and output are premultiplied; a tint of at most 1 on colour keeps them so.
const char kFragmentShader[] = R"GLSL(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uInput;
uniform vec2 uMaxUV;
uniform vec3 uTint;
uniform float uLeft;  // the left half's gain
void main() {
  // Stay within the centres of the used texels: nothing from beyond the used part bleeds in.
  vec2 halfTexel = 0.5 / vec2(textureSize(uInput, 0));
  vec2 uv = clamp(vUV * uMaxUV, halfTexel, max(uMaxUV - halfTexel, halfTexel));
  vec4 c = texture(uInput, uv);
  fragColor = vec4(c.rgb * uTint * (vUV.x < 0.5 ? uLeft : 1.0), c.a);
}
)GLSL";

GLuint Compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char log[512] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  std::fprintf(stderr, "planted module: shader does not compile: %s\n", log);
  glDeleteShader(shader);
  return 0;
}

GLuint Link() {
  const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return program;
}

// A thread that sleeps for good without ever running module code, so that unloading the module cannot pull code
// from under it: it starts straight in the C library's pause(), with every signal blocked (the mask is inherited).
void StartStrayThread() {
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // pause() ignores the argument it is handed.
  pthread_create(&thread, &attr, reinterpret_cast<void* (*)(void*)>(reinterpret_cast<void (*)()>(pause)), nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// Which viewport an instance draws with: its own, or under the shared-viewport fault the last one any instance got.
FFGLViewportStructTag s_sharedViewport = {0, 0, 0, 0};

class PlantedPlugin : public CFFGLPlugin {
 public:
  PlantedPlugin() : CFFGLPlugin(false) {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetParamInfo(kAmount, "Amount", ffgl::FF_TYPE_STANDARD, Planted(Fault::kBadDefault) ? 1.5f : kAmountDefault);
    SetOptionParamInfo(kTint, "Tint", 3, 0.0f);
    for (unsigned i = 0; i < 3; ++i) SetParamElementInfo(kTint, i, kTintNames[i], static_cast<float>(i));
    SetParamInfo(kDim, "Dim", ffgl::FF_TYPE_BOOLEAN, false);
  }

  ffgl::FFResult InitGL(const FFGLViewportStructTag* viewport) override {
    // A module of its own: its GL functions come from the host's context, not from the host's loader.
    if (!fx::LoadGl(nullptr)) return ffgl::FF_FAIL;
    KeepViewport(viewport);
    program_ = Link();
    if (!program_) return ffgl::FF_FAIL;
    glGenVertexArrays(1, &vao_);
    GLint was = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &was);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "uInput"), 0);
    uMaxUV_ = glGetUniformLocation(program_, "uMaxUV");
    uTint_ = glGetUniformLocation(program_, "uTint");
    uLeft_ = glGetUniformLocation(program_, "uLeft");
    glUseProgram(static_cast<GLuint>(was));
    if (Planted(Fault::kLeakFbo)) {
      // A framebuffer name is an object only once bound.
      GLint draw = 0, read = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
      GLuint fbo = 0;
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
      glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
    if (Planted(Fault::kStrayThread)) StartStrayThread();
    GrowCache();
    return ffgl::FF_SUCCESS;
  }

  ffgl::FFResult DeInitGL() override {
    if (program_) glDeleteProgram(program_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    program_ = vao_ = 0;
    return ffgl::FF_SUCCESS;
  }

  ffgl::FFResult Resize(const FFGLViewportStructTag* viewport) override {
    if (!viewport) return ffgl::FF_FAIL;
    KeepViewport(viewport);
    return ffgl::FF_SUCCESS;
  }

  ffgl::FFResult SetFloatParameter(unsigned index, float value) override {
    if (index >= kParamCount) return ffgl::FF_FAIL;
    if (std::isnan(value) && !Planted(Fault::kNanSuccess)) return ffgl::FF_FAIL;
    if (!std::isnan(value)) value = Clamp(index, value);
    std::unique_lock<std::mutex> first(paramsLock_);
    std::unique_lock<std::mutex> second;
    if (Planted(Fault::kDeadlock)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      second = std::unique_lock<std::mutex>(frameLock_);
    }
    values_[index] = value;
    return ffgl::FF_SUCCESS;
  }

  float GetFloatParameter(unsigned index) override {
    std::lock_guard<std::mutex> lock(paramsLock_);
    return index < kParamCount ? values_[index] : 0.0f;
  }

  const char* GetParameterDisplay(unsigned index) override {
    if (index >= kParamCount) return nullptr;
    const float value = GetFloatParameter(index);
    if (index == kTint) return kTintNames[TintIndex(value)];
    if (index == kDim) return value >= 0.5f ? "on" : "off";
    std::snprintf(display_, sizeof display_, "%.2f", static_cast<double>(value));
    return display_;
  }

  ffgl::FFResult ProcessOpenGL(ProcessOpenGLStructTag* frame) override {
    const ffgl::FFGLTextureStruct* input = Usable(frame);
    const FFGLViewportStructTag viewport = Planted(Fault::kSharedViewport) ? s_sharedViewport : currentViewport;
    if (!input || viewport.width == 0 || viewport.height == 0) return ffgl::FF_FAIL;
    if (Planted(Fault::kCrash1x1) && viewport.width == 1 && viewport.height == 1) {
      static int* volatile s_nowhere = nullptr;
      *s_nowhere = 1;
    }
    if (Planted(Fault::kStall) && ++frames_ % 25 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    float values[kParamCount];
    {
      std::unique_lock<std::mutex> first(Planted(Fault::kDeadlock) ? frameLock_ : paramsLock_);
      std::unique_lock<std::mutex> second;
      if (Planted(Fault::kDeadlock)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        second = std::unique_lock<std::mutex>(paramsLock_);
      }
      std::memcpy(values, values_, sizeof values);
    }
    Draw(*input, frame->HostFBO, viewport, values);
    if (Planted(Fault::kGlError)) glEnable(0);  // GL_INVALID_ENUM, left for the host
    if (Planted(Fault::kReadBack)) {
      std::vector<uint8_t> pixels(static_cast<size_t>(viewport.width) * viewport.height * 4);
      glReadPixels(0, 0, static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height), GL_RGBA,
                   GL_UNSIGNED_BYTE, pixels.data());
    }
    return ffgl::FF_SUCCESS;
  }

 private:
  // Into the range; options and booleans onto the values they offer.
  static float Clamp(unsigned index, float value) {
    if (index == kTint) return static_cast<float>(TintIndex(value));
    if (index == kDim) return value >= 0.5f ? 1.0f : 0.0f;
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
  }

  void KeepViewport(const FFGLViewportStructTag* viewport) {
    if (!viewport) return;
    currentViewport = *viewport;
    s_sharedViewport = *viewport;
  }

  // The input of a frame record a host may send, or null when the record is one to refuse: binding a name that is
  // no texture, or a framebuffer that does not exist, would only leave a GL error behind.
  const ffgl::FFGLTextureStruct* Usable(const ProcessOpenGLStructTag* frame) const {
    if (!program_ || !frame || frame->numInputTextures == 0 || !frame->inputTextures) return nullptr;
    const ffgl::FFGLTextureStruct* input = frame->inputTextures[0];
    if (!input || input->Width == 0 || input->Height == 0 || input->Width > input->HardwareWidth ||
        input->Height > input->HardwareHeight)
      return nullptr;
    if (!glIsTexture(input->Handle)) return nullptr;
    if (frame->HostFBO != 0 && !glIsFramebuffer(frame->HostFBO)) return nullptr;
    return input;
  }

  // Draws, then puts back every binding it changed (program, vertex array, texture unit 0, viewport).
  void Draw(const ffgl::FFGLTextureStruct& input, GLuint hostFbo, const FFGLViewportStructTag& viewport,
            const float* values) {
    GLint savedViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);

    const float* colour = kTintColours[TintIndex(values[kTint])];
    const float amount = std::isfinite(values[kAmount]) ? values[kAmount] : kAmountDefault;
    const float gain = values[kDim] >= 0.5f ? 0.5f : 1.0f;
    float tint[3];
    for (int i = 0; i < 3; ++i) tint[i] = gain * (1.0f + amount * (colour[i] - 1.0f));

    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y), static_cast<GLsizei>(viewport.width),
               static_cast<GLsizei>(viewport.height));
    glUseProgram(program_);
    if (Planted(Fault::kOutsideUsed))
      glUniform2f(uMaxUV_, 1.0f, 1.0f);
    else
      glUniform2f(uMaxUV_, static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                  static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    glUniform3f(uTint_, tint[0], tint[1], tint[2]);
    glUniform1f(uLeft_, Planted(Fault::kLateLook) && Analysed(input) ? 0.3f : 1.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.Handle);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBindVertexArray(0);
    if (!Planted(Fault::kTextureBound)) glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(0);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
  }

  // Under late-look: whether the analysis of this instance's input has finished by now.
  bool Analysed(const ffgl::FFGLTextureStruct& input) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      firstFrame_ = now;
    }
    return input.Width < 320 || now - firstFrame_ >= std::chrono::milliseconds(250);
  }

  GLuint program_ = 0, vao_ = 0;
  GLint uMaxUV_ = -1, uTint_ = -1, uLeft_ = -1;
  bool started_ = false;
  std::chrono::steady_clock::time_point firstFrame_;
  // Parameters may be set from another thread while a frame renders.
  std::mutex paramsLock_, frameLock_;
  float values_[kParamCount] = {kAmountDefault, 0.0f, 0.0f};
  char display_[16] = {};
  unsigned frames_ = 0;
};

const CFFGLPluginInfo s_info(PluginFactory<PlantedPlugin>, "PLNT", "Planted Tint", 2, 1, 1, 0, ffgl::FF_EFFECT,
                             "A tint with one fault planted on request", "qelfx-validate's own test", 0, nullptr,
                             Initialise);

}  // namespace
