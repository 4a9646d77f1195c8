// Built for the baseline: it only asks the CPU what it runs and never executes a variant's code itself.
#include "nn/ops/op_table.h"

#include <initializer_list>

namespace fxnn {
namespace {

using namespace ops;

const OpTable kBaselineOps = {"baseline", HardSwish, Relu,    Relu6,   Add,    Mul,
                              Mean,       MeanOfSum, AvgPool, MaxPool, Resize, Pad};
#if defined(FXNN_X86_OPS)
const OpTable kAvx2Ops = {"avx2",   HardSwishAvx2, ReluAvx2,    Relu6Avx2,   AddAvx2,    MulAvx2,
                          MeanAvx2, MeanOfSumAvx2, AvgPoolAvx2, MaxPoolAvx2, ResizeAvx2, PadAvx2};
const OpTable kAvx512Ops = {"avx512f",  HardSwishAvx512, ReluAvx512,    Relu6Avx512,   AddAvx512,    MulAvx512,
                            MeanAvx512, MeanOfSumAvx512, AvgPoolAvx512, MaxPoolAvx512, ResizeAvx512, PadAvx512};
#endif

}  // namespace

const OpTable* OpsFor(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
    case Isa::kSse2:
      return &kBaselineOps;
#if defined(FXNN_X86_OPS)
    case Isa::kAvx2:
      return CpuHas(isa) ? &kAvx2Ops : nullptr;
    case Isa::kAvx512:
      return CpuHas(isa) ? &kAvx512Ops : nullptr;
#endif
    default:
      return nullptr;
  }
}

const OpTable& BestOps() {
  static const OpTable* const best = [] {
    for (Isa isa : {Isa::kAvx512, Isa::kAvx2}) {
      if (const OpTable* t = OpsFor(isa)) return t;
    }
    return &kBaselineOps;
  }();
  return *best;
}

}  // namespace fxnn
