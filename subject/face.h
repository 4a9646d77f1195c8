// Face detection on the crop around the head: the detector's anchor table, its input, the decoding of its outputs
// (the single best-scoring anchor, no suppression) and where the next crop is cut. Worker thread; pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "subject/info.h"

namespace fx {

constexpr int kFaceSize = 128;  // the face crop and the detector's input, square, in pixels
constexpr int kFaceAnchors = 896;
constexpr int kFaceRegressions = 16;  // per anchor: centre offset, size, then six key points (unused)

// The detector's anchor centres, x and y per anchor, 0..1 across and down (y down): a 16 x 16 grid with 2 anchors
// per cell, then an 8 x 8 grid with 6.
std::vector<float> FaceAnchors();

// The detector's input (128 x 128 x 3 floats, -1..1, top row first) from the crop's RGBA bytes (bottom row first).
void FaceInput(const uint8_t* crop, float* input);

struct FaceHit {
  bool found = false;
  int32_t anchor = -1;
  float score = 0;
  float box[4] = {};  // x0, y0, x1, y1 in the crop, 0..1, y down
};

// The highest-scoring anchor above 0.5 (the lower index among equals). `regressions` holds 16 values per anchor,
// `logits` one.
FaceHit DecodeFace(const float* regressions, const float* logits, const std::vector<float>& anchors);

// hasFace, face and faceScore of `info` from a hit in the crop cut at `roi` (x0, y0, w, h in frame uv, y up).
void PlaceFace(const FaceHit& hit, const float* roi, SubjectInfo& info);

// The next crop region (x0, y0, w, h): square in frame pixels around the face found, else around the head estimate.
void NextFaceRoi(const SubjectInfo& info, float aspect, float* roi);

}  // namespace fx
