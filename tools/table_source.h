// Writes a converted model as C++ source: the tensor, node and weight tables and the descriptor, named
// `fxnn::<name>_tensors`, `_nodes`, `_weights` and `_model`, under a banner naming the tool and its input.
// The text depends only on its arguments, so a re-run on the same file gives the same bytes.
#pragma once

#include <string>

#include "tools/tflite_convert.h"

namespace fxtool {

struct SourceOrigin {
  std::string inputName;  // file name without directories, so that the text does not depend on where it lay
  std::string sha256;
};

std::string TableSource(const ModelTables& tables, const std::string& name, const SourceOrigin& origin);

}  // namespace fxtool
