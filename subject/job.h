// One analysis job as the front end hands it to the worker: what its bytes hold besides the overview of the frame.
// Plain values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fx {

struct AnalysisJob {
  int32_t width = 0, height = 0;  // the overview: the whole frame, small
  float aspect = 16.0f / 9.0f;    // the frame's width over its height
  int32_t person = -1;            // the followed person whose crop follows the overview; -1: no crop
  float crop[4] = {};             // where the crop was cut: x0, y0, w, h (uv)
  bool face = false;              // a kFaceSize x kFaceSize face crop follows (after the person's crop)
  float roi[4] = {};              // where the face crop was cut: x0, y0, w, h (uv)
};

// The bytes of a job's images: the overview, the crop, the face crop.
size_t JobBytes(const AnalysisJob& job);

}  // namespace fx
