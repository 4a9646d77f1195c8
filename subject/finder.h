// Decoding of the person finder's two output grids (fxnn::finder_wide_model / finder_tall_model, nn/model.h) into
// at most six people, as the published graph's own post-processing decodes them: peaks of the centre map (cells equal
// to the maximum of their 5 x 5 neighbourhood), the six highest in order, each one's box from the cell, the box
// offset and the box size, clipped to the picture. Pure and allocation-free; any thread.
//
// The score is the centre probability at the peak. The graph's final score multiplies it by the mean confidence of
// the person's keypoints above 0.127, which needs the keypoint heads the embedded finder leaves out.
#pragma once

namespace fx {

constexpr int kFinderMaxPeople = 6;

// Normalised to the finder's input: x across, y down, 0..1.
struct FoundPerson {
  float score;  // centre probability, 0..1
  float x0, y0, x1, y1;
};

// `centre` holds rows x cols probabilities (output 0), `boxes` rows x cols x 4 values (output 1); the input was
// 4 rows by 4 cols pixels. Writes the people whose score is at least `threshold` (above 0), best first (the lower
// cell index first among equals), into `people` and returns how many, at most kFinderMaxPeople.
int FindPeople(const float* centre, const float* boxes, int rows, int cols, float threshold, FoundPerson* people);

}  // namespace fx
