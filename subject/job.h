// One analysis job as the front end hands it to the worker: what its bytes hold besides the overview of the frame.
// Plain values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fx {

// A job carries the crops of up to this many followed people, so that four people on stage are each refreshed at
// least every other job.
constexpr int kCropsPerJob = 2;

struct AnalysisJob {
  int32_t width = 0, height = 0;     // the overview: the whole frame, small
  float aspect = 16.0f / 9.0f;       // the frame's width over its height
  int32_t crops = 0;                 // followed people whose crops follow the overview
  int32_t person[kCropsPerJob] = {};  // their ids
  float crop[kCropsPerJob][4] = {};   // where each crop was cut: x0, y0, w, h (uv)
  bool face = false;                 // a kFaceSize x kFaceSize face crop follows (after the people's crops)
  float roi[4] = {};              // where the face crop was cut: x0, y0, w, h (uv)
};

// The bytes of a job's images: the overview, the crop, the face crop.
size_t JobBytes(const AnalysisJob& job);

}  // namespace fx
