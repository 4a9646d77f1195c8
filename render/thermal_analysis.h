// Everything the render tool knows of the Qel FX Thermal plugin's insides, in one place: the --debug view needs the
// person mask the plugin's effect is given, which a host cannot see, so the tool runs the plugin's own person
// analysis (fx::Subject, the code the module runs) beside the loaded module. It runs on the same input texture, in
// the same context, after every frame, with the values of the plugin's "Person" and "Edge Soft" read back from the
// instance, the face detector on when the effect's descriptor asks for faces, and on the module clock with the
// plugin's frame delta (plugin/clock.h). Its .cpp is the one file of the tool that includes the plugin's code: this
// header names the analysis only by a forward declaration.
// Render thread only, with the context current; Init and Release bracket the GL side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/loaded_plugin.h"

namespace fx {
class Subject;
}

namespace render {

// The eased analysis record as the effect reads it. Positions are uv of the frame: origin bottom left, y up.
struct PersonRecord {
  bool hasPerson = false;
  float box[4] = {};   // x0, y0, x1, y1
  float head[3] = {};  // centre x, y; radius in frame heights
  bool hasFace = false;
  float face[4] = {};  // x0, y0, x1, y1
  // The people the analysis follows, each by the crop of the frame it segments (x0, y0, x1, y1), and the boxes of
  // the person finder's last look (x0, y0, x1, y1).
  std::vector<std::vector<float>> crops, found;
};

class ThermalAnalysis {
 public:
  ThermalAnalysis();
  ~ThermalAnalysis();
  ThermalAnalysis(const ThermalAnalysis&) = delete;
  ThermalAnalysis& operator=(const ThermalAnalysis&) = delete;

  // Finds the plugin's "Person" and "Edge Soft" and sets up the analysis. False with `error` when the plugin has no
  // such parameters or the GL side fails. With `echoLog` the analysis's log lines go to standard error.
  bool Init(const host::LoadedPlugin& plugin, bool echoLog, std::string* error);
  // Once after each frame the plugin rendered. Leaves the host's baseline state, the output framebuffer bound.
  void Analyse(const host::Instance& instance);
  // The mask as of the last frame, one grey byte a pixel, top row first, at the mask's size (MaskSize of the output):
  // all white when "Person" is "Whole Frame". Nothing before the first frame.
  void ReadMask(std::vector<uint8_t>& grey, int* width, int* height) const;
  // True when "Person" asked for the analysis's person at the last frame (not the input's alpha, not the whole frame).
  bool Analysing() const;
  // False until the analysis delivered its first result; the record is then the eased one.
  bool HasResult() const;
  PersonRecord Shown() const;
  // Stops the analysis thread and frees the GL side. Safe when Init failed or never ran.
  void Release();

  // The size of the mask for a width x height output.
  static void MaskSize(int width, int height, int* maskWidth, int* maskHeight);

  // What each element of the plugin's "Person" does, for --list: lines of text, or empty when the plugin has no
  // such parameter.
  static std::string PersonModes(const host::LoadedPlugin& plugin);

 private:
  std::unique_ptr<fx::Subject> subject_;
  uint32_t person_ = 0, soft_ = 0;  // parameter indices
  int mode_ = 0;                    // "Person" rounded, as of the last frame
  bool face_ = false;
  double lastTime_ = -1;  // module seconds of the previous frame; < 0 none yet
  int width_ = 0, height_ = 0;
};

}  // namespace render
