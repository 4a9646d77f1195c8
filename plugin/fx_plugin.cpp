#include "plugin/fx_plugin.h"

#include <cmath>

#include "gl/gl_version.h"
#include "gl/glsl.h"
#include "log/fx_log.h"
#include "plugin/clock.h"

namespace {

// Bypass: the used part of the input, unchanged. vUV runs 0..1 over the viewport. Samples stay within the
// centres of the used texels, so linear filtering never blends in texels beyond the used part (or across a
// repeating edge) when the output is larger than the input.
const char kCopyBody[] = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = texture(uIn, fxUsed(uIn, clamp(vUV, 0.0, 1.0), uMax)); }
)GLSL";

constexpr float kBypassMix = 0.002f;  // "Mix" at or below this copies the input through
constexpr double kRestartGap = 1.0;   // seconds without frames after which the effect clock starts again
// OpenGL 4.1: its core profile, or a compatibility profile of 4.1 or later ("#version 410 core" compiles in both).
constexpr fx::GlVersion kNeededGl{4, 1};

// True when `name` is a texture of target GL_TEXTURE_2D. OpenGL 4.1 has no query for a texture's target, but binding
// a texture of another target (3D, array, cube map, rectangle, ...) to GL_TEXTURE_2D fails and leaves the binding as
// it was: the binding tells, and the GL_INVALID_OPERATION of the failed bind is taken back (GL cannot tell it apart
// from an error the host may have left pending, which goes with it). The active unit's 2D binding is as it came.
bool IsTexture2D(GLuint name) {
  if (!glIsTexture(name)) return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<GLuint>(bound) != name) {
    fx::DrainGlErrors();
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return true;
}

}  // namespace

FxPlugin::FxPlugin() : FxPlugin(fx::kEffect) {}

FxPlugin::FxPlugin(const fx::EffectDef& def) : CFFGLPlugin(false), descriptor(&def) {
  SetConnected(false);
  SetMinInputs(1);
  SetMaxInputs(1);
  params.Build(def);
  params.Register(*this);
  if (def.create) effect.reset(def.create());
}

// The effect goes first, through its virtual destructor; GL objects are already gone (DeInitGL) or never existed.
FxPlugin::~FxPlugin() { effect.reset(); }

ffgl::FFResult FxPlugin::InitGL(const FFGLViewportStructTag* viewport) {
  fx::LogFlush();
  // The GL functions come from the host's context, current only from here on; nothing else here may call GL first.
  const char* missing = nullptr;
  const bool loaded = fx::LoadGl(&missing);
  // A context older than the plugin needs is refused before any call that needs a newer one, and named first: the
  // functions it may lack follow from its version.
  const char* version = fx::GlVersionText();
  if (!fx::ParseGlVersion(version).AtLeast(kNeededGl)) {
    if (version) {
      fx::Log("%s: GL init failed: the host's GL context has version \"%s\"; the plugin needs OpenGL %d.%d or later",
              descriptor->name, version, kNeededGl.major, kNeededGl.minor);
    } else {
      fx::Log("%s: GL init failed: no GL context is current", descriptor->name);
    }
    return ffgl::FF_FAIL;
  }
  if (!loaded) {
    fx::Log("%s: GL init failed: the host's GL context has no %s", descriptor->name, missing);
    return ffgl::FF_FAIL;
  }
  if (viewport) currentViewport = *viewport;
  fx::DrainGlErrors();
  glReady = quad.Init();
  if (glReady) glReady = copyProgram.Build(fx::kFullscreenVS, fx::Glsl(kCopyBody).c_str(), "copy");
  if (glReady) {
    const uint8_t white = 255;
    glReady = fx::CreateTex(whiteMask, {.width = 1, .height = 1, .format = GL_R8, .linear = true, .pixels = &white});
  }
  if (glReady && effect) glReady = effect->InitGL();
  if (glReady && UsesSubject()) glReady = subject.InitGL();
  fx::ResetState();
  if (glReady) return ffgl::FF_SUCCESS;
  fx::Log("%s: GL init failed", descriptor->name);
  return ffgl::FF_FAIL;
}

ffgl::FFResult FxPlugin::DeInitGL() {
  if (effect) effect->DeInitGL();
  subject.DeInitGL();  // stops the analysis worker first
  copyProgram.Release();
  quad.Release();
  fx::DestroyTex(whiteMask);
  glReady = false;
  return ffgl::FF_SUCCESS;
}

