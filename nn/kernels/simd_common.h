// Shared pieces of the vector kernels, which are written once over a vector type V and instantiated by each
// instruction set's unit (kernels_sse2.cpp, kernels_avx2.cpp, kernels_avx512.cpp, kernels_neon.cpp) under that
// unit's compiler flags: conv_simd.h (general and pointwise convolution), dwconv_simd.h, tconv_simd.h. Lanes run
// output channels (or, for the transposed convolution, separate pixels), so every lane performs exactly the scalar
// reference's sequence of float32 products and sums: results never depend on the vector width.
//
// V provides: T, kLanes, Zero, Set1, Load, Store, LoadN and StoreN (the first n < kLanes lanes, never touching
// memory past them), Add, Mul, Max and Min (a > b ? a : b and a < b ? a : b, as x86's max and min), Relu, Relu6,
// and for the transposed convolution Transpose (kLanes rows of kLanes become columns) and Zip (interleave two
// vectors into two). Operand order follows the reference: accumulator + weight * input for Conv, accumulator +
// input * weight for DwConv.
//
// Everything here has internal linkage: each unit gets its own copy, compiled for its own instruction set.
#pragma once

#include <cstdint>
#include <type_traits>

#include "nn/kernels.h"
#include "nn/kernels/conv_geometry.h"

namespace fxnn {
namespace {

template <class V>
inline typename V::T ActivateVec(typename V::T v, int32_t act) {
  if (act == 1) return V::Relu(v);
  if (act == 2) return V::Relu6(v);
  return v;
}

template <class V, bool kPartial>
inline typename V::T LoadLast(const float* p, int32_t n) {
  return kPartial ? V::LoadN(p, n) : V::Load(p);
}

// The fused activation, then the fused element-wise steps (conv_geometry.h's ApplyStage lane by lane; Max and Min
// are x86's max(a, b) = a > b ? a : b and min(a, b) = a < b ? a : b, the comparisons the steps make). `at` is the
// index of the vector's first element in the output; the first n lanes are used when kPartial.
template <class V, bool kPartial>
inline typename V::T Finish(typename V::T v, int32_t act, const Stage* stages, int32_t count, int64_t at, int32_t n) {
  using T = typename V::T;
  v = ActivateVec<V>(v, act);
  for (int32_t s = 0; s < count; ++s) {
    const Stage& st = stages[s];
    if (st.op == Stage::kRelu) {
      v = V::Relu(v);
    } else if (st.op == Stage::kHardSwish) {
      T r = V::Max(V::Add(v, V::Set1(3.0f)), V::Zero());
      r = V::Min(r, V::Set1(6.0f));
      v = V::Mul(V::Mul(r, v), V::Set1(1.0f / 6.0f));
    } else if (st.op == Stage::kAdd) {
      const T o = LoadLast<V, kPartial>(st.other + at, n);
      v = st.otherFirst != 0 ? V::Add(o, v) : V::Add(v, o);
    }
  }
  return v;
}

// The output columns [begin, end) whose windows lie wholly inside the input along the row (begin = end if none).
inline TapRange InteriorColumns(const ConvArgs& a) {
  if (a.strideW <= 0 || a.kernelW <= 0 || a.inW - a.kernelW < 0 || a.inW - a.kernelW + a.padLeft < 0) return {0, 0};
  int32_t begin = (a.padLeft + a.strideW - 1) / a.strideW;
  int32_t end = (a.inW - a.kernelW + a.padLeft) / a.strideW + 1;
  if (a.padLeft < 0) begin = 0;
  if (end > a.outW) end = a.outW;
  if (begin > end) begin = end;
  return {begin, end};
}

}  // namespace
}  // namespace fxnn
