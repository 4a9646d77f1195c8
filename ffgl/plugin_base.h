// Base class of a plugin instance as plugMain drives it. A plugin derives from it, registers its parameters and
// inputs in its constructor (which must not touch GL: a prototype object answers the metadata queries) and
// overrides what it needs. plugMain calls InitGL, ProcessOpenGL, Resize and DeInitGL with the host's GL context
// current; every other operation may come without a context. Hosts make the GL calls from their render thread, but
// may set and read parameters from another thread at the same time: a plugin guards its values itself.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/ffgl.h"
#include "ffgl/plugin_manager.h"

using FFGLViewportStructTag = ffgl::FFGLViewportStruct;
using ProcessOpenGLStructTag = ffgl::ProcessOpenGLStruct;

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  // `supportTopLeftTextureOrientation` is what the plugin reports for capability 16.
  explicit CFFGLPlugin(bool supportTopLeftTextureOrientation);
  ~CFFGLPlugin() override = default;

  virtual ffgl::FFResult InitGL(const FFGLViewportStructTag* viewport) = 0;
  virtual ffgl::FFResult DeInitGL() = 0;
  // Text shown for the current value; must stay valid until the next call on this instance.
  virtual const char* GetParameterDisplay(unsigned index);
  virtual ffgl::FFResult SetFloatParameter(unsigned index, float value);
  virtual ffgl::FFResult SetTextParameter(unsigned index, const char* value);
  virtual float GetFloatParameter(unsigned index);
  virtual const char* GetTextParameter(unsigned index);
  virtual ffgl::FFResult ProcessOpenGL(ProcessOpenGLStructTag* frame) = 0;
  virtual ffgl::FFResult SetTime(double time);
  virtual void SetBeatInfo(float bpm, float barPhase);
  virtual void SetHostInfo(const char* name, const char* version);
  virtual void SetSampleRate(unsigned sampleRate);
  // 1 in use, 0 not in use.
  virtual uint32_t GetInputStatus(unsigned input);
  // Null: the host shows the plugin name.
  virtual const char* GetShortName();
  virtual ffgl::FFResult Connect();
  virtual ffgl::FFResult Disconnect();
  virtual ffgl::FFResult Resize(const FFGLViewportStructTag* viewport);

  bool SupportsTopLeftTextureOrientation() const { return topLeftOrientation_; }
  // From then on input textures arrive with their origin top left; refused when not supported.
  bool EnableTopLeftTextureOrientation();
  bool TopLeftTextureOrientation() const { return topLeftEnabled_; }
  bool IsConnected() const { return connected_; }
  // Set by plugMain around Connect and Disconnect.
  void SetConnected(bool connected) { connected_ = connected; }

 protected:
  FFGLViewportStructTag currentViewport = {0, 0, 0, 0};  // set by InitGL and Resize
  float bpm = 120.0f;
  float barPhase = 0.0f;  // 0 up to 1
  double hostTime = 0.0;  // seconds, as the host last sent it
  std::string hostName, hostVersion;
  unsigned sampleRate = 0;  // Hz

 private:
  bool topLeftOrientation_;
  bool topLeftEnabled_ = false;
  bool connected_ = false;
};
