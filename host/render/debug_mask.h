// The --debug picture. A host cannot see the plugin's person mask, so the tool runs its own fx::Subject (the
// analysis code the plugin runs) beside the plugin: on the same input texture, with the values of the plugin's
// "Person" and "Edge Soft" read back from the instance, on the same steady clock, in the same context, after every
// frame. At the end the final mask is read back and the eased record is drawn on it.
// Render thread only, with the context current; Init and Release bracket the GL side.
#pragma once

#include <string>

#include "host/image.h"
#include "host/instance.h"
#include "host/plugin.h"
#include "subject/subject.h"

namespace render {

class DebugMask {
 public:
  // Finds the plugin's "Person" and "Edge Soft" and sets up the analysis. False with `error` when the plugin has
  // no such parameters or the GL side fails. With `echoLog` the analysis's log lines go to standard error.
  bool Init(const host::Plugin& plugin, bool echoLog, std::string* error);
  // Once after each frame the plugin rendered. Leaves the host's baseline state, the output framebuffer bound.
  void Frame(const host::Instance& instance);
  // The final mask as grey with the eased record drawn on it, at the mask's size. `note` says, when it is not
  // empty, why nothing is drawn (no result yet, no person found).
  bool Picture(host::Image& picture, std::string* note, std::string* error);
  // Stops the analysis thread and frees the GL side. Safe when Init failed or never ran.
  void Release();

 private:
  fx::Subject subject_;
  uint32_t person_ = 0, soft_ = 0;  // parameter indices
  int mode_ = 0;                    // "Person" rounded, as of the last frame
  bool face_ = false;
  double lastTime_ = -1;  // steady seconds of the previous frame; < 0 none yet
  int width_ = 0, height_ = 0;
};

}  // namespace render
