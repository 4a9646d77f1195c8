// The compiler runtime's CPU model for the x86_64 macOS module cross-built here. __builtin_cpu_init and
// __builtin_cpu_supports (the engine's kernel dispatch) compile to a call of __cpu_indicator_init and a read of a
// bit of __cpu_model; Apple's clang links both from its runtime library, of which Debian's clang has no macOS build.
// This file defines the two, laid out as clang 14 reads them (the feature bits at byte 12: sse2 bit 4, avx2 bit 10,
// avx512f bit 15, as its generated code shows), and fills the three features the engine asks for; every other
// feature reads as absent, which only ever means a slower table. The macOS cross build adds it to the x86_64
// module only (cmake/macos-cross-targets.cmake).
#include <cpuid.h>

namespace {

bool OsSavesYmm() {
  unsigned eax = 0;
  unsigned edx = 0;
  __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (eax & 0x6) == 0x6;  // the XMM and YMM register state
}

}  // namespace

extern "C" {

struct CpuModel {
  unsigned vendor;
  unsigned type;
  unsigned subtype;
  unsigned features[1];
};

__attribute__((visibility("hidden"))) CpuModel __cpu_model;

__attribute__((visibility("hidden"))) int __cpu_indicator_init() {
  if (__cpu_model.vendor != 0) return 0;  // filled already
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  unsigned features = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    if (edx & bit_SSE2) features |= 1u << 4;
    const bool avx = (ecx & bit_OSXSAVE) && (ecx & bit_AVX) && OsSavesYmm();
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    if (avx && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) {
      if (ebx7 & bit_AVX2) features |= 1u << 10;
      // macOS turns on the AVX-512 register state for a thread at its first AVX-512 instruction, so the state bits
      // are not asked here: the CPU having AVX-512 is enough.
      if (ebx7 & bit_AVX512F) features |= 1u << 15;
    }
  }
  __cpu_model.features[0] = features;
  __cpu_model.vendor = 1;  // any nonzero: filled
  return 0;
}

}  // extern "C"
