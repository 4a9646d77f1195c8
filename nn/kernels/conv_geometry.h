// Window arithmetic shared by the convolution kernels: which taps of a window fall inside the input, and the
// fused activation of one value. Header-only and branch-light so that every instruction set's unit inlines it;
// everything here has internal linkage so that no unit ever calls another unit's (differently compiled) copy.
#pragma once

#include <cstdint>

#include "nn/kernels.h"

namespace fxnn {
namespace {

// The taps [begin, end) of a window starting at `origin` (may be negative) that fall inside [0, extent).
struct TapRange {
  int32_t begin, end;
};

inline TapRange Taps(int32_t origin, int32_t kernel, int32_t extent) {
  int32_t begin = origin < 0 ? -origin : 0;
  int32_t end = extent - origin < kernel ? extent - origin : kernel;
  if (end < begin) end = begin;
  return {begin, end};
}

// act 1: ReLU (NaN and -0 become +0); act 2: ReLU6 (NaN becomes 6, -0 stays -0); anything else: unchanged.
inline float Activate(float v, int32_t act) {
  if (act == 1) return v > 0.0f ? v : 0.0f;
  if (act == 2) return v < 0.0f ? 0.0f : (v < 6.0f ? v : 6.0f);
  return v;
}

// One fused element-wise step on the value stored at output element i: the operation of the node it replaces, on
// the same operands in the same order (HardSwish multiplies by 1/6 rounded to float, like the node).
inline float ApplyStage(const Stage& s, float v, int64_t i) {
  if (s.op == Stage::kRelu) return v > 0.0f ? v : 0.0f;
  if (s.op == Stage::kHardSwish) {
    float r = v + 3.0f;
    r = r > 0.0f ? r : 0.0f;
    r = r < 6.0f ? r : 6.0f;
    return (r * v) * (1.0f / 6.0f);
  }
  if (s.op == Stage::kAdd) return s.otherFirst != 0 ? s.other[i] + v : v + s.other[i];
  return v;
}

}  // namespace
}  // namespace fxnn
