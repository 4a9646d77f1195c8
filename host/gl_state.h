// The GL state a host expects back from every plugin call: the baseline that plugins reset to. Used by the tests
// and by the render tool's checks. Call with the context current.
#pragma once

#include <string>
#include <vector>

#include "gl/gl_api.h"

namespace host {

// One line per piece of state that differs from the baseline, e.g. "program 3 (want 0)"; empty when all is as
// expected. The framebuffer bound for drawing and reading must be `hostFbo`.
std::vector<std::string> BaselineDeviations(GLuint hostFbo);

}  // namespace host
