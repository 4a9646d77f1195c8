// The op names the engine's benchmarks print: an op record's name in lower case (nn/op_registry.h).
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

#include "nn/op_registry.h"

namespace fxnn {
namespace bench {

// "conv", "dwconv", "hardswish", ...; "noop" for a code without a record.
inline std::string OpFamily(int32_t op) {
  const OpInfo* info = FindOp(op);
  if (info == nullptr) return "noop";
  std::string name = info->name;
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

}  // namespace bench
}  // namespace fxnn
