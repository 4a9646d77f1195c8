// The command line of qelfx-render and the `--set NAME=VALUE` assignments, parsed without touching the plugin, so
// that every mistake is reported before anything is loaded or written.
#pragma once

#include <string>
#include <vector>

#include "host/metadata.h"

namespace render {

struct Options {
  std::string in;                 // empty: the bundled sample
  std::string out;                // empty: thermal.png
  std::string plugin;             // empty: the module beside the tool
  std::vector<std::string> sets;  // NAME=VALUE, in order
  int width = 0, height = 0;      // 0: the input's size
  int frames = 0;                 // 0: a default that depends on the input and the output
  double fps = 0;                 // 0: the video's rate, or 30
  float bpm = 120;
  int bench = 0;       // frames to time, 0: no timing
  bool fast = false;   // no pacing: frames as fast as they render
  bool debug = false;  // also the person mask at MaskPath(out): the last frame's, or beside a video every frame's
  // With debug: the mask alone, with nothing drawn on it.
  bool plainMask = false;
  bool list = false;
  bool palettes = false;
  bool quiet = false;
  bool help = false;
};

// The usage text that --help prints; `moduleFile` is the module's file name on this system.
std::string Usage(const std::string& moduleFile);
// Fills `options` from argv (without the program name). On a mistake returns false and `error` says what is wrong.
bool ParseArgs(const std::vector<std::string>& args, Options& options, std::string* error);
// "1920x1080" -> 1920, 1080. Sides from 1 to 16384.
bool ParseSize(const std::string& text, int& width, int& height);
// Where --debug writes the mask: ".mask" before the output's extension, "show/out.mp4" -> "show/out.mask.mp4",
// "out.png" -> "out.mask.png" (a name without an extension gets ".mask.png").
std::string MaskPath(const std::string& out);

struct Assignment {
  uint32_t index = 0;
  float value = 0;  // what the host sends: a raw value, or the chosen element's value
};

// Resolves one NAME=VALUE against the plugin's parameters. NAME is a host-visible name (case ignored). VALUE is a
// raw value within the parameter's range, for an option an element index or an element name (case ignored), for a
// boolean also on/off/true/false.
bool ResolveSet(const std::vector<host::ParamInfo>& params, const std::string& assignment, Assignment& out,
                std::string* error);

}  // namespace render
