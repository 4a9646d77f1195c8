// Converts a TensorFlow.js graph model into our model tables for one fixed input size, keeping only what the chosen
// outputs need: tensor 0 is the network input, nodes are emitted in dependency order (node i writes tensor i + 1),
// and the weights go into the blob as binary16 words unchanged, each weighted node's weights then bias.
//
// The model's int32 picture input and its scaling chain Cast, Sub(0), Mul(s), Sub(1) are folded: our input is the
// value after Sub(1), which the caller computes as float(v) * s - 1 (inputScaleHalf holds s). Shape subgraphs
// (Shape, StridedSlice, Mul on int32) are evaluated for the fixed size. Each output is one node, or several joined
// along the channels. Anything else on the way, or an input chain other than the expected one, throws
// ConvertError naming the node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tfjs_model.h"
#include "tools/tflite_convert.h"

namespace fxtool {

struct TfjsCut {
  int32_t inputH = 0, inputW = 0;
  std::vector<std::vector<std::string>> outputs;  // one or two; each a list of node names joined along channels
};

struct TfjsTables {
  ModelTables tables;
  uint16_t inputScaleHalf = 0;  // the binary16 word of the Mul constant
};

TfjsTables ConvertTfjsModel(const TfjsModel& model, const TfjsCut& cut);

}  // namespace fxtool
