// How the macOS look-up (gl/gl_lookup_macos.cpp) finds a GL function in the OpenGL framework that the host loaded,
// written over the dynamic loader's calls as a record of functions, so that the order of its tries can be tested on
// any system with a loader of the test's making. Called by the loader only, with its lock held.
#pragma once

namespace fx {

// What the look-up asks of the dynamic loader.
struct DynamicLoader {
  void* (*openLoaded)(const char* path);            // a handle of the image at `path` if the process has it loaded
                                                    // under that path, else null; never loads it
  void* (*symbol)(void* handle, const char* name);  // the image's export `name`, or null
  void (*close)(void* handle);                      // gives back a handle of openLoaded
  void* (*globalSymbol)(const char* name);          // `name` in the process's global namespace, or null
};

// The OpenGL framework's install name, under which a host that links the framework has it loaded, then the path of
// its top-level link, under which a host may have opened it itself.
extern const char* const kOpenGlFrameworkPaths[2];

// The address of GL function `name` when a CGL context is current on the calling thread: from the framework loaded
// under the first of kOpenGlFrameworkPaths that the process has, else from the process's global namespace. Null
// when the framework is nowhere, no context is current, or it has no such function. Every handle opened is given
// back: the host keeps the framework loaded.
void* LookUpInOpenGlFramework(const DynamicLoader& loader, const char* name);

}  // namespace fx
