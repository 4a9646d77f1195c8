// IEEE 754 binary16 to float32, exact (every binary16 value is a float32). Subnormals are kept, the sign of zero
// too; infinities stay infinite and any NaN becomes a quiet NaN.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fxnn {

float HalfToFloat(uint16_t h);
void HalfToFloat(const uint16_t* src, float* dst, size_t count);

}  // namespace fxnn
