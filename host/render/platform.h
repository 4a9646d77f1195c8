// What qelfx-render needs of the operating system beyond the C and C++ libraries: one small file per system
// (platform_<system>.cpp). Main thread only.
#pragma once

#include <string>

namespace render {

// The folder of the running tool's executable, where the plugin module is looked for by default ("." if unknown).
std::string ToolDirectory();
// Makes a write to a pipe whose reader is gone (a dead ffmpeg) fail as a write, instead of ending the tool.
void IgnoreBrokenPipes();

}  // namespace render
