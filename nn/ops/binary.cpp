// Element-wise Add and Mul. An operand whose element count differs from the output's is a 1x1x1xC gate broadcast
// over every pixel; the loops run pixel by pixel with the channels innermost so that they vectorise.
#include <algorithm>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

// Inlined into each instruction-set clone of Add and Mul, so that the loops vectorise for that set.
#define FXNN_INLINE inline __attribute__((always_inline))

struct AddOp {
  static float Apply(float a, float b) { return a + b; }
};
struct MulOp {
  static float Apply(float a, float b) { return a * b; }
};

template <class Op>
FXNN_INLINE void Full(const float* a, const float* b, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = Op::Apply(a[i], b[i]);
}

// One operand full (stride 1 per element), the other a gate of nc values repeated per pixel.
template <class Op, bool kGateFirst>
FXNN_INLINE void Gated(const float* full, const float* gate, float* out, size_t n, size_t nc) {
  size_t i = 0;
  for (; i + nc <= n; i += nc) {
    const float* f = full + i;
    float* o = out + i;
    for (size_t ch = 0; ch < nc; ++ch) o[ch] = kGateFirst ? Op::Apply(gate[ch], f[ch]) : Op::Apply(f[ch], gate[ch]);
  }
  for (size_t ch = 0; i < n; ++i, ++ch)
    out[i] = kGateFirst ? Op::Apply(gate[ch], full[i]) : Op::Apply(full[i], gate[ch]);
}

template <class Op>
FXNN_INLINE void BothGated(const float* a, const float* b, float* out, size_t n, size_t nc) {
  for (size_t i = 0; i < n; ++i) out[i] = Op::Apply(a[i % nc], b[i % nc]);
}

FXNN_INLINE void ActivateAll(float* out, size_t n, int32_t act) {
  if (act == 1) {
    for (size_t i = 0; i < n; ++i) out[i] = out[i] > 0.0f ? out[i] : 0.0f;
  } else if (act == 2) {
    for (size_t i = 0; i < n; ++i) out[i] = Activate(out[i], 2);
  }
}

template <class Op>
FXNN_INLINE void Binary(const View& a, const View& b, const View& out, int32_t act) {
  size_t n = out.count;
  if (n == 0) return;
  size_t nc = static_cast<size_t>(out.c);
  bool fullA = a.count == n, fullB = b.count == n;
  if (fullA && fullB) {
    Full<Op>(a.data, b.data, out.data, n);
  } else if (fullA) {
    Gated<Op, false>(a.data, b.data, out.data, n, nc);
  } else if (fullB) {
    Gated<Op, true>(b.data, a.data, out.data, n, nc);
  } else {
    BothGated<Op>(a.data, b.data, out.data, n, nc);
  }
  ActivateAll(out.data, n, act);
}

}  // namespace

FXNN_OP_CLONES void Add(const View& a, const View& b, const View& out, int32_t act) { Binary<AddOp>(a, b, out, act); }
FXNN_OP_CLONES void Mul(const View& a, const View& b, const View& out, int32_t act) { Binary<MulOp>(a, b, out, act); }

}  // namespace ops
}  // namespace fxnn
