// One analysis worker's own state and the analysis of one job: the segmentation network on the analysis image,
// kept to the people on stage (subject/stage.h), temporal smoothing against the previous job's mask, the
// statistics, the face detector on the crop, and the outgoing mask bytes. Belongs to one worker thread; no GL, no locks. Networks load on first use; Run may throw
// (memory exhaustion, a length error from loading), and the caller skips the job.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/net.h"
#include "subject/info.h"
#include "subject/stage.h"

namespace fx {

// Nothing is allocated before the first job, so that a failure to allocate is always one job's failure.
class Analysis {
 public:
  // `pixels`: width x height RGBA bytes (straight colour, bottom row first), then the 128 x 128 face crop when
  // `face`; `roi` is the region the crop was cut from. Fills every field of `info` and `maskBytes`. With nobody on
  // `stage` the network does not run and the mask is empty; otherwise the mask is kept to the people's reach and
  // the people follow it. Returns true when the person finder should run at once: somebody was lost, or the
  // picture is another than the last job's (a cut).
  bool Run(const uint8_t* pixels, int width, int height, bool face, const float* roi, Stage& stage,
           SubjectInfo& info);

  std::vector<uint8_t> maskBytes;  // width x height, bottom row first, 0..255
  std::vector<float> probs;        // the smoothed mask, top row first

 private:
  // The segmentation input (and the count of pixels whose alpha byte is below 128).
  int32_t Prepare(const uint8_t* pixels, int width, int height, fxnn::Net& net);
  void Smooth(int width, int height, SubjectInfo& info);
  void Detect(const uint8_t* crop, const float* roi, SubjectInfo& info);
  void MaskBytes(int width, int height);

  fxnn::Net landNet, squareNet, faceNet;
  std::vector<float> anchors;  // the face detector's, built with its network
  std::vector<float> prevProbs, prevInput;
  int32_t prevWidth = 0, prevHeight = 0;
  std::vector<int32_t> labels, stack;
};

// The mean absolute difference of two pictures' luma (3 floats a pixel, 0..1; n pixels).
float PictureChange(const float* rgb, const float* prev, int32_t n);

// A mask value as a byte: clamped to 0..1 (NaN as 0), times 255, halves away from zero.
uint8_t MaskByte(float value);

// Moves each of the n values of `probs` (the new mask) from `prev` towards itself, fully where the new value is
// confident, 35 % of the way where it is 0.5. Returns the mean |new - prev| before smoothing.
float SmoothMask(float* probs, const float* prev, int32_t n);

}  // namespace fx
