// The vector kernels, written once over a vector type V and instantiated by each instruction set's unit
// (kernels_sse2.cpp, kernels_avx2.cpp, kernels_avx512.cpp) under that unit's compiler flags. Lanes always run
// output channels (or, for the transposed convolution, separate output pixels), so every lane performs exactly the
// scalar reference's sequence of float32 products and sums: results never depend on the vector width.
//
// V provides: T, kLanes, Zero, Set1, Load, Store, LoadN and StoreN (the first n < kLanes lanes, never touching
// memory past them), Add, Mul, Relu, Relu6. Operand order follows the reference: accumulator + weight * input for
// Conv, accumulator + input * weight for DwConv.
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

// ---- Conv and Conv1x1: a tile of MR output pixels by NV vectors of output channels --------------------------------

// The MR pixels of a tile share one set of valid taps (nky x nkx starting at the window's first valid tap), so the
// same loop serves pointwise convolutions (one tap) and interior pixels of general ones.
struct ConvTile {
  const float* in;    // input at the first valid tap of pixel 0, channel 0
  int64_t pixelStep;  // input elements from one tile pixel's window to the next
  int64_t rowStep;    // input elements per input row
  int32_t nky, nkx;   // valid taps
  int32_t cin, cout;
  const float* w;     // weights at the first valid tap, channel block start
  int64_t wRowStep;   // weight elements per kernel row
  const float* bias;  // at the channel block start
  float* out;         // output pixel 0 at the channel block start
  int64_t outStep;    // output elements from one tile pixel to the next
  int32_t lastN;      // lanes used in the last vector (kLanes unless kPartial)
  int32_t act;
};

template <class V, int MR, int NV, bool kPartial>
inline void ConvTileRun(const ConvTile& t) {
  constexpr int L = V::kLanes;
  typename V::T acc[MR][NV];
#pragma GCC unroll 8
  for (int j = 0; j < NV; ++j) {
    const typename V::T b = (j == NV - 1) ? LoadLast<V, kPartial>(t.bias + j * L, t.lastN) : V::Load(t.bias + j * L);
#pragma GCC unroll 16
    for (int m = 0; m < MR; ++m) acc[m][j] = b;
  }
  // Along one kernel row the valid taps' input values (kx, ci) lie side by side in the input, and their weights
  // side by side (Cout apart) in the weights, so the kx and ci loops run as one.
  const int32_t run = t.nkx * t.cin;
  for (int32_t ky = 0; ky < t.nky; ++ky) {
    const float* in = t.in + ky * t.rowStep;
    const float* w = t.w + ky * t.wRowStep;
    for (int32_t i = 0; i < run; ++i, w += t.cout) {
      typename V::T wv[NV];
#pragma GCC unroll 8
      for (int j = 0; j < NV; ++j)
        wv[j] = (j == NV - 1) ? LoadLast<V, kPartial>(w + j * L, t.lastN) : V::Load(w + j * L);
#pragma GCC unroll 16
      for (int m = 0; m < MR; ++m) {
        const typename V::T a = V::Set1(in[m * t.pixelStep + i]);
#pragma GCC unroll 8
        for (int j = 0; j < NV; ++j) acc[m][j] = V::Add(acc[m][j], V::Mul(wv[j], a));
      }
    }
  }
#pragma GCC unroll 16
  for (int m = 0; m < MR; ++m) {
    float* out = t.out + m * t.outStep;
#pragma GCC unroll 8
    for (int j = 0; j < NV; ++j) {
      const typename V::T v = ActivateVec<V>(acc[m][j], t.act);
      if (kPartial && j == NV - 1) {
        V::StoreN(out + j * L, v, t.lastN);
      } else {
        V::Store(out + j * L, v);
      }
    }
  }
}

// The last, narrower channel block: K vectors (K <= NV), the last one possibly partial.
template <class V, int MR, int K>
inline void ConvTileTail(ConvTile& t, int32_t remaining) {
  constexpr int L = V::kLanes;
  if constexpr (K > 1) {
    if (remaining <= (K - 1) * L) return ConvTileTail<V, MR, K - 1>(t, remaining);
  }
  t.lastN = remaining - (K - 1) * L;
  if (t.lastN == L) {
    ConvTileRun<V, MR, K, false>(t);
  } else {
    ConvTileRun<V, MR, K, true>(t);
  }
}

