// The --debug view: the person mask the plugin's effect is given, grey, with the person box (red), the head circle
// (blue) and the face box (green) of the eased analysis record drawn on it, at the mask's size. Beside a picture
// output it is the last frame's, as a PNG; beside a video output every frame's, as a video of the same frames, frame
// rate and length in the same container. Written at MaskPath(out); the mask comes from the tool's own run of the
// plugin's analysis (thermal_analysis.h). With --plain-mask nothing is drawn on the mask.
// Render thread only, with the context current; Init and Release bracket the GL side.
#pragma once

#include <string>

#include "host/image.h"
#include "render/jobs.h"
#include "render/thermal_analysis.h"
#include "render/video.h"

namespace render {

class DebugMask {
 public:
  // Sets up the analysis for the job's plugin and, beside a video output, starts the mask video. False with `error`
  // when either fails.
  bool Init(const Job& job, std::string* error);
  // Once after each frame the plugin rendered: the analysis follows, and beside a video the frame's mask is written.
  // Leaves the host's baseline state, the output framebuffer bound.
  bool AddFrame(const host::Instance& instance, std::string* error);
  // Writes the mask picture, or completes the mask video. `note` says, when it is not empty, why nothing is drawn on
  // the last frame (no result yet, no person found).
  bool Finish(std::string* note, std::string* error);
  // Stops the analysis, removes an unfinished mask video. Safe when Init failed or never ran.
  void Release();

 private:
  // The mask of the last frame with the record drawn on it.
  bool Paint(host::Image& picture, std::string* error) const;

  ThermalAnalysis analysis_;
  std::string path_;
  bool video_ = false;
  VideoWriter writer_;
  int frames_ = 0;
  bool plain_ = false;  // the mask alone
};

}  // namespace render
