// The format of the embedded networks: tensor table, node table (execution order), binary16 weight blob and the
// descriptor that ties them together. The tables are constant data compiled into the module and shared by every
// network built from them.
#pragma once

#include <cstdint>

namespace fxnn {

// Batch 1 everywhere; a tensor is n*h*w*c floats in NHWC order, channel fastest.
struct TensorDef {
  int32_t n, h, w, c;
};

enum Op : int32_t {
  kConv = 1,
  kDwConv = 2,
  kHardSwish = 3,
  kRelu = 4,
  kRelu6 = 5,
  kSigmoid = 6,
  kAdd = 7,
  kMul = 8,
  kMean = 9,
  kAvgPool = 10,
  kMaxPool = 11,
  kResize = 12,
  kPad = 13,
  kReshape = 14,
  kConcat = 15,
  kTConv = 16,
};

// Positions in NodeDef::args, by op family.
enum Arg : int {
  // Conv, DwConv, TConv, AvgPool, MaxPool (Add/Mul use kAct only)
  kStrideW = 0,
  kStrideH = 1,
  kPadding = 2,
  kAct = 3,
  kWeightOffset = 4,
  kBiasOffset = 5,
  kKernelH = 6,
  kKernelW = 7,
  // Resize
  kAlignCorners = 0,
  kHalfPixel = 1,
  kNearest = 2,
  // Pad
  kPadTop = 0,
  kPadBottom = 1,
  kPadLeft = 2,
  kPadRight = 3,
  kPadChanBefore = 4,
  kPadChanAfter = 5,
  // Concat
  kAxis = 0,
};

enum Padding : int32_t { kSame = 0, kValid = 1 };
enum Act : int32_t { kActNone = 0, kActRelu = 1, kActRelu6 = 2 };

struct NodeDef {
  int32_t op;
  int32_t in0, in1;  // in1 is -1 for one-input ops
  int32_t out;
  int32_t args[8];
};

struct ModelDef {
  const TensorDef* tensors;
  int32_t tensorCount;
  const NodeDef* nodes;
  int32_t nodeCount;
  const uint16_t* weights;  // binary16 words
  int32_t weightCount;
  int32_t input;
  int32_t outputs[2];  // the second is -1 with one output
  int32_t outputCount;
};

// Person segmentation, 144 x 256 and 256 x 256 RGB in 0..1 -> person probability per pixel.
extern const ModelDef seg_land_model;
extern const ModelDef seg_sq_model;
// Short-range face detector, 128 x 128 RGB in -1..1 -> 896 anchors: 16 regressions (out 0), one logit (out 1).
extern const ModelDef face_sr_model;
// Person finder (centre-net), two input sizes of the same weights: wide 256 x 448 and tall 352 x 448 RGB, each
// channel written as float(v) * finder_input_scale - 1.0f for an 8-bit value v (two float32 operations, not fused).
// Both outputs are grids of H/4 x W/4 cells (row i, column j); a length of one cell is 4 input pixels.
//   out 0, 1 channel: the probability that a person's centre lies in the cell;
//   out 1, 55 channels: for a person centred in the cell, 0 the box height and 1 its width in cells (negative
//   values mean 0), 2 and 3 the box centre's (y, x) offset in cells from the point (i, j); then 4 + k for the 17
//   keypoints k (nose, eyes, ears, shoulders, elbows, wrists, hips, knees, ankles): the probability that keypoint k
//   lies in the cell; then 21 + 2k and 22 + 2k, for a person centred in the cell, keypoint k's (y, x) offset in
//   cells from the point (i, j).
// subject/finder.h decodes them.
extern const ModelDef finder_wide_model;
extern const ModelDef finder_tall_model;
extern const float finder_input_scale;

}  // namespace fxnn
