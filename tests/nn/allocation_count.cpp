// The nothrow forms are replaced with the rest: the standard library allocates with them (std::stable_sort's buffer)
// and frees with the plain delete, which would otherwise hand a sanitizer's block to free().
#include "tests/nn/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC pairs the replaced functions' malloc and free across inlining and warns; they do match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> s_counting{false};
std::atomic<long> s_allocations{0};

void* Allocate(std::size_t size) noexcept {
  if (s_counting.load(std::memory_order_relaxed)) s_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}

}  // namespace

namespace fxnn {
namespace test {

void StartCountingAllocations() {
  s_allocations = 0;
  s_counting = true;
}

long StopCountingAllocations() {
  s_counting = false;
  return s_allocations.load();
}

}  // namespace test
}  // namespace fxnn

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
