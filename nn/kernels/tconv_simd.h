// Transposed convolution over a vector type V (see simd_common.h).
#pragma once

#include "nn/kernels/conv_simd.h"

namespace fxnn {
namespace {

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
