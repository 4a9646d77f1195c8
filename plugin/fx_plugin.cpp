#include "plugin/fx_plugin.h"

#include <algorithm>
#include <cmath>

#include "effect/shaders.h"
#include "log/fx_log.h"
#include "plugin/clock.h"

namespace {

// Bypass: the used part of the input, unchanged. vUV runs 0..1 over the viewport.
const char kCopyBody[] = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = texture(uIn, clamp(vUV, 0.0, 1.0) * uMax); }
)GLSL";

constexpr float kBypassMix = 0.002f;  // "Mix" at or below this copies the input through
constexpr double kFirstDt = 1.0 / 60.0;
constexpr double kMaxDt = 0.25;
constexpr double kRestartGap = 1.0;  // seconds without frames after which the effect clock starts again

}  // namespace

FxPlugin::FxPlugin() : FxPlugin(fx::kEffect) {}

FxPlugin::FxPlugin(const fx::EffectDef& def) : CFFGLPlugin(false), def_(&def) {
  SetConnected(false);
  SetMinInputs(1);
  SetMaxInputs(1);
  params_.Build(def);
  params_.Register(*this);
  if (def.create) effect_.reset(def.create());
}

// The effect goes first, through its virtual destructor; GL objects are already gone (DeInitGL) or never existed.
FxPlugin::~FxPlugin() { effect_.reset(); }

ffgl::FFResult FxPlugin::InitGL(const FFGLViewportStructTag* viewport) {
  fx::LogFlush();
  if (viewport) currentViewport = *viewport;
  fx::DrainGlErrors();
  glReady_ = quad_.Init();
  if (glReady_) glReady_ = copyProgram_.Build(fx::kFullscreenVS, fx::Glsl(kCopyBody).c_str(), "copy");
  if (glReady_) {
    const uint8_t white = 255;
    glReady_ = fx::CreateTex(whiteMask_, 1, 1, GL_R8, true, false, &white, 0, 0);
  }
  if (glReady_ && effect_) glReady_ = effect_->InitGL();
  // The subject analysis brings its own GL objects (programs, read-back buffers) here once it renders a mask.
  fx::ResetState();
  if (glReady_) return ffgl::FF_SUCCESS;
  fx::Log("%s: GL init failed", def_->name);
  return ffgl::FF_FAIL;
}

ffgl::FFResult FxPlugin::DeInitGL() {
  if (effect_) effect_->DeInitGL();
  copyProgram_.Release();
  quad_.Release();
  fx::DestroyTex(whiteMask_);
  glReady_ = false;
  return ffgl::FF_SUCCESS;
}

const char* FxPlugin::GetParameterDisplay(unsigned index) { return params_.Display(index); }

ffgl::FFResult FxPlugin::SetFloatParameter(unsigned index, float value) {
  return params_.Set(index, value, GetNumParamElements(index));
}

ffgl::FFResult FxPlugin::SetTextParameter(unsigned index, const char* value) {
  (void)index;
  (void)value;
  return ffgl::FF_FAIL;  // no text parameters
}

float FxPlugin::GetFloatParameter(unsigned index) { return params_.Get(index); }

const char* FxPlugin::GetTextParameter(unsigned index) {
  (void)index;
  return "";
}

void FxPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
  if (newBpm > 0.0f && newBpm < 1000.0f) bpm = newBpm;
  if (std::fabs(newBarPhase) < 1e6f) {
    float f = newBarPhase - std::floor(newBarPhase);
    barPhase = (f >= 0.0f && f < 1.0f) ? f : 0.0f;
  }
}

void FxPlugin::AdvanceClock(double t, fx::Frame& frame) {
  if (clockStart_ < 0 || (lastTime_ >= 0 && t - lastTime_ > kRestartGap)) clockStart_ = t;
  frame.dt = lastTime_ < 0 ? kFirstDt : std::min(std::max(t - lastTime_, 0.0), kMaxDt);
  frame.time = t - clockStart_;
  lastTime_ = t;
}

void FxPlugin::DrawCopy(const fx::Frame& frame) {
  glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
  glViewport(0, 0, frame.width, frame.height);
  glDisable(GL_BLEND);
  glUseProgram(copyProgram_.id);
  copyProgram_.SetTex("uIn", 0, frame.inputTex, GL_TEXTURE_2D);
  copyProgram_.Set2f("uMax", frame.maxU, frame.maxV);
  quad_.Draw();
}

ffgl::FFResult FxPlugin::ProcessOpenGL(ProcessOpenGLStructTag* record) {
  fx::LogFlush();
  if (!glReady_ || !record || !effect_ || record->numInputTextures == 0 || !record->inputTextures) {
    return ffgl::FF_FAIL;
  }
  const ffgl::FFGLTextureStruct* input = record->inputTextures[0];
  if (!input || input->Handle == 0 || input->HardwareWidth == 0 || input->HardwareHeight == 0) {
    return ffgl::FF_FAIL;
  }

  fx::Frame frame{};
  AdvanceClock(fxp::Seconds(), frame);
  frame.width = static_cast<int32_t>(currentViewport.width);
  frame.height = static_cast<int32_t>(currentViewport.height);
  if (frame.width <= 0 || frame.height <= 0) return ffgl::FF_FAIL;

  frame.frame = frameCount_++;
  frame.bpm = bpm;
  frame.barPhase = barPhase;
  frame.inputTex = input->Handle;
  frame.maxU = static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth);
  frame.maxV = static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight);
  // The subject analysis does not render a person mask yet: every frame carries the white mask, no person and
  // the analysis record at its initial values, as on frames where the effect does not ask for the mask.
  frame.maskTex = whiteMask_.id;
  frame.person = false;
  frame.subject = &subject_.shown;
  frame.fbo = record->HostFBO;
  frame.params = params_.values.data();
  frame.mix = params_.values[params_.mixIndex];

  if (frame.mix <= kBypassMix) {
    DrawCopy(frame);
    bypassed_ = true;
  } else {
    if (bypassed_) effect_->Restart();
    bypassed_ = false;
    glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
    glViewport(0, 0, frame.width, frame.height);
    effect_->Render(frame);
  }
  fx::ResetState();
  glBindFramebuffer(GL_FRAMEBUFFER, record->HostFBO);
  return ffgl::FF_SUCCESS;
}
