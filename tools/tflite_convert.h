// Converts a TFLite graph into our model tables: tensor 0 is the model input and node i writes tensor i + 1
// (tensors numbered in the order they are produced); DEQUANTIZE operators and constant tensors disappear, their
// binary16 words going into the weight blob, each weighted node's weights then bias, in node order.
// Anything the engine cannot run as the file says throws ConvertError naming the operator.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "nn/model.h"
#include "tools/tflite_model.h"

namespace fxtool {

struct ConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ModelTables {
  std::vector<fxnn::TensorDef> tensors;
  std::vector<fxnn::NodeDef> nodes;
  std::vector<uint16_t> weights;  // binary16 words
  int32_t input = 0;
  int32_t outputs[2] = {-1, -1};
  int32_t outputCount = 0;
};

ModelTables ConvertTfModel(const TfModel& model);

}  // namespace fxtool
