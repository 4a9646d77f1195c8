// The NEON table: 4 lanes and 32 registers, the arm64 baseline (every arm64 CPU has Advanced SIMD, so this unit needs
// no flags of its own). The compiler may not contract a multiply and an add into one fused instruction here
// (-ffp-contract=off, checked on the library's object code), as GCC would by default on arm64. Comparisons are
// written out where NEON's own max and min differ from the reference's: fmax and fmin propagate NaN and order the
// signed zeros, while the reference compares (a > b ? a : b). Partial vectors go through a small stack copy, so a
// tail never touches memory past the last channel.
#include <arm_neon.h>

#include "nn/kernels/conv_simd.h"
#include "nn/kernels/dwconv_simd.h"
#include "nn/kernels/kernel_tables.h"
#include "nn/kernels/tconv_simd.h"

namespace fxnn {
namespace {

struct Neon {
  using T = float32x4_t;
  static constexpr int kLanes = 4;
  static T Zero() { return vdupq_n_f32(0.0f); }
  static T Set1(float v) { return vdupq_n_f32(v); }
  static T Load(const float* p) { return vld1q_f32(p); }
  static void Store(float* p, T v) { vst1q_f32(p, v); }
  static T LoadN(const float* p, int32_t n) {
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) b[i] = p[i];
    return vld1q_f32(b);
  }
  static void StoreN(float* p, T v, int32_t n) {
    float b[4];
    vst1q_f32(b, v);
    for (int32_t i = 0; i < n; ++i) p[i] = b[i];
  }
  static T Add(T a, T b) { return vaddq_f32(a, b); }
  static T Mul(T a, T b) { return vmulq_f32(a, b); }
  // a > b ? a : b and a < b ? a : b, lane by lane: the second operand when the first is NaN or both are zeros.
  static T Max(T a, T b) { return vbslq_f32(vcgtq_f32(a, b), a, b); }
  static T Min(T a, T b) { return vbslq_f32(vcltq_f32(a, b), a, b); }
  // NaN and -0 give +0, as the reference's v > 0 ? v : 0.
  static T Relu(T v) { return Max(v, Zero()); }
  // v < 0 ? 0 : (v < 6 ? v : 6): NaN gives 6, -0 stays -0.
  static T Relu6(T v) { return vbslq_f32(vcltq_f32(v, Zero()), Zero(), Min(v, Set1(6.0f))); }
  // Rows r[0..3] (4 pixels' values of 4 channels) become columns: r[c] then holds channel c of the 4 pixels.
  static void Transpose(T r[4]) {
    const T t0 = vtrn1q_f32(r[0], r[1]), t1 = vtrn2q_f32(r[0], r[1]);
    const T t2 = vtrn1q_f32(r[2], r[3]), t3 = vtrn2q_f32(r[2], r[3]);
    const auto pairs = [](T v) { return vreinterpretq_f64_f32(v); };
    r[0] = vreinterpretq_f32_f64(vtrn1q_f64(pairs(t0), pairs(t2)));
    r[1] = vreinterpretq_f32_f64(vtrn1q_f64(pairs(t1), pairs(t3)));
    r[2] = vreinterpretq_f32_f64(vtrn2q_f64(pairs(t0), pairs(t2)));
    r[3] = vreinterpretq_f32_f64(vtrn2q_f64(pairs(t1), pairs(t3)));
  }
  // lo = a0 b0 a1 b1, hi = a2 b2 a3 b3.
  static void Zip(T a, T b, T& lo, T& hi) { lo = vzip1q_f32(a, b), hi = vzip2q_f32(a, b); }
};

// Twice SSE2's pixels per tile: NEON has 32 registers to SSE2's 16.
void ConvNeon(const ConvArgs& a) { ConvSimd<Neon, 8, 2>(a); }
void Conv1x1Neon(const ConvArgs& a) { Conv1x1Simd<Neon, 8, 2>(a); }
void DwConvNeon(const ConvArgs& a) { DwConvSimd<Neon, 4>(a); }
void TConvNeon(const ConvArgs& a) {
  if (!TConvPixelLanes<Neon>(a)) TConvSimd<Neon, 8, 2>(a, kScalarKernels.tconv);
}

}  // namespace

const Kernels kNeonKernels = {"neon", ConvNeon, Conv1x1Neon, DwConvNeon, TConvNeon};

}  // namespace fxnn
