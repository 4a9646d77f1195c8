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

float Scale(int32_t in, int32_t out, int32_t alignCorners) {
  if (alignCorners != 0 && out >= 2) return static_cast<float>(in - 1) / static_cast<float>(out - 1);
  return static_cast<float>(in) / static_cast<float>(out);
}

Tap Source(int32_t o, float scale, int32_t in, int32_t halfPixel) {
  float f = halfPixel != 0 ? (static_cast<float>(o) + 0.5f) * scale - 0.5f : static_cast<float>(o) * scale;
  int32_t i0 = static_cast<int32_t>(std::floor(f));
  int32_t i1 = static_cast<int32_t>(std::ceil(f));
  i0 = i0 > 0 ? i0 : 0;
  i1 = i1 < in - 1 ? i1 : in - 1;
  return {i0, i1, f - static_cast<float>(i0)};
}

void Nearest(const View& in, const View& out) {
  const size_t bytes = static_cast<size_t>(in.c) * sizeof(float);
  for (int32_t y = 0; y < out.h; ++y) {
    int32_t sy = y * in.h / out.h;
    sy = sy < in.h - 1 ? sy : in.h - 1;
    for (int32_t x = 0; x < out.w; ++x) {
      int32_t sx = x * in.w / out.w;
      sx = sx < in.w - 1 ? sx : in.w - 1;
      std::memcpy(out.data + (static_cast<size_t>(y) * out.w + x) * in.c,
                  in.data + (static_cast<size_t>(sy) * in.w + sx) * in.c, bytes);
    }
  }
}

void Bilinear(const View& in, const View& out, int32_t alignCorners, int32_t halfPixel) {
  const int32_t nc = in.c;
  const float scaleY = Scale(in.h, out.h, alignCorners);
  const float scaleX = Scale(in.w, out.w, alignCorners);
  for (int32_t y = 0; y < out.h; ++y) {
    const Tap ty = Source(y, scaleY, in.h, halfPixel);
    const float wy1 = ty.d, wy0 = 1.0f - ty.d;
    const float* row0 = in.data + static_cast<size_t>(ty.i0) * in.w * nc;
    const float* row1 = in.data + static_cast<size_t>(ty.i1) * in.w * nc;
    for (int32_t x = 0; x < out.w; ++x) {
      const Tap tx = Source(x, scaleX, in.w, halfPixel);
      const float wx1 = tx.d, wx0 = 1.0f - tx.d;
      const float* __restrict p00 = row0 + static_cast<size_t>(tx.i0) * nc;
      const float* __restrict p01 = row0 + static_cast<size_t>(tx.i1) * nc;
      const float* __restrict p10 = row1 + static_cast<size_t>(tx.i0) * nc;
      const float* __restrict p11 = row1 + static_cast<size_t>(tx.i1) * nc;
      float* __restrict o = out.data + (static_cast<size_t>(y) * out.w + x) * nc;
      for (int32_t ch = 0; ch < nc; ++ch) {
        o[ch] = (((p00[ch] * wy0) * wx0 + (p01[ch] * wy0) * wx1) + (p10[ch] * wy1) * wx0) + (p11[ch] * wy1) * wx1;
      }
    }
  }
}

}  // namespace

void Resize(const View& in, const View& out, int32_t alignCorners, int32_t halfPixel, int32_t nearest) {
  if (nearest == 1) {
    Nearest(in, out);
  } else {
    Bilinear(in, out, alignCorners, halfPixel);
  }
}

}  // namespace ops
}  // namespace fxnn
