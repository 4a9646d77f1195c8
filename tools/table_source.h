// Writes a converted model as C++ source: the tensor, node and weight tables and the descriptor, named
// `fxnn::<name>_tensors`, `_nodes`, `_weights` and `_model`, under a banner naming the tool and its input.
// The text depends only on its arguments, so a re-run on the same file gives the same bytes.
#pragma once

#include <string>
#include <vector>

#include "tools/tflite_convert.h"

namespace fxtool {

struct SourceOrigin {
  std::string inputName;  // file name without directories, so that the text does not depend on where it lay
  std::string sha256;
};

std::string TableSource(const ModelTables& tables, const std::string& name, const SourceOrigin& origin);

// One network in several input sizes with the same weights: `fxnn::<name>_weights` once, then per size
// `<name>_<shape>_tensors`, `_nodes` and the descriptor `<name>_<shape>_model`. `declarations` (further constant
// definitions) follows the banner; `banner` names the tool, the inputs and the weights' licence, a line each.
struct SharedShape {
  std::string shape;
  const ModelTables* tables;
};
std::string SharedWeightsSource(const std::vector<SharedShape>& shapes, const std::string& name,
                                const std::vector<std::string>& banner, const std::string& declarations);

}  // namespace fxtool
