// Zero padding: the output is cleared, then each input pixel's channels are copied in at the given offsets. The
// amounts after the input follow from the output's shape.
#include <cstring>

#include "nn/ops/ops.h"

namespace fxnn {
namespace ops {

void Pad(const View& in, const View& out, int32_t padTop, int32_t padLeft, int32_t padChanBefore) {
  std::memset(out.data, 0, out.count * sizeof(float));
  const size_t bytes = static_cast<size_t>(in.c) * sizeof(float);
  for (int32_t y = 0; y < in.h; ++y) {
    for (int32_t x = 0; x < in.w; ++x) {
      size_t at = (static_cast<size_t>(y + padTop) * out.w + (x + padLeft)) * out.c + padChanBefore;
      std::memcpy(out.data + at, in.data + (static_cast<size_t>(y) * in.w + x) * in.c, bytes);
    }
  }
}

}  // namespace ops
}  // namespace fxnn
