// Builds small models in memory for the engine tests: tensors, nodes and a binary16 weight blob, with the
// descriptor pointing into them. Keep the builder alive while a network loads from its descriptor.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "nn/model.h"

namespace fxnn {
namespace test {

// Binary16 of a float that has an exact binary16 form (normal or zero; the tests use small dyadic values).
inline uint16_t ExactHalf(float f) {
  if (f == 0.0f) return std::signbit(f) ? 0x8000 : 0;
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  uint32_t sign = (bits >> 16) & 0x8000u;
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = (bits >> 13) & 0x3FFu;
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | mantissa);
}

struct ModelBuilder {
  std::vector<TensorDef> tensors;
  std::vector<NodeDef> nodes;
  std::vector<uint16_t> weights;
  std::vector<int32_t> outputs;

  int32_t Tensor(int32_t h, int32_t w, int32_t c) {
    tensors.push_back({1, h, w, c});
    return static_cast<int32_t>(tensors.size()) - 1;
  }
  // Appends the values to the blob and returns the offset of the first.
  int32_t Words(const std::vector<float>& values) {
    int32_t at = static_cast<int32_t>(weights.size());
    for (float v : values) weights.push_back(ExactHalf(v));
    return at;
  }
  NodeDef& Node(int32_t op, int32_t in0, int32_t in1, int32_t out, std::initializer_list<int32_t> args = {}) {
    NodeDef d = {op, in0, in1, out, {0, 0, 0, 0, 0, 0, 0, 0}};
    int i = 0;
    for (int32_t a : args) d.args[i++] = a;
    nodes.push_back(d);
    return nodes.back();
  }
  // A weighted node: Conv, DwConv or TConv with weights in blob order and its bias (empty: offset -1).
  NodeDef& Weighted(int32_t op, int32_t in, int32_t out, int32_t strideH, int32_t strideW, int32_t kernelH,
                    int32_t kernelW, int32_t padding, const std::vector<float>& w, const std::vector<float>& bias,
                    int32_t act = 0) {
    int32_t wo = Words(w);
    int32_t bo = bias.empty() ? -1 : Words(bias);
    return Node(op, in, -1, out, {strideW, strideH, padding, act, wo, bo, kernelH, kernelW});
  }
  ModelDef Def() const {
    ModelDef m = {};
    m.tensors = tensors.data();
    m.tensorCount = static_cast<int32_t>(tensors.size());
    m.nodes = nodes.data();
    m.nodeCount = static_cast<int32_t>(nodes.size());
    m.weights = weights.data();
    m.weightCount = static_cast<int32_t>(weights.size());
    m.input = 0;
    m.outputs[0] = outputs.empty() ? m.tensorCount - 1 : outputs[0];
    m.outputs[1] = outputs.size() > 1 ? outputs[1] : -1;
    m.outputCount = outputs.size() > 1 ? 2 : 1;
    return m;
  }
};

}  // namespace test
}  // namespace fxnn
