// The three weighted kernels (convolution, depthwise convolution, transposed convolution) in one table per
// instruction set, and the one choice of instruction set for the CPU at hand, made once, which picks both the kernel
// table and the op table (nn/ops/op_table.h). The scalar table is the reference; every vector table gives
// bit-identical results, because vector lanes run output channels and each lane follows the scalar accumulation
// order.
#pragma once

#include <cstdint>

namespace fxnn {

// An element-wise step that a convolution applies to each finished value before storing it, in place of a separate
// node (networks loaded in the arena layout only): the same operation on the same values as that node would do.
struct Stage {
  enum Op : int32_t { kRelu = 1, kHardSwish = 2, kAdd = 3 };
  int32_t op;
  const float* other;  // kAdd: a tensor laid out like the output; element i is added to output element i
  int32_t otherFirst;  // kAdd: the sum is other + v (non-zero) or v + other, as the node has its operands
};

// One weighted node, shapes from the tensor table (batch 1). Weights and bias in the layouts of Net::Node.
struct ConvArgs {
  const float* in;
  float* out;
  const float* weights;
  const float* bias;
  int32_t inH, inW, cin;
  int32_t outH, outW, cout;
  int32_t strideH, strideW;
  int32_t kernelH, kernelW;
  int32_t padTop, padLeft;  // window origin offset (SAME) or 0 (VALID); TConv derives its own from the shapes
  int32_t act;              // 0 none, 1 ReLU, 2 ReLU6, other = none; TConv has none
  // Applied in order after `act` (Conv and DwConv; TConv takes none).
  static constexpr int kMaxStages = 3;
  Stage stages[kMaxStages];
  int32_t stageCount;
};

using KernelFn = void (*)(const ConvArgs&);

struct Kernels {
  const char* name;  // "avx512f", "avx2", "sse2", "neon", "scalar"
  KernelFn conv;     // general path
  KernelFn conv1x1;  // kernel 1x1, stride 1, same height and width in and out
  KernelFn dwconv;
  KernelFn tconv;
};

// kScalar is the base level: plain C++ built for the target's baseline, on every CPU. SSE2 and NEON are part of their
// targets' baselines (x86-64, arm64): the CPU always has them, and code built for the baseline may already use them.
enum class Isa { kScalar, kSse2, kAvx2, kAvx512, kNeon };

// The widest instruction set this CPU runs that the build has tables for (decided once, thread-safe). Both
// KernelsFor and OpsFor give a table for it.
Isa BestIsa();
// The table for one instruction set, or nullptr when this CPU lacks it or the build has none (for tests and
// benchmarks).
const Kernels* KernelsFor(Isa isa);
// Whether this CPU runs the instruction set (kScalar: always). Every per-ISA table asks this one place.
bool CpuHas(Isa isa);

}  // namespace fxnn
