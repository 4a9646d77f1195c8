// The part of a TFLite model file that the converter needs: one subgraph's tensors (with their constant data) and
// operators (with their options decoded), read from the flatbuffer with our own bounds-checked reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxtool {

// TFLite enum values used by the converter.
enum TfBuiltin : int32_t {
  kTfAdd = 0,
  kTfAveragePool2d = 1,
  kTfConcatenation = 2,
  kTfConv2d = 3,
  kTfDepthwiseConv2d = 4,
  kTfDequantize = 6,
  kTfLogistic = 14,
  kTfMaxPool2d = 17,
  kTfMul = 18,
  kTfRelu = 19,
  kTfRelu6 = 21,
  kTfReshape = 22,
  kTfResizeBilinear = 23,
  kTfCustom = 32,
  kTfPad = 34,
  kTfMean = 40,
  kTfHardSwish = 117,
};
enum TfType : int32_t { kTfFloat32 = 0, kTfFloat16 = 1, kTfInt32 = 2 };
enum TfPadding : int32_t { kTfSame = 0, kTfValid = 1 };
enum TfActivation : int32_t { kTfActNone = 0, kTfActRelu = 1, kTfActReluN1To1 = 2, kTfActRelu6 = 3 };

struct TfTensor {
  std::vector<int32_t> shape;
  int32_t type = 0;
  std::string name;
  std::vector<uint8_t> data;  // constant contents, empty for activations
};

// The builtin options the converter reads; fields an op's options do not have keep their defaults.
struct TfOptions {
  int32_t padding = kTfSame;
  int32_t strideW = 1, strideH = 1;
  int32_t filterW = 1, filterH = 1;
  int32_t dilationW = 1, dilationH = 1;
  int32_t depthMultiplier = 1;
  int32_t activation = kTfActNone;
  int32_t axis = 0;
  bool alignCorners = false, halfPixelCenters = false;
  bool keepDims = false;
};

struct TfOperator {
  int32_t builtin = 0;
  std::string custom;                    // name of a custom operator
  std::vector<int32_t> inputs, outputs;  // tensor indices, -1 for an omitted optional input
  int32_t optionsType = 0;               // the BuiltinOptions union tag
  TfOptions options;
  std::vector<uint8_t> customOptions;
};

struct TfModel {
  std::vector<TfTensor> tensors;
  std::vector<TfOperator> operators;
  std::vector<int32_t> inputs, outputs;
};

// Reads the first subgraph of a TFLite flatbuffer; throws std::runtime_error when the file is malformed.
TfModel ReadTfModel(const std::vector<uint8_t>& file);

// Name of a builtin operator code, for messages ("CONV_2D"), or its number.
std::string TfBuiltinName(int32_t builtin);

}  // namespace fxtool
