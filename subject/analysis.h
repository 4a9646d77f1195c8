// One analysis worker's own state and the analysis of one job: the segmentation network on one followed person's
// crop, merged with the other people's masks (subject/stage.h), the statistics, the face detector on the face
// crop, and the outgoing mask bytes. Belongs to one worker thread; no GL, no locks. Networks load on first use; Run
// may throw (memory exhaustion, a length error from loading), and the caller skips the job.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/net.h"
#include "subject/info.h"
#include "subject/job.h"
#include "subject/stage.h"

namespace fx {

// Nothing is allocated before the first job, so that a failure to allocate is always one job's failure.
class Analysis {
 public:
  // `pixels`: the job's overview (width x height RGBA bytes, straight colour, bottom row first), then each person's
  // kCropSide square crop (`job.crops` of them), then the kFaceSize square face crop when `job.face`. Fills every
  // field of `info` and `maskBytes` (the merged mask of everybody on `stage`; empty with nobody there, when no
  // network runs); maskChange is the largest change of a person's mask. Returns true when the person finder should
  // run at once: a person was not in its crop, or the picture is another than the last job's (a cut; the finder's
  // next look then decides who is followed).
  bool Run(const uint8_t* pixels, const AnalysisJob& job, Stage& stage, SubjectInfo& info);

  std::vector<uint8_t> maskBytes;  // stage.MergedWidth() x MergedHeight(), bottom row first, 0..255
  std::vector<float> probs;        // the merged mask, top row first
  std::vector<float> cropProbs;    // the job's last crop's segmentation, kCropSide square, top row first

 private:
  // The overview as floats (0..1, top row first); returns the count of pixels whose alpha byte is below 128.
  int32_t Overview(const uint8_t* pixels, int width, int height);
  void Segment(const uint8_t* crop);
  void Stats(const AnalysisJob& job, const Stage& stage, int32_t transparent, SubjectInfo& info);
  void Detect(const uint8_t* crop, const float* roi, SubjectInfo& info);
  void MaskBytes(int width, int height);

  fxnn::Net squareNet, faceNet;
  std::vector<float> anchors;  // the face detector's, built with its network
  std::vector<float> overview, prevOverview, rgb, empty;
  std::vector<int32_t> labels, stack;
};

// The mean absolute difference of two pictures' luma (3 floats a pixel, 0..1; n pixels).
float PictureChange(const float* rgb, const float* prev, int32_t n);

// A mask value as a byte: clamped to 0..1 (NaN as 0), times 255, halves away from zero.
uint8_t MaskByte(float value);

}  // namespace fx
