// The per-instruction-set kernel tables behind KernelsFor. Each vector table lives in its own translation unit,
// compiled for its instruction set; only dispatch.cpp, built for the target's baseline, refers to them, and only
// after checking the CPU.
#pragma once

#include "nn/kernels.h"

namespace fxnn {

extern const Kernels kScalarKernels;
#if defined(FXNN_X86_KERNELS)
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
#endif
#if defined(FXNN_NEON_KERNELS)
extern const Kernels kNeonKernels;
#endif

}  // namespace fxnn
