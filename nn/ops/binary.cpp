// Element-wise Add and Mul. An operand whose element count differs from the output's is a 1x1x1xC gate broadcast
// over every pixel; the loops run pixel by pixel with the channels innermost so that they vectorise.
#include <algorithm>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {
namespace {

// Everything here is inlined into each instruction-set variant of Add and Mul, so that the loops vectorise for it.

struct AddOp {
  static float Apply(float a, float b) { return a + b; }
};
struct MulOp {
  static float Apply(float a, float b) { return a * b; }
};

// A network in the arena layout may write the output over a full-size operand (out == a or out == b). Those cases
// read and write through one pointer, so that the loops vectorise without a run-time overlap test; the operands keep
// their order.
template <class Op>
FXNN_INLINE void Full(const float* a, const float* b, float* out, size_t n) {
  if (out == a) {
    ForEachAligned(out, n, [&](size_t i) { out[i] = Op::Apply(out[i], b[i]); });
  } else if (out == b) {
    ForEachAligned(out, n, [&](size_t i) { out[i] = Op::Apply(a[i], out[i]); });
  } else {
    ForEachAligned(out, n, [&](size_t i) { out[i] = Op::Apply(a[i], b[i]); });
  }
}

// The operands in the op's order: the gate value first or second.
template <class Op, bool kGateFirst>
FXNN_INLINE float ApplyGate(float full, float gate) {
  return kGateFirst ? Op::Apply(gate, full) : Op::Apply(full, gate);
}

// One operand full, the other a gate of nc values repeated per pixel: element i takes gate[i mod nc]. The gate is
// laid out repeated on the stack so that any run of kLanes elements reads it contiguously. kInPlace: the full
// operand is `out` itself (`fullIn` is not read).
template <class Op, bool kGateFirst, bool kInPlace>
FXNN_INLINE void Gated(const float* __restrict fullIn, const float* __restrict gate, float* __restrict out, size_t n,
                       size_t nc) {
  const float* full = kInPlace ? out : fullIn;
  constexpr size_t kLanes = 16, kMaxGate = 512;
  if (nc > kMaxGate) {
    for (size_t i = 0; i < n; ++i) out[i] = ApplyGate<Op, kGateFirst>(full[i], gate[i % nc]);
    return;
  }
  float rep[kMaxGate + kLanes];
  for (size_t j = 0; j < nc + kLanes; ++j) rep[j] = gate[j % nc];
  size_t i = 0;
  for (const size_t head = HeadToLine(out, n); i < head; ++i) out[i] = ApplyGate<Op, kGateFirst>(full[i], gate[i % nc]);
  for (size_t g = i % nc; i + kLanes <= n; i += kLanes) {
    const float* __restrict r = rep + g;
    if constexpr (kInPlace) {
      float* __restrict o = out + i;
      for (size_t l = 0; l < kLanes; ++l) o[l] = ApplyGate<Op, kGateFirst>(o[l], r[l]);
    } else {
      const float* __restrict f = full + i;
      float* __restrict o = out + i;
      for (size_t l = 0; l < kLanes; ++l) o[l] = ApplyGate<Op, kGateFirst>(f[l], r[l]);
    }
    for (g += kLanes; g >= nc;) g -= nc;
  }
  for (; i < n; ++i) out[i] = ApplyGate<Op, kGateFirst>(full[i], gate[i % nc]);
}

template <class Op, bool kGateFirst>
FXNN_INLINE void Gated(const float* full, const float* gate, float* out, size_t n, size_t nc) {
  if (full == out) {
    Gated<Op, kGateFirst, true>(nullptr, gate, out, n, nc);
  } else {
    Gated<Op, kGateFirst, false>(full, gate, out, n, nc);
  }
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

FXNN_INLINE void AddBody(const View& a, const View& b, const View& out, int32_t act) { Binary<AddOp>(a, b, out, act); }
FXNN_INLINE void MulBody(const View& a, const View& b, const View& out, int32_t act) { Binary<MulOp>(a, b, out, act); }

}  // namespace

FXNN_OP_VARIANTS(Add, (const View& a, const View& b, const View& out, int32_t act), (a, b, out, act))
FXNN_OP_VARIANTS(Mul, (const View& a, const View& b, const View& out, int32_t act), (a, b, out, act))

}  // namespace ops
}  // namespace fxnn
