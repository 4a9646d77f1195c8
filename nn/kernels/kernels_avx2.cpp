// The AVX2 table: 8 lanes. Compiled with -mavx2 only (no fused multiply-add); reached only through KernelsFor
// after the CPU and the operating system confirm AVX2. Partial vectors use masked loads and stores, which never
// touch the masked-off lanes' memory.
#include <immintrin.h>

#include "nn/kernels/conv_simd.h"
#include "nn/kernels/kernel_tables.h"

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
  // max/min return the second operand when the first is NaN or both are zeros: NaN and -0 give +0 here.
  static T Relu(T v) { return _mm256_max_ps(v, _mm256_setzero_ps()); }
  static T Relu6(T v) {
    const T negative = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ);
    return _mm256_andnot_ps(negative, _mm256_min_ps(v, _mm256_set1_ps(6.0f)));
  }
};

void ConvAvx2(const ConvArgs& a) { ConvSimd<Avx2, 4, 2>(a); }
void Conv1x1Avx2(const ConvArgs& a) { Conv1x1Simd<Avx2, 4, 2>(a); }
void DwConvAvx2(const ConvArgs& a) { DwConvSimd<Avx2, 4>(a); }
void TConvAvx2(const ConvArgs& a) { TConvSimd<Avx2, 4, 2>(a, kScalarKernels.tconv); }

}  // namespace

const Kernels kAvx2Kernels = {"avx2", ConvAvx2, Conv1x1Avx2, DwConvAvx2, TConvAvx2};

}  // namespace fxnn
