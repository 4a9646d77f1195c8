// The plugin instance: one per use of the effect in the host, driven through plugMain. It owns the effect object,
// the subject analysis, the parameter values and the GL objects of the bypass copy. Each frame call becomes one
// fx::Frame: the input is copied through while "Mix" is at or next to zero, otherwise the effect renders it, after
// the subject analysis has drawn the person mask when the effect asks for it.
// The constructor touches no GL (the prototype never gets a context); InitGL, ProcessOpenGL and DeInitGL run on the
// host's render thread with its context current. A host may set parameters from another thread while a frame
// renders: the values lock themselves (fxp::Params), and each frame renders from its own copy of them.
#pragma once

#include <cstdint>
#include <memory>

#include "effect/effect.h"
#include "ffgl/plugin_base.h"
#include "gl/gl.h"
#include "plugin/params.h"
#include "subject/subject.h"

class FxPlugin : public CFFGLPlugin {
 public:
  // The module's effect, fx::kEffect.
  FxPlugin();
  // Any effect descriptor; it must outlive the instance.
  explicit FxPlugin(const fx::EffectDef& def);
  ~FxPlugin() override;

  ffgl::FFResult InitGL(const FFGLViewportStructTag* viewport) override;
  ffgl::FFResult DeInitGL() override;
  const char* GetParameterDisplay(unsigned index) override;
  ffgl::FFResult SetFloatParameter(unsigned index, float value) override;
  ffgl::FFResult SetTextParameter(unsigned index, const char* value) override;
  float GetFloatParameter(unsigned index) override;
  const char* GetTextParameter(unsigned index) override;
  ffgl::FFResult ProcessOpenGL(ProcessOpenGLStructTag* frame) override;
  // Keeps the tempo unless 0 < bpm < 1000, and the bar phase unless |barPhase| < 1e6 (then its fraction).
  void SetBeatInfo(float bpm, float barPhase) override;

  const fxp::Params& ParamState() const { return params; }

 private:
  // The effect clock for a frame at module time t; fills time and dt.
  void AdvanceClock(double t, fx::Frame& frame);
  void DrawCopy(const fx::Frame& frame);
  bool UsesSubject() const { return (descriptor->flags & fx::kUsesSubject) != 0; }

  const fx::EffectDef* descriptor;
  fxp::Params params;
  std::vector<float> frameValues;  // this frame's copy of the parameter values (render thread)
  std::unique_ptr<fx::Effect> effect;
  fx::Subject subject;
  fx::Program copyProgram;
  fx::Quad quad;
  bool bypassed = false;  // the previous processed frame was a bypass frame
  fx::Tex whiteMask;      // 1 x 1 R8 holding 255: the mask when no person mask applies
  bool glReady = false;
  double clockStart = -1;  // module seconds when the effect clock last started; < 0 not started
  double lastTime = -1;    // module seconds of the previous frame; < 0 no frame yet
  int64_t frameCount = 0;  // frames that reached the frame record
};
