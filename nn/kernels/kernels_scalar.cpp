// The reference kernels: the loops exactly as the engine defines them, one scalar product and one scalar sum at a
// time. Every vector table must reproduce these results bit for bit.
#include <cstring>

#include "nn/kernels/conv_geometry.h"
#include "nn/kernels/kernel_tables.h"

namespace fxnn {
namespace {

// The fused activation, then the fused element-wise steps, on the n values of one output pixel.
void FinishPixel(const ConvArgs& a, float* out, int32_t n) {
  if (a.act != 0) {
    for (int32_t i = 0; i < n; ++i) out[i] = Activate(out[i], a.act);
  }
  // Index of this pixel's first value in the whole output. A step with a second operand reads it
  // at the same index, so out must point into a.out.
  const int64_t at = out - a.out;
  // Each step works on the previous step's results, so the order of the stages matters.
  for (int32_t s = 0; s < a.stageCount; ++s) {
    for (int32_t i = 0; i < n; ++i) out[i] = ApplyStage(a.stages[s], out[i], at + i);
  }
}

// Gather form: each output pixel starts from the bias and adds its taps row by row, then channel
// by channel. Float32 sums depend on that order, so changing the loop nesting changes the result
// bits. Weights are laid out [kH][kW][Cin][Cout], so w advances by cout for each input channel.
void ConvScalar(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0) return;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    for (int32_t ox = 0; ox < a.outW; ++ox) {
      float* out = a.out + (static_cast<int64_t>(oy) * a.outW + ox) * a.cout;
      if (a.cout > 0) std::memcpy(out, a.bias, sizeof(float) * a.cout);
      if (a.kernelW > 0 && a.cin > 0) {
        // Input position of the window's first tap, negative inside the padding. With strideH 2
        // and padTop 1, output row 0 gives y0 = -1, so tap row 0 falls outside the input and row 1
        // reads input row 0.
        const int32_t y0 = oy * a.strideH - a.padTop, x0 = ox * a.strideW - a.padLeft;
        const TapRange ky = Taps(y0, a.kernelH, a.inH), kx = Taps(x0, a.kernelW, a.inW);
        for (int32_t y = ky.begin; y < ky.end; ++y) {
          for (int32_t x = kx.begin; x < kx.end; ++x) {
            const float* in = a.in + (static_cast<int64_t>(y0 + y) * a.inW + (x0 + x)) * a.cin;
            const float* w = a.weights + static_cast<int64_t>(y * a.kernelW + x) * a.cin * a.cout;
            for (int32_t ci = 0; ci < a.cin; ++ci, w += a.cout) {
              const float v = in[ci];
              for (int32_t co = 0; co < a.cout; ++co) out[co] = out[co] + w[co] * v;
            }
          }
        }
      }
      FinishPixel(a, out, a.cout);
    }
  }
}

void Conv1x1Scalar(const ConvArgs& a) {
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  // Tested per dimension, because two negative sizes would multiply to a positive pixel count.
  if (a.outH <= 0 || a.outW <= 0) return;
  for (int64_t p = 0; p < pixels; ++p) {
    float* out = a.out + p * a.cout;
    const float* in = a.in + p * a.cin;
    if (a.cout > 0) std::memcpy(out, a.bias, sizeof(float) * a.cout);
    // Every pixel restarts at the first weight, as there is a single tap and its [Cin][Cout] block
    // is shared by all pixels.
    const float* w = a.weights;
    for (int32_t ci = 0; ci < a.cin; ++ci, w += a.cout) {
      const float v = in[ci];
      for (int32_t co = 0; co < a.cout; ++co) out[co] = out[co] + w[co] * v;
    }
    FinishPixel(a, out, a.cout);
  }
}

