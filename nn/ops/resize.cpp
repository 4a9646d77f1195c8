// Spatial resize to the output's height and width. Bilinear follows one fixed grouping of products and sums; with
// half-pixel centres an edge row or column has a negative offset from the clamped source and still returns the
// edge pixel's value (up to rounding).
#include <cmath>
#include <cstring>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

// Source position of one output row or column, clamped to the input.
struct Tap {
  int32_t i0, i1;
  float d;
};

FXNN_INLINE float Scale(int32_t in, int32_t out, int32_t alignCorners) {
  if (alignCorners != 0 && out >= 2) return static_cast<float>(in - 1) / static_cast<float>(out - 1);
  return static_cast<float>(in) / static_cast<float>(out);
}

FXNN_INLINE Tap Source(int32_t o, float scale, int32_t in, int32_t halfPixel) {
  float f = halfPixel != 0 ? (static_cast<float>(o) + 0.5f) * scale - 0.5f : static_cast<float>(o) * scale;
  int32_t i0 = static_cast<int32_t>(std::floor(f));
  int32_t i1 = static_cast<int32_t>(std::ceil(f));
  // Both ends stay inside the input: with corner alignment and half-pixel centres together the last position
  // lies past the last row, and an unclamped floor would read beyond the buffer.
  i0 = i0 > 0 ? (i0 < in - 1 ? i0 : in - 1) : 0;
  i1 = i1 < in - 1 ? i1 : in - 1;
  return {i0, i1, f - static_cast<float>(i0)};
}

FXNN_INLINE int32_t NearestSource(int32_t o, int32_t in, int32_t out) {
  int32_t s = o * in / out;
  return s < in - 1 ? s : in - 1;
}

FXNN_INLINE void Nearest(const View& in, const View& out, int32_t rowBegin, int32_t rowEnd) {
  const size_t bytes = static_cast<size_t>(in.c) * sizeof(float);
  for (int32_t y = rowBegin; y < rowEnd; ++y) {
    const int32_t sy = NearestSource(y, in.h, out.h);
    for (int32_t x = 0; x < out.w; ++x) {
      const int32_t sx = NearestSource(x, in.w, out.w);
      std::memcpy(out.data + (static_cast<size_t>(y - rowBegin) * out.w + x) * in.c,
                  in.data + (static_cast<size_t>(sy) * in.w + sx) * in.c, bytes);
    }
  }
}

// One output row: for each column the four source pixels and weights; channels innermost.
FXNN_INLINE void BilinearRow(const float* row0, const float* row1, float wy0, float wy1, const Tap* taps, int32_t count,
                             int32_t nc, float* __restrict out) {
  for (int32_t x = 0; x < count; ++x, out += nc) {
    const Tap& t = taps[x];
    const float wx1 = t.d, wx0 = 1.0f - t.d;
    const float* __restrict p00 = row0 + static_cast<size_t>(t.i0) * nc;
    const float* __restrict p01 = row0 + static_cast<size_t>(t.i1) * nc;
    const float* __restrict p10 = row1 + static_cast<size_t>(t.i0) * nc;
    const float* __restrict p11 = row1 + static_cast<size_t>(t.i1) * nc;
    for (int32_t ch = 0; ch < nc; ++ch) {
      out[ch] = (((p00[ch] * wy0) * wx0 + (p01[ch] * wy0) * wx1) + (p10[ch] * wy1) * wx0) + (p11[ch] * wy1) * wx1;
    }
  }
}

FXNN_INLINE void Bilinear(const View& in, const View& out, const ResizeArgs& a, int32_t rowBegin, int32_t rowEnd) {
  const int32_t nc = in.c;
  const float scaleY = Scale(in.h, out.h, a.alignCorners);
  const float scaleX = Scale(in.w, out.w, a.alignCorners);
  constexpr int32_t kBlock = 256;  // columns whose taps are worked out once per call
  Tap taps[kBlock];
  for (int32_t x0 = 0; x0 < out.w; x0 += kBlock) {
    const int32_t count = out.w - x0 < kBlock ? out.w - x0 : kBlock;
    for (int32_t x = 0; x < count; ++x) taps[x] = Source(x0 + x, scaleX, in.w, a.halfPixel);
    for (int32_t y = rowBegin; y < rowEnd; ++y) {
      const Tap ty = Source(y, scaleY, in.h, a.halfPixel);
      const float* row0 = in.data + static_cast<size_t>(ty.i0) * in.w * nc;
      const float* row1 = in.data + static_cast<size_t>(ty.i1) * in.w * nc;
      float* o = out.data + (static_cast<size_t>(y - rowBegin) * out.w + x0) * nc;
      BilinearRow(row0, row1, 1.0f - ty.d, ty.d, taps, count, nc, o);
    }
  }
}

FXNN_INLINE void ResizeBody(const View& in, const View& out, const ResizeArgs& args, int32_t rowBegin, int32_t rowEnd) {
  if (args.nearest == 1) {
    Nearest(in, out, rowBegin, rowEnd);
  } else {
    Bilinear(in, out, args, rowBegin, rowEnd);
  }
}

}  // namespace

FXNN_OP_VARIANTS(Resize, (const View& in, const View& out, const ResizeArgs& args, int32_t rowBegin, int32_t rowEnd),
                 (in, out, args, rowBegin, rowEnd))

}  // namespace ops
}  // namespace fxnn
