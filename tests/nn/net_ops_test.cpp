// Each op of the network on small hand-built models: padding arithmetic, broadcast, pooling windows partly or
// wholly outside the input, bilinear half-pixel edges, nearest resize, pad, concat both ways, weight layouts and
// the shapes of the transposed convolution, and codes that do nothing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "nn/net.h"
#include "tests/nn/model_builder.h"

namespace fxnn {
namespace {

using test::ModelBuilder;

// NaN compares unequal to itself, so cases expecting it go through std::isnan rather than
// EXPECT_EQ.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the table. The members are plain function pointers, so the lambdas must not capture;
// whatever check needs it recomputes from the network's buffers or holds as literals.
struct OpCase {
  const char* name;
  // Tensors are numbered from 0 in the order of the Tensor calls, and fill and check use those
  // numbers, so reordering the calls breaks them.
  void (*build)(ModelBuilder& m);
  void (*fill)(Net& net);  // writes the inputs (tensor 0 and any other source tensor)
  // Runs after Net::Run. The input buffers are read again here to work out the expected values.
  void (*check)(const Net& net);
};

// Failure messages name the case.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// On a size mismatch ASSERT_EQ returns from this helper alone: the buffer keeps its old contents,
// and the test still goes on to Run and check with the failure recorded.
void Fill(Net& net, int32_t t, const std::vector<float>& v) {
  ASSERT_EQ(net.bufs[t].size(), v.size());
  net.bufs[t] = v;
}

// Small integers, so that sums and averages of them are exact.
void FillRamp(Net& net, int32_t t, int mod) {
  // With mod 5 the sequence is 3, 0, 2, 4, 1 and repeats. A mod that is a multiple of 7 must be
  // avoided where position matters: with 7 itself every element would be 3.
  for (size_t i = 0; i < net.bufs[t].size(); ++i) net.bufs[t][i] = static_cast<float>((i * 7 + 3) % mod);
}

// Reads one element in row, column, channel order with channels innermost. In an 18x32x2 tensor,
// (y 1, x 0, ch 1) is element (1 * 32 + 0) * 2 + 1 = 65. Nothing checks the range, so callers pass
// coordinates inside the tensor.
float At(const Net& net, int32_t t, int32_t y, int32_t x, int32_t ch) {
  const TensorDef& d = net.tensors[t];
  return net.bufs[t][(static_cast<size_t>(y) * d.w + x) * d.c + ch];
}

// Sum of a tensor's channel 0 over rows [y0, y1] and columns [x0, x1].
float BoxSum(const Net& net, int32_t t, int y0, int y1, int x0, int x1) {
  // Both ends of each range are included and nothing is clipped: the caller passes the part of the
  // window that lies inside the input.
  float s = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) s += At(net, t, y, x, 0);
  }
  return s;
}

// Compares the network's first output exactly, without a tolerance. Since -0.0f == 0.0f, the sign
// of a zero is not covered here and needs its own check.
void ExpectOutput(const Net& net, const std::vector<float>& want) {
  const std::vector<float>& got = net.bufs[net.out0];
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "element " << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << "element " << i;
    }
  }
}

// A unary op over one row of values.
template <int32_t kOp>
void BuildUnary(ModelBuilder& m) {
  // Tensor 0 is the input and tensor 1 the result; -1 in the node stands for no second input.
  m.Tensor(1, 1, 6);
  m.Tensor(1, 1, 6);
  m.Node(kOp, 0, -1, 1);
}

// Hard swish is x * clamp(x + 3, 0, 6) / 6. For x = 10 the clamp gives 6, hence 60 * k6 in the
// first case.
const float k6 = 1.0f / 6.0f;

// Builds a same-shape (h, w, 1) convolution where every weight is 1: each output is its window's sum.
template <int32_t kInH, int32_t kInW, int32_t kOutH, int32_t kOutW, int32_t kKernel>
void BuildBoxConv(ModelBuilder& m) {
  m.Tensor(kInH, kInW, 1);
  m.Tensor(kOutH, kOutW, 1);
  // Stride 2 both ways, SAME padding and zero bias. With ramp inputs the sums are exact, so an
  // output equals BoxSum over the clipped window and shows where the padding went.
  m.Weighted(kConv, 0, 1, 2, 2, kKernel, kKernel, kSame, std::vector<float>(kKernel * kKernel, 1.0f), {0.0f});
}

