// Mean over all pixels per channel: pixels added in row-major order, each channel on its own running sum, then one
// division by the pixel count.
#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {

FXNN_OP_CLONES void Mean(const View& in, const View& out) {
  int32_t nc = in.c;
  int32_t pixels = in.h * in.w;
  float* __restrict sum = out.data;
  for (int32_t ch = 0; ch < nc; ++ch) sum[ch] = 0.0f;
  const float* __restrict p = in.data;
  for (int32_t i = 0; i < pixels; ++i, p += nc) {
    for (int32_t ch = 0; ch < nc; ++ch) sum[ch] += p[ch];
  }
  float div = static_cast<float>(pixels);
  for (int32_t ch = 0; ch < nc; ++ch) sum[ch] /= div;
}

}  // namespace ops
}  // namespace fxnn
