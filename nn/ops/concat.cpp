// Concatenation: along the channels (each output pixel holds a's channels, then b's) or by appending b's elements
// after a's, which with batch 1 joins along the height (or the width when the height is 1).
#include <cstring>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {

void Concat(const View& a, const View& b, const View& out, int32_t axis) {
  if (axis == 3) {
    const size_t nc0 = static_cast<size_t>(a.c), nc1 = static_cast<size_t>(b.c);
    if (nc0 == 0 || a.count < nc0) return;
    const size_t pixels = a.count / nc0;
    float* o = out.data;
    for (size_t p = 0; p < pixels; ++p, o += nc0 + nc1) {
      std::memcpy(o, a.data + p * nc0, nc0 * sizeof(float));
      if (nc1 != 0) std::memcpy(o + nc0, b.data + p * nc1, nc1 * sizeof(float));
    }
    return;
  }
  if (a.count != 0) std::memcpy(out.data, a.data, a.count * sizeof(float));
  if (b.count != 0) std::memcpy(out.data + a.count, b.data, b.count * sizeof(float));
}

}  // namespace ops
}  // namespace fxnn
