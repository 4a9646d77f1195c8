// A small plugin for driving plugMain in-process without GL: one parameter of each kind, every call counted,
// and switches that make its constructor, InitGL or frames fail or throw.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ffgl/plugin_base.h"

namespace ffgltest {

// Keeps all its counts and switches in one process-wide record that outlives the plugin instances,
// so a test can set a switch before an instance is built and read the counts after it is gone. The
// enum's values serve both as the declared parameter numbers and as indices into the stored
// floats, while the caption is kept as a string of its own. Nothing here resets the record, so
// counts and switches carry over until a test assigns a fresh one.
enum : unsigned { kGain, kShape, kInvert, kFlash, kCaption, kParamCount };

struct Calls {
  int alive = 0;
  int constructed = 0;
  int initGL = 0;
  int deInitGL = 0;
  int connect = 0;
  int disconnect = 0;
  int process = 0;
  int setFloat = 0;
  FFGLViewportStructTag lastViewport{};
  // Switches.
  bool throwInConstructor = false;
  ffgl::FFResult initResult = ffgl::FF_SUCCESS;
  bool throwInInit = false;
  bool throwInProcess = false;
};

inline Calls& calls() {
  static Calls c;
  return c;
}

class TestPlugin : public CFFGLPlugin {
 public:
  TestPlugin() : CFFGLPlugin(false) {
    // Thrown before alive is raised: a constructor that throws gets no destructor call, so raising
    // it first would leave the count one too high.
    if (calls().throwInConstructor) throw std::runtime_error("construct");
    SetMinInputs(1);
    SetMaxInputs(1);
    SetParamInfo(kGain, "Gain", ffgl::FF_TYPE_STANDARD, 1.5f);  // outside 0..1 on purpose
    SetParamGroup(kGain, "Look");
    SetOptionParamInfo(kShape, "Shape", 3, 2.0f);
    SetParamElementInfo(kShape, 0, "Round", 0.0f);
    SetParamElementInfo(kShape, 1, "Square", 1.0f);
    SetParamElementInfo(kShape, 2, "Star", 2.0f);
    SetParamInfo(kInvert, "Invert", ffgl::FF_TYPE_BOOLEAN, true);
    SetParamInfo(kFlash, "Flash", ffgl::FF_TYPE_EVENT, false);
    SetParamInfo(kCaption, "Caption", ffgl::FF_TYPE_TEXT, "hello");
    // No default declared above is -1, so a default written into a slot can be told from an
    // untouched slot.
    values.assign(kParamCount, -1.0f);
    ++calls().alive;
    ++calls().constructed;
  }
  ~TestPlugin() override { --calls().alive; }

  ffgl::FFResult InitGL(const FFGLViewportStructTag* viewport) override {
    // Recorded before the switches act, so an init that throws or fails still leaves its count and
    // viewport. The viewport must not be null.
    ++calls().initGL;
    calls().lastViewport = *viewport;
    if (calls().throwInInit) throw std::runtime_error("init");
    return calls().initResult;
  }
  ffgl::FFResult DeInitGL() override {
    ++calls().deInitGL;
    return ffgl::FF_SUCCESS;
  }
  ffgl::FFResult ProcessOpenGL(ProcessOpenGLStructTag*) override {
    ++calls().process;
    if (calls().throwInProcess) throw std::runtime_error("process");
    return ffgl::FF_SUCCESS;
  }
  ffgl::FFResult Connect() override {
    ++calls().connect;
    return ffgl::FF_SUCCESS;
  }
  ffgl::FFResult Disconnect() override {
    ++calls().disconnect;
    return ffgl::FF_SUCCESS;
  }
  ffgl::FFResult SetFloatParameter(unsigned index, float value) override {
    // Counted before the range check, so a refused index counts too: with five slots, index 5
    // fails but still adds one.
    ++calls().setFloat;
    if (index >= values.size()) return ffgl::FF_FAIL;
    values[index] = value;
    return ffgl::FF_SUCCESS;
  }
  float GetFloatParameter(unsigned index) override { return index < values.size() ? values[index] : 0.0f; }
  ffgl::FFResult SetTextParameter(unsigned index, const char* value) override {
    if (index != kCaption || !value) return ffgl::FF_FAIL;
    caption = value;
    return ffgl::FF_SUCCESS;
  }
  const char* GetTextParameter(unsigned index) override { return index == kCaption ? caption.c_str() : ""; }
  const char* GetParameterDisplay(unsigned index) override {
    // The text lives in a member, so the pointer returned for index 2 ("#2") holds only until the
    // next call, whatever its index.
    display = "#" + std::to_string(index);
    return display.c_str();
  }

  // What the dispatch delivered.
  const FFGLViewportStructTag& viewport() const { return currentViewport; }
  float tempo() const { return bpm; }
  float phase() const { return barPhase; }
  double time() const { return hostTime; }
  const std::string& host() const { return hostName; }
  const std::string& version() const { return hostVersion; }
  unsigned rate() const { return sampleRate; }

  std::vector<float> values;
  std::string caption = "hello";
  std::string display;
};

}  // namespace ffgltest