// All output channels of MR pixels; `t` arrives with in, nky, nkx, w and out set for channel 0.
template <class V, int MR, int NV>
inline void ConvPixels(ConvTile t) {
  constexpr int kBlock = NV * V::kLanes;
  const float* w = t.w;
  const float* bias = t.bias;
  float* out = t.out;
  int32_t co = 0;
  t.lastN = V::kLanes;
  for (; t.cout - co >= kBlock; co += kBlock) {
    t.w = w + co, t.bias = bias + co, t.out = out + co;
    ConvTileRun<V, MR, NV, false>(t);
  }
  if (co < t.cout) {
    t.w = w + co, t.bias = bias + co, t.out = out + co;
    ConvTileTail<V, MR, NV>(t, t.cout - co);
  }
}

// `count` consecutive pixels sharing one set of taps: tiles of MR, the rest in halving tiles.
template <class V, int MR, int NV>
inline void ConvRun(ConvTile t, int64_t count) {
  for (; count >= MR; count -= MR, t.in += MR * t.pixelStep, t.out += MR * t.outStep) ConvPixels<V, MR, NV>(t);
  if constexpr (MR > 1) {
    if (count > 0) ConvRun<V, MR / 2, NV>(t, count);
  }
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

template <class V, int MR, int NV>
void Conv1x1Simd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  ConvTile t{};
  t.pixelStep = a.cin, t.rowStep = 0, t.nky = 1, t.nkx = 1;
  t.cin = a.cin, t.cout = a.cout, t.wRowStep = 0, t.bias = a.bias, t.w = a.weights, t.outStep = a.cout, t.act = a.act;
  t.in = a.in, t.out = a.out;
  // With every output channel in one vector, twice the pixels fit in the registers the wider tile would use.
  if (a.cout <= V::kLanes) return ConvRun<V, 2 * MR, 1>(t, pixels);
  ConvRun<V, MR, NV>(t, pixels);
}

template <class V, int MR, int NV>
void ConvSimd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const bool noTaps = a.kernelW <= 0 || a.cin <= 0;
  ConvTile t{};
  t.pixelStep = static_cast<int64_t>(a.strideW) * a.cin, t.rowStep = static_cast<int64_t>(a.inW) * a.cin;
  t.cin = a.cin, t.cout = a.cout, t.bias = a.bias, t.outStep = a.cout, t.act = a.act;
  t.wRowStep = static_cast<int64_t>(a.kernelW) * a.cin * a.cout;
  const TapRange interior = noTaps ? TapRange{0, 0} : InteriorColumns(a);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t y0 = oy * a.strideH - a.padTop;
    const TapRange ky = Taps(y0, a.kernelH, a.inH);
    float* outRow = a.out + static_cast<int64_t>(oy) * a.outW * a.cout;
    // Points the tile at column ox with its own taps; only windows with a valid tap form input and weight
    // addresses, the others read nothing.
    const auto at = [&](int32_t ox) {
      const int32_t x0 = ox * a.strideW - a.padLeft;
      const TapRange kx = noTaps ? TapRange{0, 0} : Taps(x0, a.kernelW, a.inW);
      t.nky = noTaps ? 0 : ky.end - ky.begin, t.nkx = kx.end - kx.begin;
      t.out = outRow + static_cast<int64_t>(ox) * a.cout;
      const bool any = t.nky > 0 && t.nkx > 0;
      t.w = any ? a.weights + (static_cast<int64_t>(ky.begin) * a.kernelW + kx.begin) * a.cin * a.cout : a.weights;
      t.in = any ? a.in + ((static_cast<int64_t>(y0) + ky.begin) * a.inW + (x0 + kx.begin)) * a.cin : a.in;
    };
    for (int32_t ox = 0; ox < interior.begin; ++ox) at(ox), ConvPixels<V, 1, NV>(t);
    if (interior.end > interior.begin) {
      at(interior.begin);
      if (a.cout <= V::kLanes) {
        ConvRun<V, 2 * MR, 1>(t, interior.end - interior.begin);
      } else {
        ConvRun<V, MR, NV>(t, interior.end - interior.begin);
      }
    }
    for (int32_t ox = interior.end; ox < a.outW; ++ox) at(ox), ConvPixels<V, 1, NV>(t);
  }
}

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
    const typename V::T v = ActivateVec<V>(acc[m], t.act);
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
      const T v = ActivateVec<V>(acc[m], t.act);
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

