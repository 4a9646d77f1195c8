// Reshape keeps the element sequence: a plain copy of as many elements as both buffers hold.
#include <cstring>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {

void Reshape(const View& in, const View& out) {
  size_t n = in.count < out.count ? in.count : out.count;
  if (n != 0) std::memmove(out.data, in.data, n * sizeof(float));
}

}  // namespace ops
}  // namespace fxnn
