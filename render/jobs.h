// The render tool's jobs, each on an open plugin with one instance whose parameters are already set: list the
// parameters, render frames to a picture or a video, render the palettes picture, time frames against a copy.
// All run on the thread that holds the GL context.
#pragma once

#include <atomic>
#include <string>

#include "host/instance.h"
#include "host/loaded_plugin.h"
#include "render/options.h"

namespace render {

// The input: one picture, or a video decoded frame by frame.
struct Source {
  std::string path;
  bool video = false;
  host::Image picture;  // the picture, when not a video
  int width = 0, height = 0;
  double fps = 0;
};

struct Job {
  const Options& options;
  const host::LoadedPlugin& plugin;
  host::Instance& instance;
  const Source& source;
  int width, height;  // output size
  double fps;
  int frames;  // 0 with a video: until its end
  const std::atomic<bool>& stop;
};

// Each returns true on success; on failure `error` says what went wrong and no output file exists. With --debug
// the two renders also write the mask (MaskPath: a picture, or beside a video output a video), after the output:
// only a failure to complete the mask leaves the output written.
bool ListParams(const Job& job, std::string* error);
bool RenderToFile(const Job& job, std::string* error);
bool RenderPalettes(const Job& job, std::string* error);
bool Bench(const Job& job, std::string* error);

}  // namespace render
