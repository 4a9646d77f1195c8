// One plugin instance as a host drives it: instantiate with a viewport, parameter values, beat information, frames
// (input texture in, the host's framebuffer out), resize, de-instantiate. The instance calls that need GL
// (Create, Resize, SetInput, Process, ReadOutput, Destroy) must run with the context current; the parameter and
// beat calls make no GL call of the host's own, so a host may make them without a current context.
#pragma once

#include <string>

#include "host/gl_objects.h"
#include "host/module.h"

namespace host {

class Instance {
 public:
  Instance() = default;
  ~Instance();  // frees nothing on the GL side: call Destroy with the context current
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Makes the host framebuffer (width x height), binds it, instantiates the plugin with that viewport and tells
  // the instance who the host is.
  bool Create(const Module& module, int width, int height, std::string* error);
  // De-instantiates (when instantiated) and frees the host's GL objects. Safe on an empty instance.
  void Destroy();
  // De-instantiates only, with the host framebuffer bound; the host's GL objects stay until Destroy.
  void Deinstantiate();
  bool valid() const { return id_ != nullptr; }
  ffgl::FFInstanceID id() const { return id_; }

  ffgl::FFResult SetParam(uint32_t index, float value);
  float GetParam(uint32_t index) const;
  // The value as the host shows it; empty when the plugin gives none. At most kDisplayLimit characters: a text
  // that long has no terminator where one belongs.
  static constexpr size_t kDisplayLimit = 1024;
  std::string Display(uint32_t index) const;
  ffgl::FFResult SetBeat(float bpm, float barPhase);
  ffgl::FFResult SetTime(double seconds);

  // A new viewport: the host framebuffer is made anew at the size, then the plugin is told.
  ffgl::FFResult Resize(int width, int height);
  // Uploads the next input picture (see UploadInput for the hardware size).
  bool SetInput(const Image& image, int hardwareWidth = 0, int hardwareHeight = 0);
  // One frame: binds the host framebuffer, sets the viewport, hands the input over.
  ffgl::FFResult Process();
  // A frame with a record of the caller's making (for hosts that misbehave); the host framebuffer is bound first.
  ffgl::FFResult ProcessRecord(ffgl::ProcessOpenGLStruct* record);
  bool ReadOutput(Image& image) const { return host::ReadOutput(output_, image); }

  const OutputTarget& output() const { return output_; }
  const InputTexture& input() const { return input_; }
  ffgl::FFGLTextureStruct InputRecord() const;

 private:
  void BindHostFramebuffer() const;

  const Module* module_ = nullptr;
  ffgl::FFInstanceID id_ = nullptr;
  OutputTarget output_;
  InputTexture input_;
};

}  // namespace host