const char* FxPlugin::GetParameterDisplay(unsigned index) { return params.Display(index); }

ffgl::FFResult FxPlugin::SetFloatParameter(unsigned index, float value) {
  return params.Set(index, value, GetNumParamElements(index));
}

ffgl::FFResult FxPlugin::SetTextParameter(unsigned index, const char* value) {
  (void)index;
  (void)value;
  return ffgl::FF_FAIL;  // no text parameters
}

float FxPlugin::GetFloatParameter(unsigned index) { return params.Get(index); }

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
  if (clockStart < 0 || (lastTime >= 0 && t - lastTime > kRestartGap)) clockStart = t;
  frame.dt = fxp::FrameDelta(lastTime, t);
  frame.time = t - clockStart;
  lastTime = t;
}

void FxPlugin::DrawCopy(const fx::Frame& frame) {
  glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
  glViewport(0, 0, frame.width, frame.height);
  glDisable(GL_BLEND);
  glUseProgram(copyProgram.id);
  copyProgram.SetTex("uIn", 0, frame.inputTex, GL_TEXTURE_2D);
  copyProgram.Set2f("uMax", frame.maxU, frame.maxV);
  quad.Draw();
}

ffgl::FFResult FxPlugin::ProcessOpenGL(ProcessOpenGLStructTag* record) {
  fx::LogFlush();
  if (!glReady || !record || !effect || record->numInputTextures == 0 || !record->inputTextures) {
    return ffgl::FF_FAIL;
  }
  const ffgl::FFGLTextureStruct* input = record->inputTextures[0];
  if (!input || input->Handle == 0 || input->HardwareWidth == 0 || input->HardwareHeight == 0 || input->Width == 0 ||
      input->Height == 0) {
    return ffgl::FF_FAIL;  // a used size of 0 holds no picture: there is nothing to draw from
  }
  // A name that is no 2D texture, or a host framebuffer that does not exist, would only leave a GL error behind for
  // the host (binding either fails): refuse the frame with the state as it came. Framebuffer 0 is the default one.
  if ((record->HostFBO != 0 && !glIsFramebuffer(record->HostFBO)) || !IsTexture2D(input->Handle)) {
    return ffgl::FF_FAIL;
  }

  fx::Frame frame{};
  const double now = fxp::Seconds();
  AdvanceClock(now, frame);
  frame.width = static_cast<int32_t>(currentViewport.width);
  frame.height = static_cast<int32_t>(currentViewport.height);
  if (frame.width <= 0 || frame.height <= 0) return ffgl::FF_FAIL;

  frame.frame = frameCount++;
  frame.bpm = bpm;
  frame.barPhase = barPhase;
  frame.inputTex = input->Handle;
  frame.maxU = static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth);
  frame.maxV = static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight);
  // Unless the subject analysis runs this frame: no person mask, the record as it stands.
  frame.maskTex = whiteMask.id;
  frame.person = false;
  frame.subject = &subject.Shown();
  frame.fbo = record->HostFBO;
  params.Snapshot(frameValues);  // a host may set parameters from another thread meanwhile
  frame.params = frameValues.data();
  frame.mix = frameValues[params.mixIndex];

  if (frame.mix <= kBypassMix) {
    DrawCopy(frame);
    bypassed = true;
  } else {
    if (bypassed) effect->Restart();
    bypassed = false;
    if (UsesSubject() && effect->UseMask(frame.params)) {
      const int mode = params.PersonMode(frameValues);
      const bool faces = (descriptor->flags & fx::kUsesFaces) != 0;
      fx::Subject::Input in;
      in.inputTex = frame.inputTex;
      in.maxU = frame.maxU;
      in.maxV = frame.maxV;
      in.width = frame.width;
      in.height = frame.height;
      in.mode = mode;
      in.soft = frameValues[params.edgeSoftIndex];
      in.face = faces;
      in.time = now;
      in.dt = frame.dt;
      in.fbo = frame.fbo;
      subject.Update(in);
      frame.maskTex = subject.MaskTexture(whiteMask.id);
      frame.person = mode != fx::SubjectMode::kWholeFrame;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
    glViewport(0, 0, frame.width, frame.height);
    effect->Render(frame);
  }
  fx::ResetState();
  glBindFramebuffer(GL_FRAMEBUFFER, record->HostFBO);
  return ffgl::FF_SUCCESS;
}
