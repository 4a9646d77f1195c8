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
  const float* in;     // input at the first valid tap of pixel 0, channel 0
  int64_t pixelStep;   // input elements from one tile pixel's window to the next
  int64_t rowStep;     // input elements per input row
  int32_t nky, nkx;    // valid taps
  int32_t cin, cout;
  const float* w;      // weights at the first valid tap, channel block start
  int64_t wRowStep;    // weight elements per kernel row
  const float* bias;   // at the channel block start
  float* out;          // output pixel 0 at the channel block start
  int64_t outStep;     // output elements from one tile pixel to the next
  int32_t lastN;       // lanes used in the last vector (kLanes unless kPartial)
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
  const int64_t tapStep = static_cast<int64_t>(t.cin) * t.cout;
  for (int32_t ky = 0; ky < t.nky; ++ky) {
    for (int32_t kx = 0; kx < t.nkx; ++kx) {
      const float* in = t.in + ky * t.rowStep + static_cast<int64_t>(kx) * t.cin;
      const float* w = t.w + ky * t.wRowStep + kx * tapStep;
      for (int32_t ci = 0; ci < t.cin; ++ci, w += t.cout) {
        typename V::T wv[NV];
#pragma GCC unroll 8
        for (int j = 0; j < NV; ++j) wv[j] = (j == NV - 1) ? LoadLast<V, kPartial>(w + j * L, t.lastN) : V::Load(w + j * L);
#pragma GCC unroll 16
        for (int m = 0; m < MR; ++m) {
          const typename V::T a = V::Set1(in[m * t.pixelStep + ci]);
#pragma GCC unroll 8
          for (int j = 0; j < NV; ++j) acc[m][j] = V::Add(acc[m][j], V::Mul(wv[j], a));
        }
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

template <class V, int MR, int NV>
void Conv1x1Simd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  ConvTile t{};
  t.pixelStep = a.cin, t.rowStep = 0, t.nky = 1, t.nkx = 1;
  t.cin = a.cin, t.cout = a.cout, t.wRowStep = 0, t.bias = a.bias, t.w = a.weights, t.outStep = a.cout, t.act = a.act;
  int64_t p = 0;
  for (; p + MR <= pixels; p += MR) {
    t.in = a.in + p * a.cin, t.out = a.out + p * a.cout;
    ConvPixels<V, MR, NV>(t);
  }
  for (; p < pixels; ++p) {
    t.in = a.in + p * a.cin, t.out = a.out + p * a.cout;
    ConvPixels<V, 1, NV>(t);
  }
}

template <class V, int MR, int NV>
void ConvSimd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const bool noTaps = a.kernelW <= 0 || a.cin <= 0;
  ConvTile t{};
  t.pixelStep = static_cast<int64_t>(a.strideW) * a.cin, t.rowStep = static_cast<int64_t>(a.inW) * a.cin;
  t.cin = a.cin, t.cout = a.cout, t.bias = a.bias, t.outStep = a.cout, t.act = a.act;
  t.wRowStep = static_cast<int64_t>(a.kernelW) * a.cin * a.cout;
  // Tiles of MR pixels need every pixel's window wholly inside the input along the row.
  const auto inside = [&](int32_t ox) {
    const int32_t x0 = ox * a.strideW - a.padLeft;
    return x0 >= 0 && x0 <= a.inW - a.kernelW;
  };
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t y0 = oy * a.strideH - a.padTop;
    const TapRange ky = Taps(y0, a.kernelH, a.inH);
    float* outRow = a.out + static_cast<int64_t>(oy) * a.outW * a.cout;
    int32_t ox = 0;
    while (ox < a.outW) {
      const int32_t x0 = ox * a.strideW - a.padLeft;
      const TapRange kx = noTaps ? TapRange{0, 0} : Taps(x0, a.kernelW, a.inW);
      t.nky = noTaps ? 0 : ky.end - ky.begin, t.nkx = kx.end - kx.begin;
      t.out = outRow + static_cast<int64_t>(ox) * a.cout;
      // Only windows with a valid tap form input and weight addresses; the others read nothing.
      const bool any = t.nky > 0 && t.nkx > 0;
      t.w = any ? a.weights + (static_cast<int64_t>(ky.begin) * a.kernelW + kx.begin) * a.cin * a.cout : a.weights;
      t.in = any ? a.in + ((static_cast<int64_t>(y0) + ky.begin) * a.inW + (x0 + kx.begin)) * a.cin : a.in;
      if (a.strideW > 0 && ox + MR <= a.outW && t.nkx > 0 && inside(ox) && inside(ox + MR - 1)) {
        ConvPixels<V, MR, NV>(t);
        ox += MR;
      } else {
        ConvPixels<V, 1, NV>(t);
        ox += 1;
      }
    }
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
void DwConvSimd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const int32_t c = a.cout;
  DwTile t{};
  t.pixelStep = static_cast<int64_t>(a.strideW) * c, t.rowStep = static_cast<int64_t>(a.inW) * c;
  t.c = c, t.wRowStep = static_cast<int64_t>(a.kernelW) * c, t.bias = a.bias, t.act = a.act;
  const auto inside = [&](int32_t ox) {
    const int32_t x0 = ox * a.strideW - a.padLeft;
    return x0 >= 0 && x0 <= a.inW - a.kernelW;
  };
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t y0 = oy * a.strideH - a.padTop;
    const TapRange ky = Taps(y0, a.kernelH, a.inH);
    float* outRow = a.out + static_cast<int64_t>(oy) * a.outW * c;
    int32_t ox = 0;
    while (ox < a.outW) {
      const int32_t x0 = ox * a.strideW - a.padLeft;
      const TapRange kx = Taps(x0, a.kernelW, a.inW);
      t.nky = ky.end - ky.begin, t.nkx = kx.end - kx.begin;
      t.out = outRow + static_cast<int64_t>(ox) * c;
      const bool any = t.nky > 0 && t.nkx > 0;
      t.w = any ? a.weights + (static_cast<int64_t>(ky.begin) * a.kernelW + kx.begin) * c : a.weights;
      t.in = any ? a.in + ((static_cast<int64_t>(y0) + ky.begin) * a.inW + (x0 + kx.begin)) * c : a.in;
      if (a.strideW > 0 && ox + MX <= a.outW && t.nkx > 0 && inside(ox) && inside(ox + MX - 1)) {
        DwPixels<V, MX>(t);
        ox += MX;
      } else {
        DwPixels<V, 1>(t);
        ox += 1;
      }
    }
  }
}

