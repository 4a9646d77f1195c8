// The AVX2 table: 8 lanes. Compiled with -mavx2 only (no fused multiply-add); reached only through KernelsFor
// after the CPU and the operating system confirm AVX2. Partial vectors use masked loads and stores, which never
// touch the masked-off lanes' memory.
#include <immintrin.h>

#include "nn/kernels/conv_simd.h"
#include "nn/kernels/dwconv_simd.h"
#include "nn/kernels/kernel_tables.h"
#include "nn/kernels/tconv_simd.h"

namespace fxnn {
namespace {

struct Avx2 {
  using T = __m256;
  static constexpr int kLanes = 8;
  static __m256i Mask(int32_t n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  static T Zero() { return _mm256_setzero_ps(); }
  static T Set1(float v) { return _mm256_set1_ps(v); }
  static T Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, T v) { _mm256_storeu_ps(p, v); }
  static T LoadN(const float* p, int32_t n) { return _mm256_maskload_ps(p, Mask(n)); }
  static void StoreN(float* p, T v, int32_t n) { _mm256_maskstore_ps(p, Mask(n), v); }
  static T Add(T a, T b) { return _mm256_add_ps(a, b); }
  static T Mul(T a, T b) { return _mm256_mul_ps(a, b); }
  static T Max(T a, T b) { return _mm256_max_ps(a, b); }
  static T Min(T a, T b) { return _mm256_min_ps(a, b); }
  // max/min return the second operand when the first is NaN or both are zeros: NaN and -0 give +0 here.
  static T Relu(T v) { return _mm256_max_ps(v, _mm256_setzero_ps()); }
  static T Relu6(T v) {
    const T negative = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ);
    return _mm256_andnot_ps(negative, _mm256_min_ps(v, _mm256_set1_ps(6.0f)));
  }
  // Rows r[0..7] (8 pixels' values of 8 channels) become columns: r[c] then holds channel c of the 8 pixels.
  static void Transpose(T r[8]) {
    T t[8], u[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
      u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
      u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
      u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
      u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
    }
    // u[4i + j], 128-bit half k, holds channel 4k + j of pixels 4i .. 4i + 3.
    for (int j = 0; j < 4; ++j) {
      r[j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x20);
      r[4 + j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x31);
    }
  }
  // lo = a0 b0 a1 b1 a2 b2 a3 b3, hi = a4 b4 ... a7 b7.
  static void Zip(T a, T b, T& lo, T& hi) {
    const T l = _mm256_unpacklo_ps(a, b), h = _mm256_unpackhi_ps(a, b);
    lo = _mm256_permute2f128_ps(l, h, 0x20);
    hi = _mm256_permute2f128_ps(l, h, 0x31);
  }
};

void ConvAvx2(const ConvArgs& a) { ConvSimd<Avx2, 4, 2>(a); }
void Conv1x1Avx2(const ConvArgs& a) { Conv1x1Simd<Avx2, 4, 2>(a); }
void DwConvAvx2(const ConvArgs& a) { DwConvSimd<Avx2, 4>(a); }
void TConvAvx2(const ConvArgs& a) {
  if (!TConvPixelLanes<Avx2>(a)) TConvSimd<Avx2, 4, 2>(a, kScalarKernels.tconv);
}

}  // namespace

const Kernels kAvx2Kernels = {"avx2", ConvAvx2, Conv1x1Avx2, DwConvAvx2, TConvAvx2};

}  // namespace fxnn
