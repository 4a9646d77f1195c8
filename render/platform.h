// What qelfx-render needs of the operating system beyond the C and C++ libraries, the same on Linux and macOS
// (platform_posix.cpp, platform_windows.cpp); what the running program is differs on each system (process.h). Main
// thread only, but for ErrorIsTerminal.
#pragma once

#include <string>
#include <vector>

namespace render {

// The command line without the program name, as UTF-8 (on Windows read from the wide command line, so that a name
// outside the system's code page arrives whole). Every path the tool takes is UTF-8 from here on.
std::vector<std::string> Arguments(int argc, char** argv);
// True when `dir` (UTF-8) names a directory this process may create files in.
bool IsWritableDirectory(const std::string& dir);

// Makes a write to a pipe whose reader is gone (a dead ffmpeg) fail as a write, instead of ending the tool.
void IgnoreBrokenPipes();
// True when standard error is a terminal: progress lines, and the erasing of them, only go there. Any thread.
bool ErrorIsTerminal();

}  // namespace render
