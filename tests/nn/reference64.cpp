/*
 * Evaluates a model's node table one node at a time in double precision, with plain loops that
 * serve as a yardstick for faster code. RunDouble keeps one Tensor per table entry, sizes each
 * output from the model's shapes and dispatches on the op; convolution and resizing have helpers,
 * the other ops are done in place in the switch. Nodes must be listed after the producers of their
 * operands, as they run in table order. A tensor's values are freed after its last reader, unless
 * it is an output of the model.
 */
#include "tests/nn/reference64.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "nn/half.h"

namespace fxnn {
namespace test {
namespace {

struct Tensor {
  TensorDef d;
  std::vector<double> v;
  double& At(int y, int x, int c) { return v[(static_cast<size_t>(y) * d.w + x) * d.c + c]; }
};

// offset counts binary16 elements of the weight table, not bytes.
double Half(const ModelDef& m, int32_t offset, size_t i) {
  return static_cast<double>(HalfToFloat(m.weights[offset + i]));
}

double Activate(double v, int32_t act) {
  if (act == kActRelu) return std::max(v, 0.0);
  if (act == kActRelu6) return std::min(std::max(v, 0.0), 6.0);
  return v;
}

// Half of the total padding, rounded down, goes before. With in = 4, out = 2, stride 2 and kernel
// 3 the total is (2 - 1) * 2 + 3 - 4 = 1, so 0 goes before and the odd one falls after.
int PadBefore(int32_t padding, int in, int out, int stride, int kernel) {
  if (padding != kSame) return 0;
  return std::max((out - 1) * stride + kernel - in, 0) / 2;
}

// Conv weights [Cout][kH][kW][Cin]; DwConv [kH][kW][C].
void Convolve(const ModelDef& m, const NodeDef& n, const Tensor& in, Tensor& out) {
  const int kh = n.args[kKernelH], kw = n.args[kKernelW], sh = n.args[kStrideH], sw = n.args[kStrideW];
  const int top = PadBefore(n.args[kPadding], in.d.h, out.d.h, sh, kh);
  const int left = PadBefore(n.args[kPadding], in.d.w, out.d.w, sw, kw);
  const bool depthwise = n.op == kDwConv;
  const int cin = in.d.c, cout = out.d.c;
  // Weights as [kH][kW][Cin][Cout] (depthwise: [kH][kW][C]) so that the innermost loop runs along the output.
  std::vector<double> w(static_cast<size_t>(kh) * kw * (depthwise ? cout : cin * cout));
  // For a plain convolution, j runs over the kH * kW * Cin weights of output channel co, and the
  // copy makes co the fastest index. Depthwise weights already have the channel last, so one pass
  // copies them unchanged.
  for (int co = 0; co < (depthwise ? 1 : cout); ++co) {
    for (size_t j = 0; j < static_cast<size_t>(kh) * kw * (depthwise ? cout : cin); ++j) {
      const size_t src = depthwise ? j : static_cast<size_t>(co) * kh * kw * cin + j;
      w[depthwise ? j : j * cout + co] = Half(m, n.args[kWeightOffset], src);
    }
  }
  std::vector<double> bias(static_cast<size_t>(cout), 0.0);
  if (n.args[kBiasOffset] >= 0) {
    for (int c = 0; c < cout; ++c) bias[c] = Half(m, n.args[kBiasOffset], static_cast<size_t>(c));
  }
  std::vector<double> sum(static_cast<size_t>(cout));
  for (int y = 0; y < out.d.h; ++y) {
    for (int x = 0; x < out.d.w; ++x) {
      sum = bias;
      for (int ky = 0; ky < kh; ++ky) {
        const int iy = y * sh + ky - top;
        // Taps outside the input are skipped, which equals padding with zeros.
        if (iy < 0 || iy >= in.d.h) continue;
        for (int kx = 0; kx < kw; ++kx) {
          const int ix = x * sw + kx - left;
          if (ix < 0 || ix >= in.d.w) continue;
          const double* p = &in.v[(static_cast<size_t>(iy) * in.d.w + ix) * cin];
          const size_t tap = static_cast<size_t>(ky) * kw + kx;
          if (depthwise) {
            for (int c = 0; c < cout; ++c) sum[c] += p[c] * w[tap * cout + c];
          } else {
            for (int ci = 0; ci < cin; ++ci) {
              const double* wr = &w[(tap * cin + ci) * cout];
              for (int c = 0; c < cout; ++c) sum[c] += p[ci] * wr[c];
            }
          }
        }
      }
      for (int c = 0; c < cout; ++c) out.At(y, x, c) = Activate(sum[c], n.args[kAct]);
    }
  }
}

// TensorFlow's bilinear source position: half-pixel centres or not, clamped rows and columns, the fraction taken
// from the unclamped floor.
void Source(int o, int in, int out, const NodeDef& n, int& i0, int& i1, double& f) {
  // With a single output position, aligned corners would divide by out - 1 = 0, so the ordinary
  // scale is used.
  const bool align = n.args[kAlignCorners] != 0 && out > 1;
  const double scale = align ? static_cast<double>(in - 1) / (out - 1) : static_cast<double>(in) / out;
  const double s = n.args[kHalfPixel] != 0 ? (o + 0.5) * scale - 0.5 : o * scale;
  const double fl = std::floor(s);
  // Going from 2 to 4 with half-pixel centres, o = 0 gives s = -0.25 and f = 0.75, but i0 and i1
  // both clamp to 0, so the fraction has no effect at the border.
  i0 = std::max(static_cast<int>(fl), 0);
  i1 = std::min(static_cast<int>(std::ceil(s)), in - 1);
  f = s - fl;
}

void Resize(const NodeDef& n, Tensor& in, Tensor& out) {
  for (int y = 0; y < out.d.h; ++y) {
    int y0, y1;
    double fy;
    Source(y, in.d.h, out.d.h, n, y0, y1, fy);
    for (int x = 0; x < out.d.w; ++x) {
      int x0, x1;
      double fx;
      Source(x, in.d.w, out.d.w, n, x0, x1, fx);
      for (int c = 0; c < out.d.c; ++c) {
        const double top = in.At(y0, x0, c) + (in.At(y0, x1, c) - in.At(y0, x0, c)) * fx;
        const double bottom = in.At(y1, x0, c) + (in.At(y1, x1, c) - in.At(y1, x0, c)) * fx;
        out.At(y, x, c) = top + (bottom - top) * fy;
      }
    }
  }
}

}  // namespace

std::vector<std::vector<double>> RunDouble(const ModelDef& m, const std::vector<double>& input) {
  std::vector<Tensor> t(static_cast<size_t>(m.tensorCount));
  std::vector<int> lastUse(static_cast<size_t>(m.tensorCount), -1);
  for (int i = 0; i < m.nodeCount; ++i) {
    lastUse[m.nodes[i].in0] = i;
    if (m.nodes[i].in1 >= 0) lastUse[m.nodes[i].in1] = i;
  }
  // nodeCount is past every node index, so the release step in the loop never matches an output,
  // even one that later nodes also read.
  for (int k = 0; k < m.outputCount; ++k) lastUse[m.outputs[k]] = m.nodeCount;
  t[m.input].d = m.tensors[m.input];
  t[m.input].v = input;
  for (int i = 0; i < m.nodeCount; ++i) {
    const NodeDef& n = m.nodes[i];
    Tensor& in = t[n.in0];
    Tensor& out = t[n.out];
    out.d = m.tensors[n.out];
    // The batch dimension is left out of the size, so a run holds one picture.
    out.v.assign(static_cast<size_t>(out.d.h) * out.d.w * out.d.c, 0.0);
    switch (n.op) {
      case kConv:
      case kDwConv:
        Convolve(m, n, in, out);
        break;
      case kAdd:
        // Adds by flat index without broadcasting, so both operands need as many values as the
        // output.
        for (size_t j = 0; j < out.v.size(); ++j) out.v[j] = Activate(in.v[j] + t[n.in1].v[j], n.args[kAct]);
        break;
      case kSigmoid:
        for (size_t j = 0; j < out.v.size(); ++j) out.v[j] = 1.0 / (1.0 + std::exp(-in.v[j]));
        break;
      case kRelu:
      case kRelu6:
        for (size_t j = 0; j < out.v.size(); ++j) out.v[j] = Activate(in.v[j], n.op == kRelu ? kActRelu : kActRelu6);
        break;
      case kResize:
        Resize(n, in, out);
        break;
      case kConcat: {
        if (n.args[kAxis] != 3) throw std::runtime_error("reference: concatenation other than along channels");
        const Tensor& b = t[n.in1];
        for (size_t p = 0; p < static_cast<size_t>(out.d.h) * out.d.w; ++p) {
          std::copy_n(&in.v[p * in.d.c], in.d.c, &out.v[p * out.d.c]);
          std::copy_n(&b.v[p * b.d.c], b.d.c, &out.v[p * out.d.c + in.d.c]);
        }
        break;
      }
      default:
        throw std::runtime_error("reference: op " + std::to_string(n.op) + " is not supported");
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. When in0 and
    // in1 are the same tensor, the second swap just finds it empty.
    for (int32_t u : {n.in0, n.in1}) {
      if (u >= 0 && lastUse[u] == i) std::vector<double>().swap(t[u].v);
    }
  }
  std::vector<std::vector<double>> outputs;
  for (int k = 0; k < m.outputCount; ++k) outputs.push_back(t[m.outputs[k]].v);
  return outputs;
}

}  // namespace test
}  // namespace fxnn
