// The OpenGL version of a context, read from its GL_VERSION text, which every version of OpenGL gives
// (GL_MAJOR_VERSION came with 3.0, so an older context cannot be asked for it). Text only: no GL call here; any
// thread.
#pragma once

namespace fx {

struct GlVersion {
  int major = 0, minor = 0;  // 0.0: no desktop OpenGL version could be read

  bool AtLeast(GlVersion other) const { return major > other.major || (major == other.major && minor >= other.minor); }
};

// The version at the start of a desktop OpenGL GL_VERSION text, "<major>.<minor>[.<release>][ <vendor text>]":
// "4.5 (Core Profile) Mesa 22.3.6" is 4.5, "2.1 Metal - 88" is 2.1. OpenGL ES ("OpenGL ES 3.2 Mesa ..."), an empty
// text, null and anything else give 0.0.
GlVersion ParseGlVersion(const char* text);

}  // namespace fx
