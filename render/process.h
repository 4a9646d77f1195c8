// The running qelfx-render itself, which each system tells in its own way (process_<system>.cpp). Main thread only.
#pragma once

#include <string>

namespace render {

// The folder of the running tool's executable, where the plugin module is looked for by default ("." if unknown).
std::string ToolDirectory();
// The process's environment, NAME=VALUE strings ending in a null, for the children the tool starts.
char** Environment();

}  // namespace render
