// Test support for the convolution kernels: one named shape, random tensors for it, and bit-exact comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "nn/kernels.h"

namespace fxnn {

enum class Op { kConv, kConv1x1, kDwConv, kTConv };

struct ConvCase {
  std::string name;
  Op op;
  int32_t inH, inW, cin, cout;
  int32_t kernelH, kernelW, strideH, strideW;
  bool same = true;  // SAME padding (Conv, DwConv) or SAME-shaped output (TConv); VALID otherwise
  int32_t act = 0;
  bool specials = false;  // NaN, infinities, subnormals and signed zeros among the inputs and weights
};

inline const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return "scalar";
    case Isa::kSse2:
      return "sse2";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512f";
    case Isa::kNeon:
      return "neon";
  }
  return "?";
}

inline void PrintTo(const ConvCase& c, std::ostream* os) { *os << c.name; }

// Output extent along one axis, as a converter would produce it.
inline int32_t OutExtent(const ConvCase& c, int32_t in, int32_t kernel, int32_t stride) {
  if (c.op == Op::kTConv) return c.same ? in * stride : (in - 1) * stride + kernel;
  return c.same ? (in + stride - 1) / stride : (in - kernel) / stride + 1;
}

// Everything one kernel call needs, with buffers sized exactly so that AddressSanitizer sees any overrun.
struct ConvData {
  ConvArgs args{};
  std::vector<float> in, weights, bias, out;

  explicit ConvData(const ConvCase& c, uint32_t seed = 1) {
    args.inH = c.inH, args.inW = c.inW, args.cin = c.op == Op::kDwConv ? c.cout : c.cin, args.cout = c.cout;
    args.kernelH = c.kernelH, args.kernelW = c.kernelW, args.strideH = c.strideH, args.strideW = c.strideW;
    args.outH = OutExtent(c, c.inH, c.kernelH, c.strideH), args.outW = OutExtent(c, c.inW, c.kernelW, c.strideW);
    args.act = c.act;
    if (c.same && c.op != Op::kTConv) {
      const int32_t padH = (args.outH - 1) * c.strideH + c.kernelH - c.inH;
      const int32_t padW = (args.outW - 1) * c.strideW + c.kernelW - c.inW;
      args.padTop = padH > 0 ? padH / 2 : 0, args.padLeft = padW > 0 ? padW / 2 : 0;
    }
    const int64_t taps = static_cast<int64_t>(c.kernelH > 0 ? c.kernelH : 0) * (c.kernelW > 0 ? c.kernelW : 0);
    in.resize(static_cast<size_t>(c.inH) * c.inW * args.cin);
    weights.resize(static_cast<size_t>(taps * (c.op == Op::kDwConv ? 1 : args.cin) * c.cout));
    bias.resize(static_cast<size_t>(c.cout));
    out.resize(static_cast<size_t>(args.outH > 0 && args.outW > 0 ? args.outH * args.outW * c.cout : 0));
    std::mt19937 rng(seed);
    Fill(in, rng, c.specials);
    Fill(weights, rng, c.specials);
    Fill(bias, rng, false);
    Refresh();
  }

  // Points the arguments at the buffers and fills the output with a marker that every kernel must overwrite.
  void Refresh() {
    args.in = in.data(), args.weights = weights.data(), args.bias = bias.data(), args.out = out.data();
    for (float& v : out) v = Marker();
  }

  static float Marker() {
    const uint32_t bits = 0x7fbadbadu;  // a signalling NaN no arithmetic produces
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  static void Fill(std::vector<float>& v, std::mt19937& rng, bool specials) {
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    std::uniform_int_distribution<int> pick(0, 15);
    const float kSpecials[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(),
                               -1e-40f,
                               -0.0f,
                               0.0f,
                               7.5f,
                               6.0f,
                               1e30f};
    for (float& x : v) {
      const int p = pick(rng);
      x = specials && p < 10 && pick(rng) < 2 ? kSpecials[p] : value(rng);
    }
  }
};

inline void RunKernel(const Kernels& k, Op op, const ConvArgs& a) {
  switch (op) {
    case Op::kConv:
      return k.conv(a);
    case Op::kConv1x1:
      return k.conv1x1(a);
    case Op::kDwConv:
      return k.dwconv(a);
    case Op::kTConv:
      return k.tconv(a);
  }
}

inline uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace fxnn
