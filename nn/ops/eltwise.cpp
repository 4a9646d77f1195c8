// Element-wise unary ops. Each element is computed on its own, so vectorised loops give the scalar result.
#include <cmath>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {

namespace {

// out[i] = f(in[i]). A network in the arena layout may run a node in place (out == in): that case gets a loop of its
// own over one pointer, which vectorises without the run-time overlap test that would send it down the scalar path.
template <class F>
FXNN_INLINE void Map(const float* in, float* out, size_t n, F f) {
  if (in == out) {
    ForEachAligned(out, n, [&](size_t i) { out[i] = f(out[i]); });
  } else {
    ForEachAligned(out, n, [&](size_t i) { out[i] = f(in[i]); });
  }
}

FXNN_INLINE void HardSwishBody(const float* in, float* out, size_t n) {
  const float k = 1.0f / 6.0f;  // a multiplication by 1/6 rounded to float, not a division by 6
  Map(in, out, n, [&](float x) {
    float r = x + 3.0f;
    r = r > 0.0f ? r : 0.0f;
    r = r < 6.0f ? r : 6.0f;
    return (r * x) * k;
  });
}

FXNN_INLINE void ReluBody(const float* in, float* out, size_t n) {
  Map(in, out, n, [](float x) { return x > 0.0f ? x : 0.0f; });  // NaN becomes 0
}

FXNN_INLINE void Relu6Body(const float* in, float* out, size_t n) {
  Map(in, out, n, [](float x) {
    const float r = x > 0.0f ? x : 0.0f;
    return r < 6.0f ? r : 6.0f;
  });
}

}  // namespace

FXNN_OP_VARIANTS(HardSwish, (const float* in, float* out, size_t n), (in, out, n))
FXNN_OP_VARIANTS(Relu, (const float* in, float* out, size_t n), (in, out, n))
FXNN_OP_VARIANTS(Relu6, (const float* in, float* out, size_t n), (in, out, n))

// 1 / (exp(-x) + 1) with the standard exponential. Where the formula's float result is fixed whatever the last
// bits of the exponential (exp(-x) below half an ulp of 1 for x > 17, so the sum rounds to 1; exp(-x) overflowing
// to infinity for x < -89, so the quotient is 0) the call is skipped: the segmentation logits saturate over much
// of a picture. The values are the same bit for bit.
void Sigmoid(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float x = in[i];
    if (x > 17.0f) {
      out[i] = 1.0f;
    } else if (x < -89.0f) {
      out[i] = 0.0f;
    } else {
      out[i] = 1.0f / (std::exp(-x) + 1.0f);
    }
  }
}

}  // namespace ops
}  // namespace fxnn
