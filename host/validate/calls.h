// plugMain calls in words, for the report.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/ffgl.h"

namespace validate {

// The name of a function code ("PROCESS_OPENGL"), or "code N".
std::string CodeName(uint32_t code);
// A plugMain call in a line: the code, its argument read the way the code defines it, and the instance.
std::string DescribeCall(uint32_t code, ffgl::FFMixed input, const void* instance);

}  // namespace validate
