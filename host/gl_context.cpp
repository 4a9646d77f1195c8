// What the headless GL context does alike on every system, once the system's file has made the context current.
#include "host/gl_context.h"

#include "gl/gl_api.h"
#include "gl/gl_version.h"

namespace host {

bool GlContext::LoadFunctions(int major, int minor) {
  const char* missing = nullptr;
  if (!fx::LoadGl(&missing)) {
    error_ = std::string("the context has no ") + missing;
    Destroy();
    return false;
  }
  // A newer version than the one asked for is fine (a macOS profile gives the newest of its family); an older is not.
  // Read from the version text, which a context before 3.0 has too.
  const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!fx::ParseGlVersion(text).AtLeast({major, minor})) {
    error_ = std::string("the context has OpenGL \"") + (text ? text : "") + "\", not " + std::to_string(major) + "." +
             std::to_string(minor);
    Destroy();
    return false;
  }
  return true;
}

std::string GlContext::Describe() const {
  if (!context_) return "no context";
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(renderer ? renderer : "?") + " / " + (version ? version : "?");
}

}  // namespace host
