// The ops that run per instruction set, as one table per set (nn/ops/ops.h builds the variants). The network takes
// the table of the one instruction set chosen for the CPU (BestIsa, nn/kernels.h) at load time; tests and benchmarks
// may pick another to compare them.
#pragma once

#include "nn/kernels.h"
#include "nn/ops/ops.h"

namespace fxnn {

struct OpTable {
  const char* name;  // "avx512f", "avx2", "scalar"
  void (*hardSwish)(const float* in, float* out, size_t n);
  void (*relu)(const float* in, float* out, size_t n);
  void (*relu6)(const float* in, float* out, size_t n);
  void (*add)(const ops::View& a, const ops::View& b, const ops::View& out, int32_t act);
  void (*mul)(const ops::View& a, const ops::View& b, const ops::View& out, int32_t act);
  void (*mean)(const ops::View& in, const ops::View& out);
  void (*meanOfSum)(const ops::View& a, const ops::View& b, const ops::View& out);
  void (*avgPool)(const ops::View& in, const ops::View& out, const ops::PoolArgs& args);
  void (*maxPool)(const ops::View& in, const ops::View& out, const ops::PoolArgs& args);
  void (*resize)(const ops::View& in, const ops::View& out, const ops::ResizeArgs& args, int32_t rowBegin,
                 int32_t rowEnd);
  void (*pad)(const ops::View& in, const ops::View& out, int32_t padTop, int32_t padLeft, int32_t padChanBefore);
};

// The table for one instruction set, or nullptr when this CPU lacks it. The ops are plain loops that the compiler
// vectorises for the target, so an instruction set of the target's baseline has no table of its own: kScalar, kSse2
// (x86-64) and kNeon (arm64) all give the scalar table, built for that baseline.
const OpTable* OpsFor(Isa isa);

}  // namespace fxnn
