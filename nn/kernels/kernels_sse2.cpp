// The SSE2 table: 4 lanes, the x86-64 baseline. Partial vectors go through a small stack copy, so a tail never
// touches memory past the last channel.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "nn/kernels/conv_simd.h"
#include "nn/kernels/dwconv_simd.h"
#include "nn/kernels/kernel_tables.h"
#include "nn/kernels/tconv_simd.h"

namespace fxnn {
namespace {

struct Sse2 {
  using T = __m128;
  static constexpr int kLanes = 4;
  static T Zero() { return _mm_setzero_ps(); }
  static T Set1(float v) { return _mm_set1_ps(v); }
  static T Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, T v) { _mm_storeu_ps(p, v); }
  static T LoadN(const float* p, int32_t n) {
    alignas(16) float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) b[i] = p[i];
    return _mm_load_ps(b);
  }
  static void StoreN(float* p, T v, int32_t n) {
    alignas(16) float b[4];
    _mm_store_ps(b, v);
    for (int32_t i = 0; i < n; ++i) p[i] = b[i];
  }
  static T Add(T a, T b) { return _mm_add_ps(a, b); }
  static T Mul(T a, T b) { return _mm_mul_ps(a, b); }
  static T Max(T a, T b) { return _mm_max_ps(a, b); }
  static T Min(T a, T b) { return _mm_min_ps(a, b); }
  // maxps/minps return the second operand when the first is NaN or both are zeros: NaN and -0 give +0 here.
  static T Relu(T v) { return _mm_max_ps(v, _mm_setzero_ps()); }
  static T Relu6(T v) { return _mm_andnot_ps(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_min_ps(v, _mm_set1_ps(6.0f))); }
  static void Transpose(T r[4]) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
  static void Zip(T a, T b, T& lo, T& hi) { lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b); }
};

void ConvSse2(const ConvArgs& a) { ConvSimd<Sse2, 4, 2>(a); }
void Conv1x1Sse2(const ConvArgs& a) { Conv1x1Simd<Sse2, 4, 2>(a); }
void DwConvSse2(const ConvArgs& a) { DwConvSimd<Sse2, 4>(a); }
void TConvSse2(const ConvArgs& a) {
  if (!TConvPixelLanes<Sse2>(a)) TConvSimd<Sse2, 4, 2>(a, kScalarKernels.tconv);
}

}  // namespace

const Kernels kSse2Kernels = {"sse2", ConvSse2, Conv1x1Sse2, DwConvSse2, TConvSse2};

}  // namespace fxnn