// ---- TConv: one pointwise product per input pixel, then a scatter -------------------------------------------------

// When no two taps of neighbouring input pixels reach the same output pixel (kernel <= stride on both axes), each
// output receives at most one contribution and the reference's order of contributions cannot matter. Every input
// pixel's contributions are then a pointwise product: K = kernelH * kernelW * Cout sums over the input channels,
// each starting from zero and adding in channel order, which is the pointwise tile with a zero bias and the
// weights regrouped as [Cin][K]. The sums are then added to the biased outputs. Other shapes, and ones too wide
// for the stack buffers, go to `fallback`.
constexpr int32_t kTConvMaxCin = 64, kTConvMaxK = 64, kTConvPixels = 32;

template <class V, int MR, int NV>
void TConvSimd(const ConvArgs& a, void (*fallback)(const ConvArgs&)) {
  const int32_t kH = a.kernelH, kW = a.kernelW, cout = a.cout;
  const int64_t k = static_cast<int64_t>(kH) * kW * cout;
  if (kH > a.strideH || kW > a.strideW || a.cin < 0 || a.cin > kTConvMaxCin || k > kTConvMaxK) return fallback(a);
  const int32_t padH = kH + a.strideH * (a.inH - 1) - a.outH;
  const int32_t padW = kW + a.strideW * (a.inW - 1) - a.outW;
  const int32_t top = padH > 0 ? padH / 2 : 0, left = padW > 0 ? padW / 2 : 0;
  // Exact tiling (kernel = stride, output = input * stride): every output receives exactly one contribution, so
  // bias + sum is written directly instead of filling in the bias first.
  const bool exact = kH == a.strideH && kW == a.strideW && top == 0 && left == 0 &&
                     static_cast<int64_t>(a.inH) * kH == a.outH && static_cast<int64_t>(a.inW) * kW == a.outW;
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  if (pixels != 0 && cout > 0 && !(exact && a.inH > 0 && a.inW > 0)) {
    for (int64_t p = 0; p < pixels; ++p) {
      for (int32_t co = 0; co < cout; ++co) a.out[p * cout + co] = a.bias[co];
    }
  }
  if (cout <= 0 || kW <= 0 || kH <= 0 || a.inH <= 0 || a.inW <= 0) return;
  const int32_t kk = static_cast<int32_t>(k);
  float wk[kTConvMaxCin * kTConvMaxK];  // [ci][(ky * kW + kx) * Cout + co]
  for (int32_t co = 0; co < cout; ++co) {
    for (int32_t t = 0; t < kH * kW; ++t) {
      for (int32_t ci = 0; ci < a.cin; ++ci) wk[ci * kk + t * cout + co] = a.weights[(co * kH * kW + t) * a.cin + ci];
    }
  }
  float zeros[kTConvMaxK] = {};
  float sums[kTConvPixels * kTConvMaxK];
  ConvTile tile{};
  tile.pixelStep = a.cin, tile.nky = 1, tile.nkx = 1, tile.cin = a.cin, tile.cout = kk;
  tile.w = wk, tile.bias = zeros, tile.out = sums, tile.outStep = kk;
  const int32_t rowRun = kW * cout;  // one kernel row of one input pixel, contiguous in the output when exact
  for (int32_t iy = 0; iy < a.inH; ++iy) {
    for (int32_t ix0 = 0; ix0 < a.inW; ix0 += kTConvPixels) {
      const int32_t n = a.inW - ix0 < kTConvPixels ? a.inW - ix0 : kTConvPixels;
      tile.in = a.in + (static_cast<int64_t>(iy) * a.inW + ix0) * a.cin;
      ConvRun<V, MR, NV>(tile, n);
      for (int32_t ky = 0; ky < kH; ++ky) {
        const int32_t oy = iy * a.strideH - top + ky;
        if (oy < 0 || oy >= a.outH) continue;
        float* outRow = a.out + static_cast<int64_t>(oy) * a.outW * cout;
        for (int32_t m = 0; m < n; ++m) {
          const int32_t ix = ix0 + m;
          const float* st = sums + m * kk + ky * rowRun;
          if (exact) {
            float* o = outRow + static_cast<int64_t>(ix) * rowRun;
            for (int32_t kx = 0; kx < kW; ++kx, o += cout, st += cout) {
              for (int32_t co = 0; co < cout; ++co) o[co] = st[co] + a.bias[co];
            }
            continue;
          }
          for (int32_t kx = 0; kx < kW; ++kx) {
            const int32_t ox = ix * a.strideW - left + kx;
            if (ox < 0 || ox >= a.outW) continue;
            float* o = outRow + static_cast<int64_t>(ox) * cout;
            for (int32_t co = 0; co < cout; ++co) o[co] = st[kx * cout + co] + o[co];
          }
        }
      }
    }
  }
}