// Each entry builds one small model, fills its inputs and checks the result. Node arguments for
// windowed ops run: row stride, column stride, padding, activation, two weight offsets, kernel
// height, kernel width.
const OpCase kCases[] = {
    {"HardSwishPoints", BuildUnary<kHardSwish>,
     [](Net& n) {
       // -3 and 3 are the ends of the curved part, -4 lies in the flat zero part, and 1 gives 1 *
       // 4 / 6 = 2/3. NaN must come through as NaN, unlike in the Relu cases.
       Fill(n, 0, {-3, 3, 1, -4, 10, kNaN});
     },
     [](const Net& n) {
       ExpectOutput(n, {0, 3, 2.0f / 3.0f, 0, 60 * k6, kNaN});
     }},
    {"SigmoidPoints", BuildUnary<kSigmoid>,
     [](Net& n) {
       // For -200 the exponential overflows to infinity and the result is 0; for 200 it vanishes
       // and the result is 1. For -88, exp(88) is still finite, about 1.7e38, so the result is
       // about 6e-39, below the smallest normal float.
       Fill(n, 0, {0, -200, 200, -88, 1, kNaN});
     },
     [](const Net& n) {
       const std::vector<float>& o = n.bufs[1];
       EXPECT_EQ(o[0], 0.5f);
       EXPECT_EQ(o[1], 0.0f);
       EXPECT_EQ(o[2], 1.0f);
       // Would fail if the op or the floating-point mode flushed subnormals to zero.
       EXPECT_GT(o[3], 0.0f) << "subnormal results are kept";
       EXPECT_LT(o[3], FLT_MIN);
       EXPECT_EQ(o[4], 1.0f / (std::exp(-1.0f) + 1.0f));
       EXPECT_TRUE(std::isnan(o[5]));
     }},
    {"SigmoidAroundSaturation", BuildUnary<kSigmoid>,
     [](Net& n) {
       // Values on both sides of the two limits. At 17, exp(-17) is about 4.1e-8, less than half a
       // float step above 1, so the sum rounds to 1; at 16.5 it is about 6.8e-8 and still counts.
       // At -89 the exponential exceeds the float range, at -88.5 it does not.
       Fill(n, 0, {16.5f, 17.0f, 17.5f, -88.5f, -89.0f, -89.5f});
     },
     [](const Net& n) {
       const std::vector<float>& x = n.bufs[0];
       for (size_t i = 0; i < x.size(); ++i) {
         EXPECT_EQ(n.bufs[1][i], 1.0f / (std::exp(-x[i]) + 1.0f)) << "x = " << x[i];
       }
     }},
    {"ReluPoints", BuildUnary<kRelu>,
     [](Net& n) {
       // NaN and negative zero both have to become plain 0, so the order of operands in a max
       // matters: many vector max instructions return one fixed operand when either is NaN.
       Fill(n, 0, {-1, 2, kNaN, -0.0f, 0.5f, -1e30f});
     },
     [](const Net& n) {
       ExpectOutput(n, {0, 2, 0, 0, 0.5f, 0});
       // ExpectOutput accepts -0.0f as 0, so the sign bit is looked at separately.
       EXPECT_FALSE(std::signbit(n.bufs[1][3]));
     }},
    {"Relu6Points", BuildUnary<kRelu6>,
     [](Net& n) {
       // NaN must end at the lower bound 0, not at 6, and 6 itself must pass unchanged.
       Fill(n, 0, {-1, 3, 7, kNaN, 6, 5.5f});
     },
     [](const Net& n) {
       ExpectOutput(n, {0, 3, 6, 0, 6, 5.5f});
     }},
    {"AddBroadcastsGate",
     [](ModelBuilder& m) {
       m.Tensor(36, 64, 16);
       m.Tensor(1, 1, 16);
       m.Tensor(36, 64, 16);
       m.Node(kAdd, 0, 1, 2);
     },
     [](Net& n) {
       FillRamp(n, 0, 101);
       // Gate steps of 1000 exceed the ramp's largest value, 100, so an output that used another
       // channel's gate value cannot match by chance.
       for (int i = 0; i < 16; ++i) n.bufs[1][i] = 1000.0f * i;
     },
     [](const Net& n) {
       // Channels are innermost, so i % 16 is the channel of element i.
       for (size_t i = 0; i < n.bufs[2].size(); ++i) ASSERT_EQ(n.bufs[2][i], n.bufs[0][i] + 1000.0f * (i % 16)) << i;
     }},
    {"MulGateFirst",
     [](ModelBuilder& m) {
       m.Tensor(3, 5, 8);
       m.Tensor(1, 1, 8);
       m.Tensor(3, 5, 8);
       // The gate is the first operand here, so broadcasting has to work from either side and the
       // output shape follows the larger input.
       m.Node(kMul, 1, 0, 2);
     },
     [](Net& n) {
       FillRamp(n, 0, 13);
       for (int i = 0; i < 8; ++i) n.bufs[1][i] = 0.5f * i;
     },
     [](const Net& n) {
       for (size_t i = 0; i < n.bufs[2].size(); ++i) ASSERT_EQ(n.bufs[2][i], 0.5f * (i % 8) * n.bufs[0][i]) << i;
     }},
    {"MulElementwise",
     [](ModelBuilder& m) {
       m.Tensor(4, 3, 5);
       m.Tensor(4, 3, 5);
       m.Tensor(4, 3, 5);
       m.Node(kMul, 0, 1, 2);
     },
     [](Net& n) {
       // Different moduli make the two operands differ, so squaring one of them would not pass.
       FillRamp(n, 0, 11);
       FillRamp(n, 1, 17);
     },
     [](const Net& n) {
       for (size_t i = 0; i < n.bufs[2].size(); ++i) ASSERT_EQ(n.bufs[2][i], n.bufs[0][i] * n.bufs[1][i]) << i;
     }},
    {"AddFusedRelu6",
     [](ModelBuilder& m) {
       m.Tensor(1, 1, 6);
       m.Tensor(1, 1, 6);
       m.Tensor(1, 1, 6);
       // The fourth argument is the fused activation, applied to the sum: 9 + 0 becomes 6, -5 + 0
       // becomes 0, and 2 + 4 = 6 sits right on the bound.
       m.Node(kAdd, 0, 1, 2, {0, 0, 0, kActRelu6});
     },
     [](Net& n) {
       Fill(n, 0, {-5, 3, 9, 7.5f, -0.5f, 2});
       Fill(n, 1, {0, 0, 0, 0, 0, 4});
     },
     [](const Net& n) {
       ExpectOutput(n, {0, 3, 6, 6, 0, 6});
     }},
    {"AddFusedActOtherCodeIsNone",
     [](ModelBuilder& m) {
       m.Tensor(1, 1, 2);
       m.Tensor(1, 1, 2);
       m.Tensor(1, 1, 2);
       // Code 3 must act as no activation. 7.5 would show a clamp at 6 and -0.5 a clamp at 0.
       m.Node(kAdd, 0, 1, 2, {0, 0, 0, 3});
     },
     [](Net& n) {
       Fill(n, 0, {7.5f, -0.5f});
       Fill(n, 1, {0, 0});
     },
     [](const Net& n) {
       ExpectOutput(n, {7.5f, -0.5f});
     }},
    {"MeanPerChannel",
     [](ModelBuilder& m) {  // 21 channels: a block of 16, one of 4 and a single one
       m.Tensor(3, 5, 21);
       m.Tensor(1, 1, 21);
       m.Node(kMean, 0, -1, 1, {3, 3, 1, 0, 0, 0, 3, 3});  // pooling-style args are not read
     },
     [](Net& n) {
       FillRamp(n, 0, 19);
       // Channel 20 adds up to 60 over pixels 0 to 6, then 60.1 here. Floats near 1e8 are 8 apart,
       // so adding 1e8 rounds this to 64, and 64 remains after subtracting 1e8. Summing the pixels
       // in another order gives another result.
       n.bufs[0][7 * 21 + 20] = 0.1f;  // a sum that depends on the order of the additions
       n.bufs[0][8 * 21 + 20] = 1e8f;
       n.bufs[0][9 * 21 + 20] = -1e8f;
     },
     [](const Net& n) {
       for (int ch = 0; ch < 21; ++ch) {
         // A plain float sum in pixel order, divided once at the end. The op has to match it
         // exactly, so it may not regroup pixels within a channel, though it may handle several
         // channels side by side.
         float sum = 0;
         for (int p = 0; p < 15; ++p) sum += n.bufs[0][p * 21 + ch];
         EXPECT_EQ(n.bufs[1][ch], sum / 15.0f) << "channel " << ch;
       }
     }},
    {"MaxPool2x2Stride2DisjointBlocks",
     [](ModelBuilder& m) {
       m.Tensor(64, 64, 21);
       m.Tensor(32, 32, 21);
       // Window and stride are both 2 and 64 = 32 * 2, so no padding arises and each input pixel
       // belongs to exactly one window.
       m.Node(kMaxPool, 0, -1, 1, {2, 2, kSame, 0, 0, 0, 2, 2});
     },
     [](Net& n) { FillRamp(n, 0, 97); },
     [](const Net& n) {
       for (int y = 0; y < 32; ++y) {
         for (int x = 0; x < 32; ++x) {
           for (int ch = 0; ch < 21; ++ch) {
             float want = std::max(std::max(At(n, 0, 2 * y, 2 * x, ch), At(n, 0, 2 * y, 2 * x + 1, ch)),
                                   std::max(At(n, 0, 2 * y + 1, 2 * x, ch), At(n, 0, 2 * y + 1, 2 * x + 1, ch)));
             ASSERT_EQ(At(n, 1, y, x, ch), want) << y << "," << x << "," << ch;
           }
         }
       }
     }},
    {"AvgPoolDividesByTapsInside",
     [](ModelBuilder& m) {
       m.Tensor(4, 4, 1);
       m.Tensor(4, 4, 1);
       m.Node(kAvgPool, 0, -1, 1, {1, 1, kSame, 0, 0, 0, 3, 3});
     },
     [](Net& n) { FillRamp(n, 0, 9); },
     [](const Net& n) {
       // SAME padding is 1 on each side. The corner window covers rows and columns -1 to 1, of
       // which 0 to 1 exist, so the divisor is 4 rather than 9. On the top edge it is 2 * 3 = 6.
       EXPECT_EQ(At(n, 1, 0, 0, 0), BoxSum(n, 0, 0, 1, 0, 1) / 4.0f);
       EXPECT_EQ(At(n, 1, 0, 2, 0), BoxSum(n, 0, 0, 1, 1, 3) / 6.0f);
       EXPECT_EQ(At(n, 1, 1, 1, 0), BoxSum(n, 0, 0, 2, 0, 2) / 9.0f);
       EXPECT_EQ(At(n, 1, 3, 3, 0), BoxSum(n, 0, 2, 3, 2, 3) / 4.0f);
     }},
    {"MaxPoolWindowOutsideKeepsStart",
     [](ModelBuilder& m) {
       m.Tensor(2, 2, 1);
       m.Tensor(2, 2, 1);
       // With stride 3 the second row and column of outputs start at position 3, beyond the 2x2
       // input, so three of the four windows hold no input at all.
       m.Node(kMaxPool, 0, -1, 1, {3, 3, kValid, 0, 0, 0, 1, 1});
     },
     [](Net& n) {
       Fill(n, 0, {-5, 1, 2, 3});
     },
     [](const Net& n) {
       // A maximum over no elements stays at its starting value, -1e30. The first output, -5,
       // shows that the start lies below ordinary negative inputs.
       ExpectOutput(n, {-5, -1e30f, -1e30f, -1e30f});
     }},
    {"PoolEmptyKernel",
     [](ModelBuilder& m) {
       m.Tensor(2, 2, 1);
       m.Tensor(2, 2, 1);
       m.Tensor(2, 2, 1);
       // A 0x0 average has no elements to divide by and must give 0 rather than NaN.
       m.Node(kAvgPool, 0, -1, 1, {1, 1, kSame, 0, 0, 0, 0, 0});
       // The kernel is 0 high and 2 wide, so again nothing is read; Relu then lifts the starting
       // value -1e30 to 0.
       m.Node(kMaxPool, 0, -1, 2, {1, 1, kSame, kActRelu, 0, 0, 0, 2});
     },
     [](Net& n) {
       Fill(n, 0, {4, 5, 6, 7});
     },
     [](const Net& n) {
       EXPECT_EQ(n.bufs[1], std::vector<float>(4, 0.0f));
       EXPECT_EQ(n.bufs[2], std::vector<float>(4, 0.0f));
     }},
    {"ResizeBilinearHalfPixelRows",
     [](ModelBuilder& m) {
       m.Tensor(9, 16, 2);
       m.Tensor(18, 32, 2);
       // Resize arguments are align corners, half pixel, nearest. Output row y reads input
       // position (y + 0.5) * 9 / 18 - 0.5: row 0 gives -0.25 and is held at 0, row 1 gives 0.25,
       // and row 17 gives 8.25 and is held at 8.
       m.Node(kResize, 0, -1, 1, {0, 1, 0});
     },
     [](Net& n) {  // rows 4y + ch, the same in every column
       for (int y = 0; y < 9; ++y)
         for (int x = 0; x < 16; ++x)
           for (int ch = 0; ch < 2; ++ch) n.bufs[0][(y * 16 + x) * 2 + ch] = 4.0f * y + ch;
     },
     [](const Net& n) {
       for (int x = 0; x < 32; ++x) {
         for (int ch = 0; ch < 2; ++ch) {
           EXPECT_EQ(At(n, 1, 0, x, ch), ch) << "row 0 is input row 0";
           EXPECT_EQ(At(n, 1, 1, x, ch), ch + 1.0f) << "row 1 mixes rows 0 and 1 as 0.75 : 0.25";
           EXPECT_EQ(At(n, 1, 2, x, ch), ch + 3.0f) << "row 2 mixes rows 0 and 1 as 0.25 : 0.75";
           EXPECT_EQ(At(n, 1, 17, x, ch), 32.0f + ch) << "row 17 is input row 8";
         }
       }
     }},
    {"ResizeBilinearHalfPixelColumns",
     [](ModelBuilder& m) {
       m.Tensor(1, 4, 1);
       m.Tensor(1, 8, 1);
       m.Node(kResize, 0, -1, 1, {0, 1, 0});
     },
     [](Net& n) {
       Fill(n, 0, {0, 4, 8, 16});
     },
     [](const Net& n) {
       // Column 5 sits at 5.5 * 0.5 - 0.5 = 2.25, giving 0.75 * 8 + 0.25 * 16 = 10. The outermost
       // columns fall outside the input and take its end values 0 and 16.
       ExpectOutput(n, {0, 1, 3, 5, 7, 10, 14, 16});
     }},
    {"ResizeBilinearAlignCorners",
     [](ModelBuilder& m) {
       m.Tensor(3, 1, 1);
       m.Tensor(5, 1, 1);
       // Aligned corners use the step (3 - 1) / (5 - 1) = 0.5, so the rows sit at 0, 0.5, 1, 1.5
       // and 2, and the first and last rows are copied exactly.
       m.Node(kResize, 0, -1, 1, {1, 0, 0});
     },
     [](Net& n) {
       Fill(n, 0, {0, 4, 16});
     },
     [](const Net& n) {
       ExpectOutput(n, {0, 2, 4, 10, 16});
     }},
    {"ResizeBilinearAlignCornersWithHalfPixelStaysInside",
     [](ModelBuilder& m) {  // row 1 sits at 4.0, past the last input row 3: it takes row 3
       m.Tensor(4, 1, 1);
       m.Tensor(2, 1, 1);
       m.Node(kResize, 0, -1, 1, {1, 1, 0});
     },
     [](Net& n) {
       Fill(n, 0, {1, 2, 4, 8});
     },
     [](const Net& n) {
       // The step is (4 - 1) / (2 - 1) = 3. Row 0 sits at 0.5 * 3 - 0.5 = 1, which is the value 2;
       // row 1 is held at the last row, the value 8.
       ExpectOutput(n, {2, 8});
     }},
    {"ResizeBilinearPlain",
     [](ModelBuilder& m) {
       m.Tensor(1, 2, 1);
       m.Tensor(1, 4, 1);
       m.Node(kResize, 0, -1, 1, {0, 0, 0});
     },
     [](Net& n) {
       Fill(n, 0, {0, 8});
     },
     [](const Net& n) {
       // Positions are 0, 0.5, 1 and 1.5. The last has no right neighbour, so input column 1
       // serves for both sides and gives 8.
       ExpectOutput(n, {0, 4, 8, 8});
     }},
    {"ResizeNearest",
     [](ModelBuilder& m) {
       m.Tensor(3, 4, 1);
       m.Tensor(5, 2, 1);
       m.Node(kResize, 0, -1, 1, {1, 1, 1});  // the bilinear flags are ignored
     },
     [](Net& n) { FillRamp(n, 0, 100); },
     [](const Net& n) {
       // Row y reads floor(y * 3 / 5) and column x reads x * 4 / 2. Column 1 therefore takes input
       // column 2; with aligned corners it would be column 3.
       const int rows[5] = {0, 0, 1, 1, 2};
       for (int y = 0; y < 5; ++y) {
         EXPECT_EQ(At(n, 1, y, 0, 0), At(n, 0, rows[y], 0, 0)) << y;
         EXPECT_EQ(At(n, 1, y, 1, 0), At(n, 0, rows[y], 2, 0)) << y;
       }
     }},
    {"PadAppendsChannels",
     [](ModelBuilder& m) {
       m.Tensor(2, 2, 24);
       m.Tensor(2, 2, 28);
       // Pad arguments are amounts before and after for rows, then columns, then channels. Here 4
       // channels go after the existing 24.
       m.Node(kPad, 0, -1, 1, {0, 0, 0, 0, 0, 4});
     },
     [](Net& n) {
       FillRamp(n, 0, 50);
       for (float& v : n.bufs[0]) v += 1;  // no zeros in the input
       // Buffers start as zeros after Load, so the output is filled with 9 to prove that the op
       // writes the padding itself.
       n.bufs[1].assign(n.bufs[1].size(), 9);
     },
     [](const Net& n) {
       for (int p = 0; p < 4; ++p) {
         for (int ch = 0; ch < 28; ++ch) {
           float want = ch < 24 ? n.bufs[0][p * 24 + ch] : 0.0f;
           ASSERT_EQ(n.bufs[1][p * 28 + ch], want) << p << "," << ch;
         }
       }
     }},
    {"PadSpatialAndChannelsBefore",
     [](ModelBuilder& m) {
       m.Tensor(2, 3, 1);
       m.Tensor(4, 5, 2);
       m.Node(kPad, 0, -1, 1, {1, 1, 1, 1, 1, 0});
     },
     [](Net& n) {
       Fill(n, 0, {1, 2, 3, 4, 5, 6});
     },
     [](const Net& n) {
       // Everything is zero except channel 1 of the inner 2x3 block. Input pixel (0, 0) lands at
       // row 1, column 1, which is element (1 * 5 + 1) * 2 + 1 = 13.
       std::vector<float> want(40, 0.0f);
       for (int y = 0; y < 2; ++y)
         for (int x = 0; x < 3; ++x) want[((y + 1) * 5 + x + 1) * 2 + 1] = 1.0f + y * 3 + x;
       ExpectOutput(n, want);
     }},
    {"ConcatChannels",
     [](ModelBuilder& m) {
       m.Tensor(1, 2, 2);
       m.Tensor(1, 2, 3);
       m.Tensor(1, 2, 5);
       // Argument 3 joins along channels, so the inputs alternate pixel by pixel: 2 values from
       // the first, then 3 from the second.
       m.Node(kConcat, 0, 1, 2, {3});
     },
     [](Net& n) {
       Fill(n, 0, {1, 2, 3, 4});
       Fill(n, 1, {10, 20, 30, 40, 50, 60});
     },
     [](const Net& n) {
       ExpectOutput(n, {1, 2, 10, 20, 30, 3, 4, 40, 50, 60});
     }},
    {"ConcatAppends",
     [](ModelBuilder& m) {
       m.Tensor(1, 512, 1);
       m.Tensor(1, 384, 1);
       m.Tensor(1, 896, 1);
       // Argument 1 puts the whole second input after the first: element 511 is the first input's
       // last value and element 512 is 1000.
       m.Node(kConcat, 0, 1, 2, {1});
     },
     [](Net& n) {
       for (int i = 0; i < 512; ++i) n.bufs[0][i] = i;
       for (int i = 0; i < 384; ++i) n.bufs[1][i] = 1000 + i;
     },
     [](const Net& n) {
       for (int i = 0; i < 896; ++i) ASSERT_EQ(n.bufs[2][i], i < 512 ? i : 1000 + i - 512) << i;
     }},
    {"ReshapeCopiesSequence",
     [](ModelBuilder& m) {
       m.Tensor(2, 2, 4);
       m.Tensor(1, 16, 1);
       m.Node(kReshape, 0, -1, 1);
     },
     [](Net& n) { FillRamp(n, 0, 23); }, [](const Net& n) { EXPECT_EQ(n.bufs[1], n.bufs[0]); }},
    {"NoOpCodesLeaveOutput",
     [](ModelBuilder& m) {
       m.Tensor(1, 1, 3);
       m.Tensor(1, 1, 3);
       m.Tensor(1, 1, 3);
       // Codes 0 and 17 name no operation. Each node points at its own output, and fill gives
       // those outputs nonzero marks so that even a write of zeros would show.
       m.Node(0, 0, -1, 1);
       m.Node(17, 0, -1, 2);
     },
     [](Net& n) {
       Fill(n, 0, {1, 2, 3});
       Fill(n, 1, {7, 7, 7});
       Fill(n, 2, {8, 8, 8});
     },
     [](const Net& n) {
       EXPECT_EQ(n.bufs[1], std::vector<float>(3, 7.0f));
       EXPECT_EQ(n.bufs[2], std::vector<float>(3, 8.0f));
     }},
    {"ConvSame3x3Stride2PadsAfter", BuildBoxConv<144, 256, 72, 128, 3>, [](Net& n) { FillRamp(n, 0, 5); },
     [](const Net& n) {
       // SAME padding totals 71 * 2 + 3 - 144 = 1, all of it after the input. The first window is
       // therefore complete, and the last covers rows 142 to 144, cut to 142 and 143.
       EXPECT_EQ(At(n, 1, 0, 0, 0), BoxSum(n, 0, 0, 2, 0, 2));
       EXPECT_EQ(At(n, 1, 71, 127, 0), BoxSum(n, 0, 142, 143, 254, 255));
     }},
    {"ConvSame5x5Stride2PadsOneBefore", BuildBoxConv<128, 128, 64, 64, 5>, [](Net& n) { FillRamp(n, 0, 5); },
     [](const Net& n) {
       // The padding totals 63 * 2 + 5 - 128 = 3, split 1 before and 2 after. The first window
       // covers -1 to 3 and the last 125 to 129, both cut at the input's edge.
       EXPECT_EQ(At(n, 1, 0, 0, 0), BoxSum(n, 0, 0, 3, 0, 3));
       EXPECT_EQ(At(n, 1, 63, 63, 0), BoxSum(n, 0, 125, 127, 125, 127));
     }},
    {"ConvSame5x5Stride2Small", BuildBoxConv<18, 32, 9, 16, 5>, [](Net& n) { FillRamp(n, 0, 5); },
     [](const Net& n) {
       EXPECT_EQ(At(n, 1, 0, 0, 0), BoxSum(n, 0, 0, 3, 0, 3));
       // The padding is again 3 in each direction. The last window starts at 8 * 2 - 1 = 15 in
       // rows and 15 * 2 - 1 = 29 in columns.
       EXPECT_EQ(At(n, 1, 8, 15, 0), BoxSum(n, 0, 15, 17, 29, 31));
     }},
    {"ConvWeightsStoredOutputChannelFirst",
     [](ModelBuilder& m) {  // VALID 3x3 over a 3x3 input: one pixel, 2 -> 3 channels
       m.Tensor(3, 3, 2);
       m.Tensor(1, 1, 3);
       std::vector<float> w(3 * 3 * 3 * 2);
       // Distinct weights expose a wrong layout: output channel 1 starts at weight 1 * 3 * 3 * 2 +
       // 1 = 19.
       for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i + 1);  // [co][ky][kx][ci]
       m.Weighted(kConv, 0, 1, 1, 1, 3, 3, kValid, w, {100, 200, 300});
     },
     [](Net& n) { FillRamp(n, 0, 4); },
     [](const Net& n) {
       for (int co = 0; co < 3; ++co) {
         float want = 100.0f * (co + 1);
         for (int ky = 0; ky < 3; ++ky)
           for (int kx = 0; kx < 3; ++kx)
             for (int ci = 0; ci < 2; ++ci) want += (((co * 3 + ky) * 3 + kx) * 2 + ci + 1) * At(n, 0, ky, kx, ci);
         EXPECT_EQ(n.bufs[1][co], want) << "channel " << co;
       }
     }},
    {"ConvWithoutBiasOffsetHasZeroBias",
     [](ModelBuilder& m) {
       m.Tensor(1, 2, 1);
       m.Tensor(1, 2, 2);
       // The empty bias list must act as zeros for both output channels: pixel 5 gives 5 * 2 = 10
       // and 5 * 3 = 15.
       m.Weighted(kConv, 0, 1, 1, 1, 1, 1, kSame, {2, 3}, {});
     },
     [](Net& n) {
       Fill(n, 0, {1, 5});
     },
     [](const Net& n) {
       ExpectOutput(n, {2, 3, 10, 15});
     }},
    {"Conv1x1Stride2TakesEveryOtherPixel",
     [](ModelBuilder& m) {
       m.Tensor(4, 4, 1);
       m.Tensor(2, 2, 1);
       m.Weighted(kConv, 0, 1, 2, 2, 1, 1, kSame, {2}, {1});
     },
     [](Net& n) { FillRamp(n, 0, 31); },
     [](const Net& n) {
       for (int y = 0; y < 2; ++y)
         for (int x = 0; x < 2; ++x) EXPECT_EQ(At(n, 1, y, x, 0), 1 + 2 * At(n, 0, 2 * y, 2 * x, 0)) << y << x;
     }},
    {"ConvWindowOutsideLeavesActivatedBias",
     [](ModelBuilder& m) {
       m.Tensor(1, 1, 1);
       m.Tensor(1, 3, 2);
       // Outputs 1 and 2 start at columns 2 and 4 of a one-column input, so no weight applies to
       // them.
       m.Weighted(kConv, 0, 1, 2, 2, 1, 1, kValid, {1, 1}, {-2, 7.5f}, kActRelu6);
     },
     [](Net& n) { Fill(n, 0, {-3}); },
     [](const Net& n) {
       // Pixel 0 gives -3 - 2 = -5, clamped to 0, and -3 + 7.5 = 4.5. The other two are the bias
       // alone through Relu6: -2 becomes 0 and 7.5 becomes 6.
       ExpectOutput(n, {0, 4.5f, 0, 6, 0, 6});
     }},
    {"ConvEmptyKernelGivesActivatedBias",
     [](ModelBuilder& m) {
       m.Tensor(2, 2, 1);
       m.Tensor(2, 2, 2);
       // A 0x0 kernel needs no weights, but the bias is still added and clamped for every output
       // pixel.
       m.Weighted(kConv, 0, 1, 1, 1, 0, 0, kSame, {}, {-1, 7.5f}, kActRelu6);
     },
     [](Net& n) {
       Fill(n, 0, {1, 2, 3, 4});
     },
     [](const Net& n) {
       ExpectOutput(n, {0, 6, 0, 6, 0, 6, 0, 6});
     }},
    {"DwConvWeightsPerChannel",
     [](ModelBuilder& m) {  // SAME 3x3 stride 1 over 3x3x2: the centre sees the whole input
       m.Tensor(3, 3, 2);
       m.Tensor(3, 3, 2);
       std::vector<float> w(18);
       // The channel is innermost, unlike in the ordinary convolution, where the output channel
       // comes first. Tap (1, 1) of channel 0 has weight (1 * 3 + 1) * 2 + 0 + 1 = 9.
       for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i + 1);  // [ky][kx][c]
       m.Weighted(kDwConv, 0, 1, 1, 1, 3, 3, kSame, w, {10, 20});
     },
     [](Net& n) { FillRamp(n, 0, 6); },
     [](const Net& n) {
       for (int c = 0; c < 2; ++c) {
         float centre = 10.0f * (c + 1), corner = 10.0f * (c + 1);
         for (int ky = 0; ky < 3; ++ky)
           for (int kx = 0; kx < 3; ++kx) {
             centre += At(n, 0, ky, kx, c) * ((ky * 3 + kx) * 2 + c + 1);
             // The corner's window starts at row and column -1, so tap (ky, kx) reads input (ky -
             // 1, kx - 1), and taps in row 0 or column 0 fall outside.
             if (ky >= 1 && kx >= 1) corner += At(n, 0, ky - 1, kx - 1, c) * ((ky * 3 + kx) * 2 + c + 1);
           }
         EXPECT_EQ(At(n, 1, 1, 1, c), centre) << c;
         EXPECT_EQ(At(n, 1, 0, 0, c), corner) << c;
       }
     }},
    {"TConvValid2x2Stride2",
     [](ModelBuilder& m) {
       m.Tensor(2, 3, 2);
       m.Tensor(4, 6, 1);
       m.Weighted(kTConv, 0, 1, 2, 2, 2, 2, kValid, {1, 2, 3, 4, 5, 6, 7, 8}, {0.5f});  // [co][ky][kx][ci]
     },
     [](Net& n) { FillRamp(n, 0, 9); },
     [](const Net& n) {
       for (int oy = 0; oy < 4; ++oy)
         for (int ox = 0; ox < 6; ++ox) {
           // Kernel and stride are equal, so the stamped blocks do not overlap and each output
           // comes from one input pixel. Output (3, 4) uses pixel (1, 2) with tap 2, whose weights
           // are 5 and 6.
           int tap = (oy % 2) * 2 + ox % 2;
           float want =
               0.5f + (At(n, 0, oy / 2, ox / 2, 0) * (2 * tap + 1) + At(n, 0, oy / 2, ox / 2, 1) * (2 * tap + 2));
           EXPECT_EQ(At(n, 1, oy, ox, 0), want) << oy << "," << ox;
         }
     }},
    {"TConvSameShapedCropsOneBefore",
     [](ModelBuilder& m) {  // 3x3 stride 2, out = in * stride: padding (3 - 2) / 2 = 0 before, 1 after
       m.Tensor(1, 2, 1);
       m.Tensor(1, 4, 1);
       m.Weighted(kTConv, 0, 1, 1, 2, 1, 3, kSame, {1, 2, 4}, {0});
     },
     [](Net& n) {
       Fill(n, 0, {1, 16});
     },
     [](const Net& n) {
       // The value 1 adds 1, 2, 4 at columns 0 to 2, and 16 adds 16, 32, 64 at columns 2 to 4.
       // They overlap at column 2, and the 64 at column 4 lies past the output and is dropped.
       ExpectOutput(n, {1, 2, 4 + 16, 32});
     }},
};

