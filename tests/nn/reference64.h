// An exact-as-possible run of an embedded model: every op evaluated in double precision, written here from the ops'
// TensorFlow definitions independently of the engine (SAME padding split with the smaller half before, bilinear
// resize with TensorFlow's clamped source rows and columns). The weights are the table's binary16 values, so the
// result differs from the engine's float32 run only by float32 rounding. Supports the ops the person finder uses:
// Conv, DwConv (with or without bias), Add, Resize, Sigmoid, Relu, Relu6 and channel Concat; throws on any other.
#pragma once

#include <vector>

#include "nn/model.h"

namespace fxnn {
namespace test {

// The model's outputs (out0, then out1 when there is one), NHWC.
std::vector<std::vector<double>> RunDouble(const ModelDef& model, const std::vector<double>& input);

}  // namespace test
}  // namespace fxnn
