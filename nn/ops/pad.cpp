// Zero padding: the output is cleared, then each input pixel's channels are copied in at the given offsets. The
// amounts after the input follow from the output's shape. Padding of the channels alone (the face detector's
// shortcut widening) writes each output pixel once: zeros, the input's channels, zeros.
#include <cstring>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

FXNN_INLINE void PadChannels(const View& in, const View& out, int32_t before) {
  const int32_t nc = in.c, outNc = out.c, after = out.c - before - in.c;
  const size_t pixels = static_cast<size_t>(in.h) * in.w;
  const float* __restrict src = in.data;
  float* __restrict dst = out.data;
  for (size_t p = 0; p < pixels; ++p, src += nc, dst += outNc) {
    for (int32_t ch = 0; ch < before; ++ch) dst[ch] = 0.0f;
    for (int32_t ch = 0; ch < nc; ++ch) dst[before + ch] = src[ch];
    for (int32_t ch = 0; ch < after; ++ch) dst[before + nc + ch] = 0.0f;
  }
}

FXNN_INLINE void PadBody(const View& in, const View& out, int32_t padTop, int32_t padLeft, int32_t padChanBefore) {
  if (padTop == 0 && padLeft == 0 && in.h == out.h && in.w == out.w && padChanBefore >= 0 &&
      padChanBefore + in.c <= out.c && out.count == static_cast<size_t>(out.h) * out.w * out.c) {
    PadChannels(in, out, padChanBefore);
    return;
  }
  std::memset(out.data, 0, out.count * sizeof(float));
  const size_t bytes = static_cast<size_t>(in.c) * sizeof(float);
  for (int32_t y = 0; y < in.h; ++y) {
    for (int32_t x = 0; x < in.w; ++x) {
      size_t at = (static_cast<size_t>(y + padTop) * out.w + (x + padLeft)) * out.c + padChanBefore;
      std::memcpy(out.data + at, in.data + (static_cast<size_t>(y) * in.w + x) * in.c, bytes);
    }
  }
}

}  // namespace

FXNN_OP_VARIANTS(Pad, (const View& in, const View& out, int32_t padTop, int32_t padLeft, int32_t padChanBefore),
                 (in, out, padTop, padLeft, padChanBefore))

}  // namespace ops
}  // namespace fxnn
