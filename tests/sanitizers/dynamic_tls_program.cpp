// A host program under AddressSanitizer (it makes the headless GL context, as qelfx-render and qelfx-validate do, and
// so runs Mesa and carries the hosts' sanitizer options), which then puts a thread's block of a dlopen'ed library's
// thread-local storage where the leak checker at exit has to cope with it:
//
//   page-start  the block 16 bytes into a page, right behind the heap's chunk header at the page's start (where
//               Mesa's driver's block lands whenever the allocations before it fall that way)
//   held        the only pointer to an allocation kept in the block
//   lost        an allocation nobody points to: the leak checker must still report it
//
// Usage: dynamic_tls_program MODULE MODE. Run with ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0,
// so that a freed chunk is the next one of its size (page-start). Exit status 0, the leak checker's own on a leak, 2 on
// bad use, 3 when the block could not be placed, 4 without a GL context.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/gl_context.h"

namespace {

using TlsBlockFn = void* (*)();
using HoldInTlsFn = void (*)(void*);

// Chunks of the block's size taken until one starts 16 bytes into a page; that one is freed, so that glibc's
// allocation of the block gets it. The others stay allocated until the block is placed.
void* s_taken[1 << 14];

bool PlaceBlockAtPageStart(TlsBlockFn tlsBlock) {
  size_t count = 0;
  void* chosen = nullptr;
  while (count < sizeof s_taken / sizeof s_taken[0]) {
    void* p = std::malloc(sizeof(void*));
    if ((reinterpret_cast<uintptr_t>(p) & 4095) == 16) {
      chosen = p;
      break;
    }
    s_taken[count++] = p;
  }
  if (chosen) std::free(chosen);
  void* block = chosen ? tlsBlock() : nullptr;  // the first touch on this thread: glibc allocates the block now
  for (size_t i = 0; i < count; ++i) std::free(s_taken[i]);
  if (!chosen || block != chosen) {
    std::fprintf(stderr, "the block is at %p, not at the chosen chunk %p\n", block, chosen);
    return false;
  }
  std::fprintf(stderr, "block at page start + 16\n");
  return true;
}

// Kept out of line so that no register or stack slot of main still holds the pointer at exit.
__attribute__((noinline)) void HoldOnly(HoldInTlsFn holdInTls) {
  char* p = static_cast<char*>(std::malloc(4096));
  std::memset(p, 1, 4096);
  holdInTls(p);
}

__attribute__((noinline)) void Lose() {
  void* volatile p = std::malloc(4096);
  std::memset(p, 2, 4096);
  p = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dynamic_tls_program MODULE page-start|held|lost\n");
    return 2;
  }
  host::GlContext gl;
  if (!gl.Create()) {
    std::fprintf(stderr, "no GL context: %s\n", gl.error().c_str());
    return 4;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto tlsBlock = reinterpret_cast<TlsBlockFn>(dlsym(module, "TlsBlock"));
  auto holdInTls = reinterpret_cast<HoldInTlsFn>(dlsym(module, "HoldInTls"));
  if (!tlsBlock || !holdInTls) return 2;
  const std::string mode = argv[2];
  if (mode == "page-start") return PlaceBlockAtPageStart(tlsBlock) ? 0 : 3;
  if (mode == "held") {
    HoldOnly(holdInTls);
    return 0;
  }
  if (mode == "lost") {
    Lose();
    return 0;
  }
  std::fprintf(stderr, "no mode %s\n", argv[2]);
  return 2;
}
