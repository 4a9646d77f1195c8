// The one choice of instruction set, and the kernel table for each. Built for the target's baseline: it only asks
// the CPU (and, through the compiler runtime, the operating system's saved register state) what it runs, and never
// executes a vector table's code itself.
#include <initializer_list>

#include "nn/kernels/kernel_tables.h"

namespace fxnn {

bool CpuHas(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case Isa::kSse2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
    case Isa::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case Isa::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#endif
#if defined(__aarch64__)
    case Isa::kNeon:
      return true;  // Advanced SIMD is part of every arm64 CPU
#endif
    default:
      return false;
  }
}

const Kernels* KernelsFor(Isa isa) {
  if (!CpuHas(isa)) return nullptr;
  switch (isa) {
    case Isa::kScalar:
      return &kScalarKernels;
#if defined(FXNN_X86_KERNELS)
    case Isa::kSse2:
      return &kSse2Kernels;
    case Isa::kAvx2:
      return &kAvx2Kernels;
    case Isa::kAvx512:
      return &kAvx512Kernels;
#endif
#if defined(FXNN_NEON_KERNELS)
    case Isa::kNeon:
      return &kNeonKernels;
#endif
    default:
      return nullptr;
  }
}

Isa BestIsa() {
  // Decided once; a function-local static is initialised exactly once even when threads race to it.
  static const Isa best = [] {
    for (Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kSse2, Isa::kNeon}) {
      if (KernelsFor(isa) != nullptr) return isa;
    }
    return Isa::kScalar;
  }();
  return best;
}

}  // namespace fxnn
