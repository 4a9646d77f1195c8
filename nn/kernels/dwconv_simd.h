// Depthwise convolution over a vector type V (see simd_common.h).
#pragma once

#include "nn/kernels/simd_common.h"

namespace fxnn {
namespace {

// ---- DwConv: a tile of MX output pixels of one row by one vector of channels --------------------------------------

struct DwTile {
  const float* in;    // input at the first valid tap of pixel 0, at the channel block
  int64_t pixelStep;  // strideW * C
  int64_t rowStep;    // inW * C
  int32_t nky, nkx;
  int32_t c;
  const float* w;     // weights at the first valid tap, at the channel block
  int64_t wRowStep;   // kernelW * C
  const float* bias;  // at the channel block
  float* out;         // output pixel 0 at the channel block
  int32_t lastN;
  int32_t act;
  const Stage* stages;  // fused element-wise steps (simd_common.h's Finish)
  int32_t stageCount;
  const float* outBase;
};

template <class V, int MX, bool kPartial>
inline void DwTileRun(const DwTile& t) {
  typename V::T acc[MX];
  const typename V::T b = LoadLast<V, kPartial>(t.bias, t.lastN);
#pragma GCC unroll 16
  for (int m = 0; m < MX; ++m) acc[m] = b;
  for (int32_t ky = 0; ky < t.nky; ++ky) {
    const float* in = t.in + ky * t.rowStep;
    const float* w = t.w + ky * t.wRowStep;
    for (int32_t kx = 0; kx < t.nkx; ++kx, in += t.c, w += t.c) {
      const typename V::T wv = LoadLast<V, kPartial>(w, t.lastN);
#pragma GCC unroll 16
      for (int m = 0; m < MX; ++m) {
        acc[m] = V::Add(acc[m], V::Mul(LoadLast<V, kPartial>(in + m * t.pixelStep, t.lastN), wv));
      }
    }
  }
#pragma GCC unroll 16
  for (int m = 0; m < MX; ++m) {
    float* out = t.out + m * static_cast<int64_t>(t.c);
    const typename V::T v = Finish<V, kPartial>(acc[m], t.act, t.stages, t.stageCount, out - t.outBase, t.lastN);
    if (kPartial) {
      V::StoreN(t.out + m * static_cast<int64_t>(t.c), v, t.lastN);
    } else {
      V::Store(t.out + m * static_cast<int64_t>(t.c), v);
    }
  }
}

// All channels of MX pixels; `t` arrives with in, w, out at channel 0.
template <class V, int MX>
inline void DwPixels(DwTile t) {
  constexpr int L = V::kLanes;
  const float *in = t.in, *w = t.w, *bias = t.bias;
  float* out = t.out;
  int32_t c = 0;
  t.lastN = L;
  for (; t.c - c >= L; c += L) {
    t.in = in + c, t.w = w + c, t.bias = bias + c, t.out = out + c;
    DwTileRun<V, MX, false>(t);
  }
  if (c < t.c) {
    t.in = in + c, t.w = w + c, t.bias = bias + c, t.out = out + c;
    t.lastN = t.c - c;
    DwTileRun<V, MX, true>(t);
  }
}

template <class V, int MX>
inline void DwRun(DwTile t, int64_t count) {
  for (; count >= MX; count -= MX, t.in += MX * t.pixelStep, t.out += MX * static_cast<int64_t>(t.c)) {
    DwPixels<V, MX>(t);
  }
  if constexpr (MX > 1) {
    if (count > 0) DwRun<V, MX / 2>(t, count);
  }
}

// A row's interior pixels with every tap of a K x K kernel valid and a column stride of S, for one block of
// channels. The K * K weight vectors and the bias are loaded once for the whole row; along each kernel row the
// (M - 1) * S + K input vectors a tile of M pixels covers are loaded once and shared by the pixels' overlapping
// taps. Each output still adds its taps in (ky, kx) order.
template <class V, int MX, int K, int S, bool kPartial>
inline void DwRowRun(const DwTile& t, int64_t count) {
  using T = typename V::T;
  T w[K * K];
#pragma GCC unroll 25
  for (int i = 0; i < K * K; ++i) w[i] = LoadLast<V, kPartial>(t.w + (i / K) * t.wRowStep + (i % K) * t.c, t.lastN);
  const T b = LoadLast<V, kPartial>(t.bias, t.lastN);
  const float* in = t.in;
  float* out = t.out;
  const auto pixels = [&](auto tile) {
    constexpr int M = decltype(tile)::value, N = (M - 1) * S + K;
    T acc[M];
#pragma GCC unroll 16
    for (int m = 0; m < M; ++m) acc[m] = b;
#pragma GCC unroll 5
    for (int ky = 0; ky < K; ++ky) {
      const float* row = in + ky * t.rowStep;
      T x[N];
#pragma GCC unroll 32
      for (int j = 0; j < N; ++j) x[j] = LoadLast<V, kPartial>(row + j * static_cast<int64_t>(t.c), t.lastN);
#pragma GCC unroll 5
      for (int kx = 0; kx < K; ++kx) {
#pragma GCC unroll 16
        for (int m = 0; m < M; ++m) acc[m] = V::Add(acc[m], V::Mul(x[m * S + kx], w[ky * K + kx]));
      }
    }
#pragma GCC unroll 16
    for (int m = 0; m < M; ++m) {
      const T v = Finish<V, kPartial>(acc[m], t.act, t.stages, t.stageCount,
                                      out + m * static_cast<int64_t>(t.c) - t.outBase, t.lastN);
      if (kPartial) {
        V::StoreN(out + m * static_cast<int64_t>(t.c), v, t.lastN);
      } else {
        V::Store(out + m * static_cast<int64_t>(t.c), v);
      }
    }
    in += M * t.pixelStep, out += M * static_cast<int64_t>(t.c);
  };
  for (; count >= MX; count -= MX) pixels(std::integral_constant<int, MX>());
  for (; count > 0; --count) pixels(std::integral_constant<int, 1>());
}

template <class V, int MX, int K, int S>
inline void DwRowRunChannels(DwTile t, int64_t count) {
  constexpr int L = V::kLanes;
  const float *in = t.in, *w = t.w, *bias = t.bias;
  float* out = t.out;
  for (int32_t c = 0; c < t.c; c += L) {
    t.in = in + c, t.w = w + c, t.bias = bias + c, t.out = out + c;
    t.lastN = t.c - c < L ? t.c - c : L;
    if (t.lastN < L) {
      DwRowRun<V, MX, K, S, true>(t, count);
    } else {
      DwRowRun<V, MX, K, S, false>(t, count);
    }
  }
}

// The interior of a row: the unrolled rows for the networks' 3 x 3 and 5 x 5 kernels at strides 1 and 2 when the
// whole kernel lies inside the input, otherwise the general tiles.
template <class V, int MX>
inline void DwInterior(DwTile t, int64_t count, const ConvArgs& a) {
  const bool full = t.nky == a.kernelH && a.kernelH == a.kernelW;
  if (full && a.kernelH == 3 && a.strideW == 1) return DwRowRunChannels<V, MX, 3, 1>(t, count);
  if (full && a.kernelH == 3 && a.strideW == 2) return DwRowRunChannels<V, MX / 2, 3, 2>(t, count);
  if (full && a.kernelH == 5 && a.strideW == 1) return DwRowRunChannels<V, MX, 5, 1>(t, count);
  if (full && a.kernelH == 5 && a.strideW == 2) return DwRowRunChannels<V, MX / 2, 5, 2>(t, count);
  DwRun<V, MX>(t, count);
}

template <class V, int MX>
void DwConvSimd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const int32_t c = a.cout;
  DwTile t{};
  t.pixelStep = static_cast<int64_t>(a.strideW) * c, t.rowStep = static_cast<int64_t>(a.inW) * c;
  t.c = c, t.wRowStep = static_cast<int64_t>(a.kernelW) * c, t.bias = a.bias, t.act = a.act;
  t.stages = a.stages, t.stageCount = a.stageCount, t.outBase = a.out;
  const TapRange interior = InteriorColumns(a);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t y0 = oy * a.strideH - a.padTop;
    const TapRange ky = Taps(y0, a.kernelH, a.inH);
    float* outRow = a.out + static_cast<int64_t>(oy) * a.outW * c;
    const auto at = [&](int32_t ox) {
      const int32_t x0 = ox * a.strideW - a.padLeft;
      const TapRange kx = Taps(x0, a.kernelW, a.inW);
      t.nky = ky.end - ky.begin, t.nkx = kx.end - kx.begin;
      t.out = outRow + static_cast<int64_t>(ox) * c;
      const bool any = t.nky > 0 && t.nkx > 0;
      t.w = any ? a.weights + (static_cast<int64_t>(ky.begin) * a.kernelW + kx.begin) * c : a.weights;
      t.in = any ? a.in + ((static_cast<int64_t>(y0) + ky.begin) * a.inW + (x0 + kx.begin)) * c : a.in;
    };
    for (int32_t ox = 0; ox < interior.begin; ++ox) at(ox), DwPixels<V, 1>(t);
    if (interior.end > interior.begin) {
      at(interior.begin);
      DwInterior<V, MX>(t, interior.end - interior.begin, a);
    }
    for (int32_t ox = interior.end; ox < a.outW; ++ox) at(ox), DwPixels<V, 1>(t);
  }
}

}  // namespace
}  // namespace fxnn
