// Which code started each thread of the validator's process. The validator's executable interposes
// pthread_create: each new thread is tagged with the shared object of the first frame on the creating stack that
// lies outside the C and C++ runtimes. A thread the plugin starts (directly or through std::thread) is tagged with
// the module's file; one the GL driver starts, even inside a plugin's draw call, with the driver's library. Only
// the module's threads are the plugin's to account for.
#pragma once

#include <string>

namespace validate {

// The module whose threads count (the path it is loaded from).
void WatchModule(const std::string& path);
// Live threads started from the watched module's code.
int ModuleThreads();
// The live threads started from elsewhere, by the file that started them: "libgallium-24.so: 3".
std::string OtherThreads();

}  // namespace validate
