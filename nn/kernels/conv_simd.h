// General and pointwise convolution over a vector type V (see simd_common.h).
#pragma once

#include "nn/kernels/simd_common.h"

namespace fxnn {
namespace {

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
  const Stage* stages;  // fused element-wise steps (simd_common.h's Finish)
  int32_t stageCount;
  const float* outBase;  // the output tensor's first element, for the steps' element indices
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
      const typename V::T v =
          (kPartial && j == NV - 1)
              ? Finish<V, true>(acc[m][j], t.act, t.stages, t.stageCount, out + j * L - t.outBase, t.lastN)
              : Finish<V, false>(acc[m][j], t.act, t.stages, t.stageCount, out + j * L - t.outBase, L);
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

template <class V, int MR, int NV>
void Conv1x1Simd(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0 || a.cout <= 0) return;
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  ConvTile t{};
  t.pixelStep = a.cin, t.rowStep = 0, t.nky = 1, t.nkx = 1;
  t.cin = a.cin, t.cout = a.cout, t.wRowStep = 0, t.bias = a.bias, t.w = a.weights, t.outStep = a.cout, t.act = a.act;
  t.in = a.in, t.out = a.out;
  t.stages = a.stages, t.stageCount = a.stageCount, t.outBase = a.out;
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
  t.stages = a.stages, t.stageCount = a.stageCount, t.outBase = a.out;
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

}  // namespace
}  // namespace fxnn
