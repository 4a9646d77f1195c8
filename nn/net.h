// The inference engine: turns an embedded model into a runnable network and evaluates it on the CPU in float32.
// Load does all allocation and weight decoding; Run allocates nothing. The caller writes bufs[input], calls Run and
// reads bufs[out0] (and bufs[out1]). One network is used by one thread at a time; separate networks share only the
// constant model tables and the decoded weights (read-only), and may run on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "nn/arena_plan.h"
#include "nn/fusion.h"
#include "nn/model.h"

namespace fxnn {

struct Kernels;
struct OpContext;
struct OpTable;
struct TensorPlaces;

// How Load lays out the tensors' memory.
enum class Memory {
  // Every tensor has a buffer of its own in bufs, and every buffer can be read after Run.
  kSeparate,
  // The input and the outputs keep their buffers in bufs; every other tensor lives in one arena, where tensors
  // whose lifetimes do not overlap share memory (nn/arena_plan.h). Element-wise nodes may run in place, or inside the
  // kernel that produces their input (nn/fusion.h); the results are the same bit for bit, but the other tensors
  // cannot be read after Run.
  kArena,
};

// Memory on 64-byte boundaries, for the arena: every tensor in it starts on a cache line. Neither it nor the vector's
// resize zeroes what it allocates (elements are default-initialised); assign with a value does.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = (n * sizeof(T) + 63) / 64 * 64;
    // Aligned operator new rather than std::aligned_alloc, which Windows' C runtime does not have.
    return static_cast<T*>(::operator new (bytes ? bytes : 64, std::align_val_t{64}));
  }
  void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{64}); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const CacheLineAllocator<U>&) const {
    return false;
  }
};

// A weighted node's weights and bias as float32, decoded once from the model's blob and kept for the module's life,
// shared, read-only, by every network loaded from the same tables in the process (the finder's two input sizes share
// one blob).
struct NodeWeights {
  std::vector<float> weights;  // Conv: [kH][kW][Cin][Cout]; DwConv: [kH][kW][C]; TConv: [Cout][kH][kW][Cin]
  std::vector<float> bias;     // Cout values
};

// One node of a network (Net::Node): its record and what Load made of it.
struct NetNode {
  NodeDef def;
  std::shared_ptr<const NodeWeights> params;  // null for ops without weights
  NodeFusion fusion;  // arena only: what this node does beyond its record, or that another does it
};

class Net {
 public:
  using Node = NetNode;

  std::vector<TensorDef> tensors;
  std::vector<std::vector<float>> bufs;  // one per tensor, NHWC
  std::vector<Node> nodes;  // in execution order (the arena layout may run a producer later, next to its consumer)
  int32_t input = 0;
  int32_t out0 = 0;
  int32_t out1 = 0;  // equals out0 for a model with one output

  Memory memory = Memory::kSeparate;
  // Arena: every tensor but the input and the outputs at offsets[t] floats into the arena (-1: a buffer in bufs, or
  // no memory for a tensor nothing reads or writes).
  std::vector<float, CacheLineAllocator<float>> arena;
  std::vector<int64_t> offsets;
  // Arena: the parts Load zeroed, the memory of the tensors a run may read before it writes them (nn/arena_plan.h);
  // Load leaves the rest as the allocation came.
  std::vector<ArenaRange> zeroed;

  // (Re)builds the whole network. Returns true, or throws: a failed allocation (std::bad_alloc) or a tensor of
  // negative size (std::length_error); the caller catches.
  bool Load(const ModelDef& model, Memory memory = Memory::kSeparate);
  // Evaluates every node once, in order.
  void Run();
  // Evaluates one node (Run's step; benchmarks time ops one by one with it).
  void RunNode(Node& node);

  // Where tensor t's values are, and how many (the element count of its shape).
  float* Data(int32_t t);
  size_t Count(int32_t t) const { return counts[t]; }
  // Bytes of tensor memory: the buffers in bufs and the arena. Weights are apart.
  size_t ActivationBytes() const;
  // Bytes of the decoded weights this network reads (shared with other networks of the same tables).
  size_t WeightBytes() const;

  // The weighted ops' run functions (nn/op_registry.h) on one node, absorbed or not.
  void Conv(Node& node);
  void DwConv(Node& node);
  void TConv(Node& node);

  // The kernel table and the op table Run uses: Load picks the best for this CPU; tests and benchmarks may set
  // others.
  const Kernels* kernels = nullptr;
  const OpTable* opTable = nullptr;

 private:
  // The tensors, and a node with them, as the ops' run functions see them (nn/op_args.h).
  TensorPlaces Places();
  OpContext ContextOf(const Node& node);

  std::vector<size_t> counts;
};

}  // namespace fxnn
