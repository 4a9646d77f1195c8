/*
 * Drives one plugin instance through the module's entry point and owns the GL objects around it.
 * Create makes the framebuffer, stores the module and obtains the instance id that the later
 * plugin calls pass along; without an id they return a failure, zero or an empty text. Calls in
 * which the plugin may draw or touch GL first bind the host framebuffer. Destroy undoes it all and
 * leaves the object ready for another Create.
 */
#include "host/instance.h"

#include <cstring>

namespace host {

using namespace ffgl;

Instance::~Instance() = default;

// Starts by destroying any earlier instance, so it can be called repeatedly. The module is kept by
// pointer and must outlive the instance or its Destroy.
bool Instance::Create(const Module& module, int width, int height, std::string* error) {
  Destroy();
  if (!module.loaded()) {
    if (error) *error = "no plugin module loaded";
    return false;
  }
  if (!CreateOutput(output_, width, height)) {
    if (error) *error = "cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " framebuffer";
    return false;
  }
  module_ = &module;
  BindHostFramebuffer();
  FFGLViewportStruct viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  const FFMixed result = module.CallPtr(FF_INSTANTIATE_GL, &viewport, nullptr);
  if (FailedPointer(result)) {
    if (error) *error = "the plugin refused to make an instance (see its log)";
    // `id_` is still null here, so this frees the framebuffer without sending the plugin a
    // de-instantiate call.
    Destroy();
    return false;
  }
  id_ = result.PointerValue;
  SetHostinfoStruct hostInfo{"qelfx-render", "1.0"};
  module.CallPtr(FF_SET_HOSTINFO, &hostInfo, id_);
  return true;
}

void Instance::Deinstantiate() {
  if (id_ && module_) {
    BindHostFramebuffer();
    module_->Call(FF_DEINSTANTIATE_GL, 0u, id_);
  }
  // Cleared so that a second call, such as the one from Destroy, does not reach the plugin again.
  id_ = nullptr;
}

void Instance::Destroy() {
  // Must come first: the plugin's cleanup needs both `module_` and the host framebuffer, which are
  // given up below.
  Deinstantiate();
  if (output_.fbo) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ReleaseOutput(output_);
  ReleaseInput(input_);
  module_ = nullptr;
}

FFResult Instance::SetParam(uint32_t index, float value) {
  if (!id_) return FF_FAIL;
  SetParameterStruct set{};
  set.ParameterNumber = index;
  // The float travels as its bit pattern in an unsigned field, 0.5 as 0x3F000000; a numeric
  // conversion would make it 0. GetParam reverses this.
  set.NewParameterValue = ffgl::UInt(FloatBits(value));
  return module_->CallPtr(FF_SET_PARAMETER, &set, id_).UIntValue;
}

float Instance::GetParam(uint32_t index) const {
  if (!id_) return 0;
  return BitsFloat(module_->CallU(FF_GET_PARAMETER, index, id_));
}

std::string Instance::Display(uint32_t index) const {
  if (!id_) return std::string();
  const FFMixed text = module_->Call(FF_GET_PARAMETER_DISPLAY, index, id_);
  if (FailedPointer(text)) return std::string();
  // Bounded: a text with no terminator comes back as its first kDisplayLimit bytes, never as a read past them.
  const char* chars = static_cast<const char*>(text.PointerValue);
  // Copies the text, so the result does not depend on how long the plugin keeps its buffer.
  return std::string(chars, strnlen(chars, kDisplayLimit));
}

FFResult Instance::SetBeat(float bpm, float barPhase) {
  if (!id_) return FF_FAIL;
  SetBeatinfoStruct beat{bpm, barPhase};
  return module_->CallPtr(FF_SET_BEATINFO, &beat, id_).UIntValue;
}

FFResult Instance::SetTime(double seconds) {
  if (!id_) return FF_FAIL;
  return module_->CallPtr(FF_SET_TIME, &seconds, id_).UIntValue;
}

FFResult Instance::Resize(int width, int height) {
  if (!id_) return FF_FAIL;
  // If this fails the plugin is not told of the new size.
  if (!CreateOutput(output_, width, height)) return FF_FAIL;
  BindHostFramebuffer();
  FFGLViewportStruct viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  return module_->CallPtr(FF_RESIZE, &viewport, id_).UIntValue;
}

bool Instance::SetInput(const Image& image, int hardwareWidth, int hardwareHeight) {
  const bool ok = UploadInput(input_, image, hardwareWidth, hardwareHeight);
  // Done whether or not the upload worked, so the host framebuffer is bound again either way.
  BindHostFramebuffer();
  return ok;
}

FFGLTextureStruct Instance::InputRecord() const {
  return FFGLTextureStruct{static_cast<uint32_t>(input_.width), static_cast<uint32_t>(input_.height),
                           static_cast<uint32_t>(input_.hardwareWidth), static_cast<uint32_t>(input_.hardwareHeight),
                           input_.id};
}

// The texture record, the pointer array and the frame record live on this stack frame, so they are
// valid just for the duration of the call. One input is passed even before SetInput, then with id
// and sizes 0.
FFResult Instance::Process() {
  FFGLTextureStruct texture = InputRecord();
  FFGLTextureStruct* inputs[1] = {&texture};
  ProcessOpenGLStruct record{1, inputs, output_.fbo};
  return ProcessRecord(&record);
}

FFResult Instance::ProcessRecord(ProcessOpenGLStruct* record) {
  if (!id_) return FF_FAIL;
  BindHostFramebuffer();
  // Set anew for each frame, so a viewport changed by an earlier call does not carry over.
  glViewport(0, 0, output_.width, output_.height);
  return module_->CallPtr(FF_PROCESS_OPENGL, record, id_).UIntValue;
}

void Instance::BindHostFramebuffer() const { glBindFramebuffer(GL_FRAMEBUFFER, output_.fbo); }

}  // namespace host
