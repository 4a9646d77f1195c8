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

template <class Op>
inline __attribute__((always_inline)) void Pool(const View& in, const View& out, const PoolArgs& a) {
  const int32_t nc = in.c;
  const int32_t top = a.padTop, left = a.padLeft;
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int32_t y0 = oy * a.strideH - top;
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const int32_t x0 = ox * a.strideW - left;
      float* __restrict o = out.data + (static_cast<size_t>(oy) * out.w + ox) * nc;
      for (int32_t ch = 0; ch < nc; ++ch) o[ch] = Op::kStart;
      int32_t taps = 0;
      for (int32_t ky = 0; ky < a.kernelH; ++ky) {
        const int32_t iy = y0 + ky;
        if (iy < 0 || iy >= in.h) continue;
        for (int32_t kx = 0; kx < a.kernelW; ++kx) {
          const int32_t ix = x0 + kx;
          if (ix < 0 || ix >= in.w) continue;
          const float* __restrict p = in.data + (static_cast<size_t>(iy) * in.w + ix) * nc;
          for (int32_t ch = 0; ch < nc; ++ch) o[ch] = Op::Step(o[ch], p[ch]);
          ++taps;
        }
      }
      for (int32_t ch = 0; ch < nc; ++ch) o[ch] = Activate(Op::Finish(o[ch], taps), a.act);
    }
  }
}

}  // namespace

FXNN_OP_CLONES void AvgPool(const View& in, const View& out, const PoolArgs& args) { Pool<AvgOp>(in, out, args); }
FXNN_OP_CLONES void MaxPool(const View& in, const View& out, const PoolArgs& args) { Pool<MaxOp>(in, out, args); }

}  // namespace ops
}  // namespace fxnn
