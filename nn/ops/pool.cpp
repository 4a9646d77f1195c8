// Windowed average and maximum. Taps outside the input are skipped: the average divides by the taps inside, and
// a maximum over no tap keeps its starting value -1e30.
#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

struct MaxOp {
  static constexpr float kStart = -1e30f;
  static float Step(float acc, float v) { return v > acc ? v : acc; }
  static float Finish(float acc, int32_t) { return acc; }
};
struct AvgOp {
  static constexpr float kStart = 0.0f;
  static float Step(float acc, float v) { return acc + v; }
  static float Finish(float acc, int32_t taps) { return acc / static_cast<float>(taps > 1 ? taps : 1); }
};

// The taps [begin, end) of a window starting at `origin` that fall inside [0, extent).
FXNN_INLINE void Clip(int32_t origin, int32_t kernel, int32_t extent, int32_t& begin, int32_t& end) {
  begin = origin < 0 ? -origin : 0;
  end = extent - origin < kernel ? extent - origin : kernel;
  if (end < begin) end = begin;
}

// One output pixel, kWidth channels from `ch` on, the running values kept in registers over the taps (rows, then
// columns, in order).
template <class Op, int kWidth>
inline __attribute__((always_inline)) void PoolBlock(const float* in, int32_t rowStep, int32_t nc, int32_t rows,
                                                     int32_t cols, int32_t taps, int32_t act, float* __restrict out) {
  float acc[kWidth];
  for (int k = 0; k < kWidth; ++k) acc[k] = Op::kStart;
  for (int32_t y = 0; y < rows; ++y, in += rowStep) {
    const float* __restrict p = in;
    for (int32_t x = 0; x < cols; ++x, p += nc) {
      for (int k = 0; k < kWidth; ++k) acc[k] = Op::Step(acc[k], p[k]);
    }
  }
  for (int k = 0; k < kWidth; ++k) out[k] = Activate(Op::Finish(acc[k], taps), act);
}

template <class Op>
inline __attribute__((always_inline)) void Pool(const View& in, const View& out, const PoolArgs& a) {
  const int32_t nc = in.c;
  const int32_t rowStep = in.w * nc;
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int32_t y0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    Clip(y0, a.kernelH, in.h, ky0, ky1);
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const int32_t x0 = ox * a.strideW - a.padLeft;
      int32_t kx0, kx1;
      Clip(x0, a.kernelW, in.w, kx0, kx1);
      const int32_t rows = ky1 - ky0, cols = kx1 - kx0;
      const int32_t taps = rows * cols;
      // Only a window with taps forms an input address.
      const float* first = taps > 0 ? in.data + (static_cast<size_t>(y0 + ky0) * in.w + (x0 + kx0)) * nc : in.data;
      float* o = out.data + (static_cast<size_t>(oy) * out.w + ox) * nc;
      const int32_t r = taps > 0 ? rows : 0;
      int32_t ch = 0;
      for (; ch + 16 <= nc; ch += 16) PoolBlock<Op, 16>(first + ch, rowStep, nc, r, cols, taps, a.act, o + ch);
      for (; ch + 4 <= nc; ch += 4) PoolBlock<Op, 4>(first + ch, rowStep, nc, r, cols, taps, a.act, o + ch);
      for (; ch < nc; ++ch) PoolBlock<Op, 1>(first + ch, rowStep, nc, r, cols, taps, a.act, o + ch);
    }
  }
}

FXNN_INLINE void AvgPoolBody(const View& in, const View& out, const PoolArgs& args) { Pool<AvgOp>(in, out, args); }
FXNN_INLINE void MaxPoolBody(const View& in, const View& out, const PoolArgs& args) { Pool<MaxOp>(in, out, args); }

}  // namespace

FXNN_OP_VARIANTS(AvgPool, (const View& in, const View& out, const PoolArgs& args), (in, out, args))
FXNN_OP_VARIANTS(MaxPool, (const View& in, const View& out, const PoolArgs& args), (in, out, args))

}  // namespace ops
}  // namespace fxnn
