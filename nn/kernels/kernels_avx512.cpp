// The AVX-512F table: 16 lanes and 32 registers, so tiles are larger. Compiled with -mavx512f; reached only through
// KernelsFor after the CPU and the operating system confirm AVX-512F. Partial vectors use write- and read-masks,
// which never touch the masked-off lanes' memory.
// GCC 12's AVX-512 intrinsics pass an intentionally undefined vector as the unused merge operand of many
// operations (unpack, shuffle, max), which its flow analysis reports as maybe-uninitialized at every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "nn/kernels/conv_simd.h"
#include "nn/kernels/dwconv_simd.h"
#include "nn/kernels/kernel_tables.h"
#include "nn/kernels/tconv_simd.h"

namespace fxnn {
namespace {

struct Avx512 {
  using T = __m512;
  static constexpr int kLanes = 16;
  static __mmask16 Mask(int32_t n) { return static_cast<__mmask16>((1u << n) - 1u); }
  static T Zero() { return _mm512_setzero_ps(); }
  static T Set1(float v) { return _mm512_set1_ps(v); }
  static T Load(const float* p) { return _mm512_loadu_ps(p); }
  static void Store(float* p, T v) { _mm512_storeu_ps(p, v); }
  static T LoadN(const float* p, int32_t n) { return _mm512_maskz_loadu_ps(Mask(n), p); }
  static void StoreN(float* p, T v, int32_t n) { _mm512_mask_storeu_ps(p, Mask(n), v); }
  static T Add(T a, T b) { return _mm512_add_ps(a, b); }
  static T Mul(T a, T b) { return _mm512_mul_ps(a, b); }
  static T Max(T a, T b) { return _mm512_max_ps(a, b); }
  static T Min(T a, T b) { return _mm512_min_ps(a, b); }
  // max/min return the second operand when the first is NaN or both are zeros: NaN and -0 give +0 here.
  static T Relu(T v) { return _mm512_max_ps(v, _mm512_setzero_ps()); }
  static T Relu6(T v) {
    const __mmask16 negative = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ);
    return _mm512_maskz_min_ps(static_cast<__mmask16>(~negative), v, _mm512_set1_ps(6.0f));
  }
  // Rows r[0..15] (16 pixels' values of 16 channels) become columns: r[c] then holds channel c of the 16 pixels.
  static void Transpose(T r[16]) {
    __m512 t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    __m512 u[16];
    for (int i = 0; i < 4; ++i) {
      const __m512d a = _mm512_castps_pd(t[4 * i]), b = _mm512_castps_pd(t[4 * i + 1]);
      const __m512d c = _mm512_castps_pd(t[4 * i + 2]), d = _mm512_castps_pd(t[4 * i + 3]);
      u[4 * i] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
      u[4 * i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
      u[4 * i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
      u[4 * i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
    }
    // u[4i + j], 128-bit block k, holds channel 4k + j of pixels 4i .. 4i + 3.
    for (int j = 0; j < 4; ++j) {
      const __m512 x0 = _mm512_shuffle_f32x4(u[j], u[4 + j], 0x44),
                   x1 = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0x44);
      const __m512 y0 = _mm512_shuffle_f32x4(u[j], u[4 + j], 0xEE),
                   y1 = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0xEE);
      r[j] = _mm512_shuffle_f32x4(x0, x1, 0x88);
      r[4 + j] = _mm512_shuffle_f32x4(x0, x1, 0xDD);
      r[8 + j] = _mm512_shuffle_f32x4(y0, y1, 0x88);
      r[12 + j] = _mm512_shuffle_f32x4(y0, y1, 0xDD);
    }
  }
  // lo = a0 b0 a1 b1 ... a7 b7, hi = a8 b8 ... a15 b15.
  static void Zip(T a, T b, T& lo, T& hi) {
    lo = _mm512_permutex2var_ps(a, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), b);
    hi = _mm512_permutex2var_ps(a, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), b);
  }
};

void ConvAvx512(const ConvArgs& a) { ConvSimd<Avx512, 8, 2>(a); }
void Conv1x1Avx512(const ConvArgs& a) { Conv1x1Simd<Avx512, 8, 2>(a); }
void DwConvAvx512(const ConvArgs& a) { DwConvSimd<Avx512, 8>(a); }
void TConvAvx512(const ConvArgs& a) {
  if (!TConvPixelLanes<Avx512>(a)) TConvSimd<Avx512, 8, 2>(a, kScalarKernels.tconv);
}

}  // namespace

const Kernels kAvx512Kernels = {"avx512f", ConvAvx512, Conv1x1Avx512, DwConvAvx512, TConvAvx512};

}  // namespace fxnn
