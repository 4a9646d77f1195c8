/*
 * Default behaviour of a plugin instance. What the host sends, such as time, tempo, its name and
 * the viewport, is stored in protected fields for the derived class to read. Parameter setters
 * refuse and getters give neutral values until a subclass overrides them. No function here calls
 * GL or takes a lock.
 */
#include "ffgl/plugin_base.h"

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation)
    : topLeftOrientation_(supportTopLeftTextureOrientation) {}

// One-way switch: nothing clears the flag, so repeated calls keep returning true, while an
// unsupported plugin keeps false.
bool CFFGLPlugin::EnableTopLeftTextureOrientation() {
  if (topLeftOrientation_) topLeftEnabled_ = true;
  return topLeftEnabled_;
}

const char* CFFGLPlugin::GetParameterDisplay(unsigned index) {
  (void)index;
  return "";
}

ffgl::FFResult CFFGLPlugin::SetFloatParameter(unsigned index, float value) {
  (void)index;
  (void)value;
  return ffgl::FF_FAIL;
}

ffgl::FFResult CFFGLPlugin::SetTextParameter(unsigned index, const char* value) {
  (void)index;
  (void)value;
  return ffgl::FF_FAIL;
}

float CFFGLPlugin::GetFloatParameter(unsigned index) {
  (void)index;
  return 0.0f;
}

const char* CFFGLPlugin::GetTextParameter(unsigned index) {
  (void)index;
  return "";
}

ffgl::FFResult CFFGLPlugin::SetTime(double time) {
  hostTime = time;
  return ffgl::FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
  bpm = newBpm;
  barPhase = newBarPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  // Null becomes an empty string, since a std::string must not be assigned a null pointer.
  hostName = name ? name : "";
  hostVersion = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(unsigned rate) { sampleRate = rate; }

// An index past the last input is no input at all: failure, not "not in use".
uint32_t CFFGLPlugin::GetInputStatus(unsigned input) {
  // With two inputs at most, 0 and 1 answer 1, and 2 answers FF_FAIL.
  return input < static_cast<unsigned>(GetMaxInputs()) ? 1u : ffgl::FF_FAIL;
}

const char* CFFGLPlugin::GetShortName() { return nullptr; }

ffgl::FFResult CFFGLPlugin::Connect() { return ffgl::FF_SUCCESS; }

ffgl::FFResult CFFGLPlugin::Disconnect() { return ffgl::FF_SUCCESS; }

ffgl::FFResult CFFGLPlugin::Resize(const FFGLViewportStructTag* viewport) {
  if (!viewport) return ffgl::FF_FAIL;
  currentViewport = *viewport;
  return ffgl::FF_SUCCESS;
}
