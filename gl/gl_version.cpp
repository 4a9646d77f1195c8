#include "gl/gl_version.h"

namespace fx {

namespace {

// Reads one to four digits at `p` into `value` and moves `p` past them.
bool ReadNumber(const char*& p, int& value) {
  value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 4) return false;
    value = value * 10 + (*p - '0');
  }
  return digits > 0;
}

}  // namespace

GlVersion ParseGlVersion(const char* text) {
  if (!text) return {};
  GlVersion version;
  const char* p = text;
  if (!ReadNumber(p, version.major) || *p != '.') return {};
  ++p;
  if (!ReadNumber(p, version.minor)) return {};
  return version;
}

}  // namespace fx
