#include "nn/half.h"

#include <cstring>

namespace fxnn {

namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t ToBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 0x1Fu;
  const uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1Fu) {
    // Infinity keeps a zero mantissa; a NaN keeps its payload and gets the quiet bit.
    bits = 0x7F800000u | (mantissa << 13) | (mantissa != 0 ? 0x00400000u : 0u);
  } else if (exponent == 0) {
    // m * 2^-24, computed as (1 + m/1024) * 2^-14 - 2^-14: both terms and the difference are exact floats.
    bits = ToBits(FromBits(0x38800000u | (mantissa << 13)) - FromBits(0x38800000u));
  } else {
    // Rebias the exponent from 15 to 127; the mantissa widens from 10 to 23 bits.
    bits = ((exponent + 112u) << 23) | (mantissa << 13);
  }
  return FromBits(sign | bits);
}

void HalfToFloat(const uint16_t* src, float* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = HalfToFloat(src[i]);
}

}  // namespace fxnn
