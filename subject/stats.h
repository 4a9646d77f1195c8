// The numbers of the analysis record that come from the smoothed mask and the prepared picture: the largest person
// component with its box and head, the coverage, the alpha cut-out and the luma points. Worker thread; pure
// functions over the caller's buffers (rows top first, N = width x height pixels).
#pragma once

#include <cstdint>
#include <vector>

#include "subject/info.h"

namespace fx {

// A 4-connected component of mask values of at least 0.5; rows counted from the top.
struct Component {
  int32_t label = 0;  // 0: none
  int32_t size = 0;
  int32_t minX = 0, maxX = -1, minY = 0, maxY = -1;
};

// The largest component (the first in scan order among equals). `labels` ends up holding every component's label;
// `labels` and `stack` are work space whose capacity is kept between calls.
Component LargestComponent(const float* probs, int width, int height, std::vector<int32_t>& labels,
                           std::vector<int32_t>& stack);

// hasPerson, box and head from the largest component (the initial box and head without a person).
void PersonGeometry(const Component& best, const std::vector<int32_t>& labels, int width, int height,
                    SubjectInfo& info);

// frameLum and personLum from the prepared picture (rgb, 3 floats per pixel, 0..1) and the mask.
void LumaPoints(const float* rgb, const float* probs, int width, int height, SubjectInfo& info);

// The point for fraction q of a 64-bin histogram holding n pixels: the centre of the first bin whose running sum
// reaches trunc(n q) (at least 1).
float HistogramPoint(const int32_t* bins, int32_t n, float q);

// Every statistic of the record: person, box, head, coverage, alphaCutout (from the count of pixels whose alpha
// byte was below 128) and the luma points.
void SubjectStats(const float* probs, const float* rgb, int width, int height, int32_t transparent,
                  std::vector<int32_t>& labels, std::vector<int32_t>& stack, SubjectInfo& info);

}  // namespace fx