// Channel co of the output reads only channel co of the input, so the input must have cout
// channels too; the weights are [kH][kW][Cout].
void DwConvScalar(const ConvArgs& a) {
  if (a.outH <= 0 || a.outW <= 0) return;
  const int32_t c = a.cout;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    for (int32_t ox = 0; ox < a.outW; ++ox) {
      float* out = a.out + (static_cast<int64_t>(oy) * a.outW + ox) * c;
      if (c > 0) std::memcpy(out, a.bias, sizeof(float) * c);
      const int32_t y0 = oy * a.strideH - a.padTop, x0 = ox * a.strideW - a.padLeft;
      const TapRange ky = Taps(y0, a.kernelH, a.inH), kx = Taps(x0, a.kernelW, a.inW);
      for (int32_t y = ky.begin; y < ky.end; ++y) {
        for (int32_t x = kx.begin; x < kx.end; ++x) {
          const float* in = a.in + (static_cast<int64_t>(y0 + y) * a.inW + (x0 + x)) * c;
          const float* w = a.weights + static_cast<int64_t>(y * a.kernelW + x) * c;
          for (int32_t co = 0; co < c; ++co) out[co] = out[co] + in[co] * w[co];
        }
      }
      FinishPixel(a, out, c);
    }
  }
}

// Scatter form: every input pixel adds, through each kernel tap that lands inside the output, one dot product
// over its input channels to one output pixel. The padding follows from the shapes alone.
void TConvScalar(const ConvArgs& a) {
  // Rows by which the full scatter overshoots the output. Kernel 4, stride 2, 4 input rows and 8
  // output rows give 4 + 6 - 8 = 2, so top is 1; an odd excess leaves the extra row at the bottom.
  const int32_t padH = a.kernelH + a.strideH * (a.inH - 1) - a.outH;
  const int32_t padW = a.kernelW + a.strideW * (a.inW - 1) - a.outW;
  const int32_t top = padH > 0 ? padH / 2 : 0, left = padW > 0 ? padW / 2 : 0;
  const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
  // The bias goes in before the scatter because an output pixel may receive several contributions,
  // or none.
  if (pixels != 0 && a.cout > 0) {
    for (int64_t p = 0; p < pixels; ++p) std::memcpy(a.out + p * a.cout, a.bias, sizeof(float) * a.cout);
  }
  if (a.cout <= 0 || a.kernelW <= 0 || a.kernelH <= 0) return;
  for (int32_t iy = 0; iy < a.inH; ++iy) {
    for (int32_t ix = 0; ix < a.inW; ++ix) {
      const float* in = a.in + (static_cast<int64_t>(iy) * a.inW + ix) * a.cin;
      for (int32_t ky = 0; ky < a.kernelH; ++ky) {
        const int32_t oy = iy * a.strideH - top + ky;
        if (oy < 0 || oy >= a.outH) continue;
        for (int32_t kx = 0; kx < a.kernelW; ++kx) {
          const int32_t ox = ix * a.strideW - left + kx;
          if (ox < 0 || ox >= a.outW) continue;
          float* out = a.out + (static_cast<int64_t>(oy) * a.outW + ox) * a.cout;
          for (int32_t co = 0; co < a.cout; ++co) {
            // Weights here are [Cout][kH][kW][Cin], unlike Conv's, so one dot product reads
            // consecutive values.
            const float* w = a.weights + ((static_cast<int64_t>(co) * a.kernelH + ky) * a.kernelW + kx) * a.cin;
            // The dot product is summed from zero and added to the output once; accumulating
            // straight into out[co] would round differently.
            float s = 0.0f;
            for (int32_t ci = 0; ci < a.cin; ++ci) s = s + in[ci] * w[ci];
            out[co] = s + out[co];
          }
        }
      }
    }
  }
}

}  // namespace

// The entries are matched by position. The vector tables also hand this tconv to TConvSimd as the
// fallback for shapes it does not take.
const Kernels kScalarKernels = {"scalar", ConvScalar, Conv1x1Scalar, DwConvScalar, TConvScalar};

}  // namespace fxnn
