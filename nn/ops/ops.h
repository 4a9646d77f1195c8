// The engine's operations without weights, one family per source file. Net::Run hands each a view of the buffers
// of its tensors (batch 1, NHWC, shapes from the tensor table). They check nothing, allocate nothing, and follow a
// fixed float32 evaluation order, so their results do not depend on the compiler's vector width.
#pragma once

#include <cstddef>
#include <cstdint>

// The hot loops are built once per instruction set from one inline body: `Name` for the x86-64 baseline (or the
// build's target elsewhere), `NameAvx2` and `NameAvx512`. OpTable (nn/ops/op_table.h) collects them and picks the
// best for the CPU once. Every element is computed on its own, or per channel in a fixed order, so the result does
// not depend on the instruction set.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FXNN_X86_OPS 1
#define FXNN_OP_VARIANTS(name, params, args)                                  \
  void name params { name##Body args; }                                       \
  __attribute__((target("avx2"))) void name##Avx2 params { name##Body args; } \
  __attribute__((target("avx512f"))) void name##Avx512 params { name##Body args; }
#define FXNN_OP_DECLARE(name, params) \
  void name params;                   \
  void name##Avx2 params;             \
  void name##Avx512 params;
#else
#define FXNN_OP_VARIANTS(name, params, args) \
  void name params { name##Body args; }
#define FXNN_OP_DECLARE(name, params) void name params;
#endif

#define FXNN_INLINE inline __attribute__((always_inline))

namespace fxnn {
namespace ops {

// Elements from p to the next 64-byte boundary (at most n). Buffers start 16 bytes past a page, so a plain vector
// loop would split every load and store across two cache lines; element-wise loops run this many elements first.
inline size_t HeadToLine(const float* p, size_t n) {
  const size_t k = ((64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63) / sizeof(float);
  return k < n ? k : n;
}

// Calls f(i) for i from 0 to n - 1: first up to the line boundary of `out`, then the rest as one vectorisable loop.
template <class F>
FXNN_INLINE void ForEachAligned(const float* out, size_t n, F f) {
  const size_t head = HeadToLine(out, n);
  for (size_t i = 0; i < head; ++i) f(i);
  for (size_t i = head; i < n; ++i) f(i);
}

// One tensor's buffer and shape; `count` is the buffer's element count.
struct View {
  float* data;
  size_t count;
  int32_t h, w, c;
};

// Fused activation of Add, Mul and the pools: 1 ReLU, 2 ReLU6, anything else none.
inline float Activate(float v, int32_t act) {
  if (act == 1) return v > 0.0f ? v : 0.0f;
  if (act == 2) return v < 0.0f ? 0.0f : (v < 6.0f ? v : 6.0f);
  return v;
}

// SAME padding before the first row or column; VALID (any code but 0) has none.
inline int32_t PadBefore(int32_t padding, int32_t in, int32_t out, int32_t stride, int32_t kernel) {
  if (padding != 0) return 0;
  int32_t total = (out - 1) * stride + kernel - in;
  return total > 0 ? total / 2 : 0;
}

// eltwise.cpp: out[i] = f(in[i]) for i < n.
FXNN_OP_DECLARE(HardSwish, (const float* in, float* out, size_t n))
FXNN_OP_DECLARE(Relu, (const float* in, float* out, size_t n))
FXNN_OP_DECLARE(Relu6, (const float* in, float* out, size_t n))
void Sigmoid(const float* in, float* out, size_t n);  // bound by the exponential's calls

// binary.cpp: element-wise with an operand of a different count broadcast as 1x1x1xC (C = out's channels).
FXNN_OP_DECLARE(Add, (const View& a, const View& b, const View& out, int32_t act))
FXNN_OP_DECLARE(Mul, (const View& a, const View& b, const View& out, int32_t act))

// mean.cpp: per-channel average over all pixels; writes in.c elements.
FXNN_OP_DECLARE(Mean, (const View& in, const View& out))
// The same of the element-wise sum a + b (both of in's shape), each sum formed as the Add op forms it, as if added
// first: a network in the arena layout does an Add whose only reader is a Mean this way, without storing the sum.
FXNN_OP_DECLARE(MeanOfSum, (const View& a, const View& b, const View& out))

// pool.cpp: windowed average over the taps inside the input, or maximum. Output pixel (oy, ox) has its window at
// input row oy * strideH - padTop and column ox * strideW - padLeft (padTop and padLeft from the padding code).
struct PoolArgs {
  int32_t strideH, strideW, kernelH, kernelW, padTop, padLeft, act;
};
FXNN_OP_DECLARE(AvgPool, (const View& in, const View& out, const PoolArgs& args))
FXNN_OP_DECLARE(MaxPool, (const View& in, const View& out, const PoolArgs& args))

// resize.cpp: to out's height and width; nearest when `nearest` is 1, else bilinear. Writes output rows
// [rowBegin, rowEnd), row rowBegin at out.data (a network in the arena layout streams rows through a small buffer).
struct ResizeArgs {
  int32_t alignCorners, halfPixel, nearest;
};
FXNN_OP_DECLARE(Resize, (const View& in, const View& out, const ResizeArgs& args, int32_t rowBegin, int32_t rowEnd))

// pad.cpp: zeroed out, in copied at (padTop, padLeft, padChanBefore).
FXNN_OP_DECLARE(Pad, (const View& in, const View& out, int32_t padTop, int32_t padLeft, int32_t padChanBefore))

// reshape.cpp: the first min(in.count, out.count) elements copied.
void Reshape(const View& in, const View& out);

// concat.cpp: axis 3 interleaves each pixel's channels; any other axis appends b after a.
void Concat(const View& a, const View& b, const View& out, int32_t axis);

}  // namespace ops
}  // namespace fxnn
