// What each engine operation is, said once: one record per op code of the model format (nn/model.h) with its name,
// the tensors it reads, its weights, what the fusion and arena planners may do with it (nn/fusion.h,
// nn/arena_plan.h) and the function Net::Run calls for it. The records are constant; any thread may read them.
// Adding an operation means adding its record here and its kernel; the planners keep their own conditions (shapes,
// lifetimes) and ask the records only what kind of op a node is. The records do not know Net: a run function sees
// its node through an OpContext (nn/op_args.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "nn/model.h"

namespace fxnn {

struct OpContext;

// How the weights of a weighted op are stored in the model's blob and kept after Load (Net::Node).
enum class Weights : int32_t {
  kNone,
  kConv,       // stored [Cout][kH][kW][Cin], kept [kH][kW][Cin][Cout]
  kDepthwise,  // stored and kept [kH][kW][C]: one input channel per output channel
  kAsStored,   // stored and kept [Cout][kH][kW][Cin]
};

// Which operand an op may overwrite with its output (the arena planner decides whether it does).
enum class InPlace : int32_t {
  kNo,
  kIn0,        // output element i is made from in0's element i alone, and the two have the same count
  kEither,     // output element i from element i of in0 and of in1 alone, all three of the same count
  kIn0Prefix,  // output element i is in0's element i, and in0 may have more elements than the output
};

// How a node may be done inside the one node that reads its output (nn/fusion.h, NodeFusion::inner), seen from
// both sides: the inner op's `inner` and the reader's `takesInner` must name the same way.
enum class Inner : int32_t {
  kNo,
  kRowByRow,  // made a row at a time into a one-row buffer, each row used at once (a pointwise convolution's input)
  kOperands,  // an element-wise sum whose reader reads both operands instead of the sum
};

struct OpInfo {
  int32_t op = 0;              // its code in NodeDef::op, equal to its place in the table
  const char* name = nullptr;  // "Conv": the enumerator in nn/model.h is k + name
  int32_t arity = 0;           // tensors read: 1 reads in0, 2 reads in0 and in1
  Weights weights = Weights::kNone;
  InPlace inPlace = InPlace::kNo;
  // Whether the node writes every element of its output on every run, for a non-empty output (the ops' definitions
  // in nn/ops/ops.h and the kernels'); otherwise the rest keeps whatever was there.
  bool (*writesWhole)(const std::vector<TensorDef>& tensors, const NodeDef& d) = nullptr;
  // Fusion: takes element-wise steps after its own work, before storing (ConvArgs::stages); as such a step itself,
  // the Stage::Op it becomes (0: never a step; a two-operand step only without its own activation).
  bool takesSteps = false;
  int32_t stage = 0;
  Inner inner = Inner::kNo;       // how this op may be done inside its reader
  Inner takesInner = Inner::kNo;  // which producers this op may do inside
  // Evaluates the node (its kernels come from the context's op and kernel tables).
  void (*run)(const OpContext& c) = nullptr;
};

// The record of an op code, or nullptr for a code the engine does not know (such a node does nothing).
const OpInfo* FindOp(int32_t op);

// An op with a record; a node with any other code does nothing and its output keeps its contents.
inline bool IsKnownOp(int32_t op) { return FindOp(op) != nullptr; }

// The tensors a node reads, -1 in a place it does not use.
inline std::array<int32_t, 2> TensorsRead(const NodeDef& d) {
  const OpInfo* info = FindOp(d.op);
  if (info == nullptr) return {-1, -1};
  return {d.in0, info->arity >= 2 ? d.in1 : -1};
}

}  // namespace fxnn