// Sigmoid skips the exponential where the formula's result is 1 or 0 whatever its last bits; check that the
// formula with this platform's exponential agrees for every float from the thresholds to where the exponential
// is plainly 0 or infinite.
TEST(NetOps, SigmoidFormulaSaturatesBeyondThresholds) {
  // Mismatches are counted and checked once at the end, because the loops visit tens of millions
  // of floats.
  long wrong = 0;
  // std::nextafter steps to the adjacent float, so no value is skipped. Its target lies beyond the
  // loop's limit, so the walk does not stall before reaching it.
  for (float x = 17.0f; x < 128.0f; x = std::nextafter(x, 200.0f)) wrong += 1.0f / (std::exp(-x) + 1.0f) != 1.0f;
  for (float x = -89.0f; x > -128.0f; x = std::nextafter(x, -200.0f)) wrong += 1.0f / (std::exp(-x) + 1.0f) != 0.0f;
  EXPECT_EQ(wrong, 0);
}

class NetOpTest : public testing::TestWithParam<OpCase> {};

// The order matters: Load sizes the buffers that fill writes to, and Run must see the filled
// inputs before check reads the results.
TEST_P(NetOpTest, Computes) {
  ModelBuilder m;
  GetParam().build(m);
  Net net;
  // Stops here if loading fails, since fill and check index buffers that would not be there.
  ASSERT_TRUE(net.Load(m.Def()));
  GetParam().fill(net);
  net.Run();
  GetParam().check(net);
}

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Ops, NetOpTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fxnn
