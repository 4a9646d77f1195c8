// Mean over all pixels per channel: pixels added in row-major order, each channel on its own running sum, then one
// division by the pixel count. The sums of a block of channels stay in registers across the pixels (a chain of
// dependent additions per channel is the whole cost), block after block.
#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

// `b` null: the values of `in`; else the sums in[i] + b[i].
template <int kWidth>
inline __attribute__((always_inline)) void SumBlock(const float* __restrict in, const float* __restrict b,
                                                    int32_t stride, int32_t pixels, float* __restrict out) {
  float acc[kWidth];
  for (int ch = 0; ch < kWidth; ++ch) acc[ch] = 0.0f;
  if (b == nullptr) {
    for (int32_t p = 0; p < pixels; ++p, in += stride) {
      for (int ch = 0; ch < kWidth; ++ch) acc[ch] += in[ch];
    }
  } else {
    for (int32_t p = 0; p < pixels; ++p, in += stride, b += stride) {
      for (int ch = 0; ch < kWidth; ++ch) acc[ch] += in[ch] + b[ch];
    }
  }
  for (int ch = 0; ch < kWidth; ++ch) out[ch] = acc[ch];
}

FXNN_INLINE void MeanOf(const View& in, const float* b, const View& out) {
  const int32_t nc = in.c;
  const int32_t pixels = in.h * in.w;
  int32_t ch = 0;
  const auto at = [&](int32_t c) { return b == nullptr ? nullptr : b + c; };
  for (; ch + 16 <= nc; ch += 16) SumBlock<16>(in.data + ch, at(ch), nc, pixels, out.data + ch);
  for (; ch + 4 <= nc; ch += 4) SumBlock<4>(in.data + ch, at(ch), nc, pixels, out.data + ch);
  for (; ch < nc; ++ch) SumBlock<1>(in.data + ch, at(ch), nc, pixels, out.data + ch);
  const float div = static_cast<float>(pixels);
  for (int32_t c = 0; c < nc; ++c) out.data[c] /= div;
}

FXNN_INLINE void MeanBody(const View& in, const View& out) { MeanOf(in, nullptr, out); }
FXNN_INLINE void MeanOfSumBody(const View& a, const View& b, const View& out) { MeanOf(a, b.data, out); }

}  // namespace

FXNN_OP_VARIANTS(Mean, (const View& in, const View& out), (in, out))
FXNN_OP_VARIANTS(MeanOfSum, (const View& a, const View& b, const View& out), (a, b, out))

}  // namespace ops
}  // namespace fxnn
