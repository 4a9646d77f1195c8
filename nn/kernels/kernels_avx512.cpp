// The AVX-512F table: 16 lanes and 32 registers, so tiles are larger. Compiled with -mavx512f; reached only through
// KernelsFor after the CPU and the operating system confirm AVX-512F. Partial vectors use write- and read-masks,
// which never touch the masked-off lanes' memory.
#include <immintrin.h>

#include "nn/kernels/conv_simd.h"
#include "nn/kernels/kernel_tables.h"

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
  // max/min return the second operand when the first is NaN or both are zeros: NaN and -0 give +0 here. (The
  // all-lanes masked forms only avoid a spurious uninitialised-value warning of GCC 12's plain forms.)
  static T Relu(T v) { return _mm512_maskz_max_ps(0xFFFF, v, _mm512_setzero_ps()); }
  static T Relu6(T v) {
    const __mmask16 negative = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ);
    return _mm512_maskz_min_ps(static_cast<__mmask16>(~negative), v, _mm512_set1_ps(6.0f));
  }
};

void ConvAvx512(const ConvArgs& a) { ConvSimd<Avx512, 8, 2>(a); }
void Conv1x1Avx512(const ConvArgs& a) { Conv1x1Simd<Avx512, 8, 2>(a); }
void DwConvAvx512(const ConvArgs& a) { DwConvSimd<Avx512, 8>(a); }
void TConvAvx512(const ConvArgs& a) { TConvSimd<Avx512, 8, 2>(a, kScalarKernels.tconv); }

}  // namespace

const Kernels kAvx512Kernels = {"avx512f", ConvAvx512, Conv1x1Avx512, DwConvAvx512, TConvAvx512};

}  // namespace fxnn
