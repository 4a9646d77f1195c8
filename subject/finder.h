// Decoding of the person finder's two output grids (fxnn::finder_wide_model / finder_tall_model, nn/model.h) into
// at most six people, as the published graph's own post-processing decodes them. Its six candidates are the six
// highest peaks of the centre map (cells equal to the maximum of their 5 x 5 neighbourhood, the lower cell index
// first among equals), each with a box from the cell, the box offset and the box size, clipped to the picture.
// Pure and allocation-free; any thread.
//
// The score is the graph's final person score: the centre probability times the mean confidence of the person's
// keypoints whose confidence is above 0.127 (0 when none is). A keypoint's confidence is found as the graph finds
// it: its position regressed from the candidate's cell; over the cells inside the candidate's box, the keypoint
// heatmap weighted by a Gaussian of the distance to that position (sigma^2 = 0.15 of the grid's shorter side);
// at the cell where that is largest, the largest such weighted value over all six candidates.
#pragma once

namespace fx {

constexpr int kFinderMaxPeople = 6;

// Normalised to the finder's input: x across, y down, 0..1.
struct FoundPerson {
  float score;   // the final person score, 0..1
  float centre;  // the centre probability at the peak, 0..1
  float x0, y0, x1, y1;
};

// `centre` holds rows x cols probabilities (output 0), `boxes` rows x cols x kFinderBoxChannels values (output 1:
// box size, box offset, keypoint heatmap, keypoint regression); the input was 4 rows by 4 cols pixels. Writes the
// candidates whose score is at least `threshold` (above 0) into `people`, in the graph's order (by centre
// probability), and returns how many, at most kFinderMaxPeople.
constexpr int kFinderKeypoints = 17;
constexpr int kFinderBoxChannels = 4 + 3 * kFinderKeypoints;
int FindPeople(const float* centre, const float* boxes, int rows, int cols, float threshold, FoundPerson* people);

}  // namespace fx
