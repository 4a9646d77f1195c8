// The inference engine: turns an embedded model into a runnable network and evaluates it on the CPU in float32.
// Load does all allocation and weight decoding; Run allocates nothing. The caller writes bufs[input], calls Run and
// reads bufs[out0] (and bufs[out1]). One network is used by one thread at a time; separate networks share only the
// constant model tables and may run on different threads.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/model.h"

namespace fxnn {

struct Kernels;
struct OpTable;

class Net {
 public:
  struct Node {
    NodeDef def;
    std::vector<float> weights;  // Conv: [kH][kW][Cin][Cout]; DwConv: [kH][kW][C]; TConv: [Cout][kH][kW][Cin]
    std::vector<float> bias;     // Cout values; empty for ops without weights
  };

  std::vector<TensorDef> tensors;
  std::vector<std::vector<float>> bufs;  // one per tensor, NHWC
  std::vector<Node> nodes;
  int32_t input = 0;
  int32_t out0 = 0;
  int32_t out1 = 0;  // equals out0 for a model with one output

  // (Re)builds the whole network; allocation failures surface as exceptions. Always returns true.
  bool Load(const ModelDef& model);
  // Evaluates every node once, in order.
  void Run();
  // Evaluates one node (Run's step; benchmarks time ops one by one with it).
  void RunNode(Node& node);

  void Conv(Node& node);
  void DwConv(Node& node);
  void TConv(Node& node);

  // The kernel table and the op table Run uses: Load picks the best for this CPU; tests and benchmarks may set
  // others.
  const Kernels* kernels = nullptr;
  const OpTable* opTable = nullptr;
};

}  // namespace fxnn
