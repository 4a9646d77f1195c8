// Built for the baseline: it only asks the CPU what it runs and never executes a variant's code itself.
#include "nn/ops/op_table.h"

namespace fxnn {
namespace {

using namespace ops;

const OpTable kScalarOps = {"scalar", HardSwish, Relu, Relu6, Add, Mul, Mean, MeanOfSum, AvgPool, MaxPool, Resize, Pad};
#if defined(FXNN_X86_OPS)
const OpTable kAvx2Ops = {"avx2",   HardSwishAvx2, ReluAvx2,    Relu6Avx2,   AddAvx2,    MulAvx2,
                          MeanAvx2, MeanOfSumAvx2, AvgPoolAvx2, MaxPoolAvx2, ResizeAvx2, PadAvx2};
const OpTable kAvx512Ops = {"avx512f",  HardSwishAvx512, ReluAvx512,    Relu6Avx512,   AddAvx512,    MulAvx512,
                            MeanAvx512, MeanOfSumAvx512, AvgPoolAvx512, MaxPoolAvx512, ResizeAvx512, PadAvx512};
#endif

}  // namespace

const OpTable* OpsFor(Isa isa) {
  if (!CpuHas(isa)) return nullptr;
  switch (isa) {
    case Isa::kScalar:
    case Isa::kSse2:
    case Isa::kNeon:
      return &kScalarOps;
#if defined(FXNN_X86_OPS)
    case Isa::kAvx2:
      return &kAvx2Ops;
    case Isa::kAvx512:
      return &kAvx512Ops;
#endif
    default:
      return nullptr;
  }
}

}  // namespace fxnn
