// Mean over all pixels per channel: pixels added in row-major order, each channel on its own running sum, then one
// division by the pixel count. The sums of a block of channels stay in registers across the pixels (a chain of
// dependent additions per channel is the whole cost), block after block.
#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

template <int kWidth>
inline __attribute__((always_inline)) void SumBlock(const float* __restrict in, int32_t stride, int32_t pixels,
                                                    float* __restrict out) {
  float acc[kWidth];
  for (int ch = 0; ch < kWidth; ++ch) acc[ch] = 0.0f;
  for (int32_t p = 0; p < pixels; ++p, in += stride) {
    for (int ch = 0; ch < kWidth; ++ch) acc[ch] += in[ch];
  }
  for (int ch = 0; ch < kWidth; ++ch) out[ch] = acc[ch];
}

FXNN_INLINE void MeanBody(const View& in, const View& out) {
  const int32_t nc = in.c;
  const int32_t pixels = in.h * in.w;
  int32_t ch = 0;
  for (; ch + 16 <= nc; ch += 16) SumBlock<16>(in.data + ch, nc, pixels, out.data + ch);
  for (; ch + 4 <= nc; ch += 4) SumBlock<4>(in.data + ch, nc, pixels, out.data + ch);
  for (; ch < nc; ++ch) SumBlock<1>(in.data + ch, nc, pixels, out.data + ch);
  const float div = static_cast<float>(pixels);
  for (int32_t c = 0; c < nc; ++c) out.data[c] /= div;
}

}  // namespace

FXNN_OP_VARIANTS(Mean, (const View& in, const View& out), (in, out))

}  // namespace ops
}  // namespace fxnn