// The segmentation head's shape: one output channel, kernel = stride (at most 16 taps), the output exactly tiled
// by the input (each output pixel receives one tap), input channels a multiple of kLanes. Lanes run kLanes
// neighbouring input pixels, their channels turned into lanes by V::Transpose; each lane's sum starts from zero and
// adds its products in channel order, then the bias is added, exactly as the reference does for an output with one
// contribution. Returns false for other shapes.
template <class V>
bool TConvPixelLanes(const ConvArgs& a) {
  constexpr int L = V::kLanes;
  using T = typename V::T;
  const int32_t kH = a.kernelH, kW = a.kernelW, taps = kH * kW;
  if (a.cout != 1 || kH != a.strideH || kW != a.strideW || kH <= 0 || kW <= 0 || taps > 16 || a.cin <= 0 ||
      a.cin % L != 0 || a.inH <= 0 || a.inW <= 0 || static_cast<int64_t>(a.inH) * kH != a.outH ||
      static_cast<int64_t>(a.inW) * kW != a.outW) {
    return false;
  }
  const T bias = V::Set1(a.bias[0]);
  alignas(64) float sums[L];
  for (int32_t iy = 0; iy < a.inH; ++iy) {
    for (int32_t ix0 = 0; ix0 < a.inW; ix0 += L) {
      const int32_t n = a.inW - ix0 < L ? a.inW - ix0 : L;
      const float* in = a.in + (static_cast<int64_t>(iy) * a.inW + ix0) * a.cin;
      T s[16];
      for (int32_t t = 0; t < taps; ++t) s[t] = V::Zero();
      for (int32_t c0 = 0; c0 < a.cin; c0 += L) {
        T r[L];
        for (int32_t l = 0; l < L; ++l) r[l] = l < n ? V::Load(in + static_cast<int64_t>(l) * a.cin + c0) : V::Zero();
        V::Transpose(r);
        for (int32_t t = 0; t < taps; ++t) {
          const float* w = a.weights + static_cast<int64_t>(t) * a.cin + c0;
#pragma GCC unroll 16
          for (int32_t c = 0; c < L; ++c) s[t] = V::Add(s[t], V::Mul(r[c], V::Set1(w[c])));
        }
      }
      for (int32_t ky = 0; ky < kH; ++ky) {
        float* out = a.out + (static_cast<int64_t>(iy) * kH + ky) * a.outW + static_cast<int64_t>(ix0) * kW;
        if (kW == 2) {  // interleave the two columns' sums into 2n consecutive outputs
          T lo, hi;
          V::Zip(s[2 * ky], s[2 * ky + 1], lo, hi);
          const int32_t n0 = 2 * n < L ? 2 * n : L, n1 = 2 * n - n0;
          if (n0 == L) {
            V::Store(out, V::Add(lo, bias));
          } else {
            V::StoreN(out, V::Add(lo, bias), n0);
          }
          if (n1 == L) {
            V::Store(out + L, V::Add(hi, bias));
          } else if (n1 > 0) {
            V::StoreN(out + L, V::Add(hi, bias), n1);
          }
          continue;
        }
        for (int32_t kx = 0; kx < kW; ++kx) {
          V::Store(sums, V::Add(s[ky * kW + kx], bias));
          for (int32_t l = 0; l < n; ++l) out[l * kW + kx] = sums[l];
        }
      }
    }
  }
  return true;
}

}  // namespace
}  // namespace fxnn