// ---- TConv: lanes run kLanes neighbouring input pixels of one row -----------------------------------------------

// Valid when no two taps of neighbouring input pixels reach the same output pixel (kernel <= stride on both axes),
// so the order in which one output's contributions arrive cannot differ from the reference; each lane computes one
// dot product over the input channels in the reference order. Other shapes go to `fallback`.
constexpr int32_t kTConvMaxCin = 64;

template <class V>
void TConvSimd(const ConvArgs& a, void (*fallback)(const ConvArgs&)) {
  constexpr int L = V::kLanes;
  if (a.kernelH > a.strideH || a.kernelW > a.strideW || a.cin > kTConvMaxCin || a.cin < 0) return fallback(a);
  const int32_t padH = a.kernelH + a.strideH * (a.inH - 1) - a.outH;
  const int32_t padW = a.kernelW + a.strideW * (a.inW - 1) - a.outW;
  const int32_t top = padH > 0 ? padH / 2 : 0, left = padW > 0 ? padW / 2 : 0;
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  if (pixels != 0 && a.cout > 0) {
    for (int64_t p = 0; p < pixels; ++p) {
      for (int32_t co = 0; co < a.cout; ++co) a.out[p * a.cout + co] = a.bias[co];
    }
  }
  if (a.cout <= 0 || a.kernelW <= 0 || a.kernelH <= 0) return;
  alignas(64) float tin[kTConvMaxCin][L];  // input channels by lanes
  alignas(64) float sums[L];
  for (int32_t iy = 0; iy < a.inH; ++iy) {
    for (int32_t ix = 0; ix < a.inW; ix += L) {
      const int32_t n = a.inW - ix < L ? a.inW - ix : L;
      const float* in = a.in + (static_cast<int64_t>(iy) * a.inW + ix) * a.cin;
      for (int32_t l = 0; l < L; ++l) {
        for (int32_t ci = 0; ci < a.cin; ++ci) tin[ci][l] = l < n ? in[static_cast<int64_t>(l) * a.cin + ci] : 0.0f;
      }
      for (int32_t ky = 0; ky < a.kernelH; ++ky) {
        const int32_t oy = iy * a.strideH - top + ky;
        if (oy < 0 || oy >= a.outH) continue;
        float* outRow = a.out + static_cast<int64_t>(oy) * a.outW * a.cout;
        for (int32_t kx = 0; kx < a.kernelW; ++kx) {
          for (int32_t co = 0; co < a.cout; ++co) {
            const float* w = a.weights + ((static_cast<int64_t>(co) * a.kernelH + ky) * a.kernelW + kx) * a.cin;
            typename V::T s = V::Zero();
            for (int32_t ci = 0; ci < a.cin; ++ci) s = V::Add(s, V::Mul(V::Load(tin[ci]), V::Set1(w[ci])));
            V::Store(sums, s);
            for (int32_t l = 0; l < n; ++l) {
              const int32_t ox = (ix + l) * a.strideW - left + kx;
              if (ox < 0 || ox >= a.outW) continue;
              float& o = outRow[static_cast<int64_t>(ox) * a.cout + co];
              o = sums[l] + o;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace fxnn
