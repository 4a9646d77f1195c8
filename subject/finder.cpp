#include "subject/finder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx {

namespace {

// The graph's constants, binary16 values and so exact in float32: a cell is a peak when it differs from its
// neighbourhood's maximum by less than kPeakTolerance; a keypoint counts when its confidence is above
// kKeypointThreshold; the Gaussian's 2 sigma^2 is kSpread times the grid's shorter side. One cell is kCellPixels
// input pixels.
constexpr int kPeakRadius = 2;
constexpr float kPeakTolerance = 1.0132789611816406e-06f;
constexpr float kKeypointThreshold = 0.126953125f;
constexpr float kSpread = 0.300048828125f;
constexpr float kCellPixels = 4.0f;
constexpr int kHeatChannel = 4, kRegressChannel = 4 + kFinderKeypoints;

// One of the graph's six candidates: its cell, centre probability, box edges in cells clamped to the grid, and
// its keypoints' regressed positions in cells.
struct Candidate {
  int r, c;
  float centre;
  float y0, x0, y1, x1;
  float ky[kFinderKeypoints], kx[kFinderKeypoints];
};

bool IsPeak(const float* centre, int rows, int cols, int r, int c) {
  float top = centre[r * cols + c];
  for (int y = std::max(r - kPeakRadius, 0); y <= std::min(r + kPeakRadius, rows - 1); ++y) {
    for (int x = std::max(c - kPeakRadius, 0); x <= std::min(c + kPeakRadius, cols - 1); ++x) {
      top = std::max(top, centre[y * cols + x]);
    }
  }
  return top - centre[r * cols + c] < kPeakTolerance;
}

// The six highest of the centre map with its non-peaks set to 0, the lower index first among equals (scanning in
// index order and inserting after equals); only a cell that could enter the list needs the neighbourhood test.
int TopSix(const float* centre, int rows, int cols, int* index, float* value) {
  int count = 0;
  for (int i = 0; i < rows * cols; ++i) {
    if (count == kFinderMaxPeople && !(centre[i] > value[count - 1])) continue;
    const float v = IsPeak(centre, rows, cols, i / cols, i % cols) ? centre[i] : 0.0f;
    if (count == kFinderMaxPeople && !(v > value[count - 1])) continue;
    int at = std::min(count, kFinderMaxPeople - 1);
    while (at > 0 && v > value[at - 1]) {
      value[at] = value[at - 1], index[at] = index[at - 1];
      --at;
    }
    value[at] = v, index[at] = i;
    count = std::min(count + 1, kFinderMaxPeople);
  }
  return count;
}

// One edge of the box in cells, float32 step by step as the graph computes it: the cell plus the offset, minus or
// plus half the size, clamped to the grid.
float EdgeCells(int cell, float offset, float size, bool far, int cells) {
  const float half = std::max(size, 0.0f) * 0.5f;
  const float centre = static_cast<float>(cell) + offset;
  return std::max(std::min(far ? centre + half : centre - half, static_cast<float>(cells)), 0.0f);
}

// The edge in pixels divided by the input size, clamped to 0..1.
float Normalised(float edge, int cells) {
  const float pixels = static_cast<float>(cells * static_cast<int>(kCellPixels));
  return std::max(std::min(edge * kCellPixels / pixels, 1.0f), 0.0f);
}

Candidate MakeCandidate(const float* boxes, int index, float centre, int rows, int cols) {
  Candidate p;
  p.r = index / cols, p.c = index % cols, p.centre = centre;
  const float* b = boxes + static_cast<long>(index) * kFinderBoxChannels;  // height, width, offset y, offset x
  p.y0 = EdgeCells(p.r, b[2], b[0], false, rows), p.x0 = EdgeCells(p.c, b[3], b[1], false, cols);
  p.y1 = EdgeCells(p.r, b[2], b[0], true, rows), p.x1 = EdgeCells(p.c, b[3], b[1], true, cols);
  for (int k = 0; k < kFinderKeypoints; ++k) {
    p.ky[k] = static_cast<float>(p.r) + b[kRegressChannel + 2 * k];
    p.kx[k] = static_cast<float>(p.c) + b[kRegressChannel + 2 * k + 1];
  }
  return p;
}

bool InBox(const Candidate& p, int r, int c) {
  const float y = static_cast<float>(r), x = static_cast<float>(c);
  return y >= p.y0 && y < p.y1 && x >= p.x0 && x < p.x1;
}

float Heat(const float* boxes, int k, int r, int c, int cols) {
  return boxes[static_cast<long>(r * cols + c) * kFinderBoxChannels + kHeatChannel + k];
}

// The Gaussian's exponent at (r, c) around p's keypoint k.
float Exponent(const Candidate& p, int k, int r, int c, float spread) {
  const float dy = static_cast<float>(r) - p.ky[k], dx = static_cast<float>(c) - p.kx[k];
  return -(dy * dy + dx * dx) / spread;
}

// The keypoint heatmap at (r, c) weighted by the Gaussian around p's keypoint k, 0 outside p's box.
float Weighted(const float* boxes, const Candidate& p, int k, int r, int c, int cols, float spread) {
  if (!InBox(p, r, c)) return 0.0f;
  return Heat(boxes, k, r, c, cols) * std::exp(Exponent(p, k, r, c, spread));
}

// The first cell at or after a box edge; 0 for NaN.
int FirstCell(float edge) { return edge > 0.0f ? static_cast<int>(std::ceil(edge)) : 0; }

// Keypoint k's confidence for candidate p: the first cell (in index order) where p's weighted heatmap is largest;
// there, the largest weighted heatmap over all candidates. With nothing above 0 in p's box that cell is the first.
float KeypointConfidence(const float* boxes, const Candidate* all, int count, int p, int k, int cols, float spread) {
  const Candidate& me = all[p];
  float best = 0.0f;
  float cutoff = -std::numeric_limits<float>::infinity();  // an exponent below it weighs a heatmap of 1 under best
  int at = 0;
  // The cells inside the box, exactly (edges clamped to the grid). Only the best is wanted, so two bounds spare
  // most of the exponentials without changing it: the weight is at most 1, so a heatmap value not above the best
  // cannot beat it (rounding keeps the order); and, for a heatmap value up to 1, an exponent a thousandth below
  // log(best) gives a weight under best whatever the rounding of exp and log.
  for (int r = FirstCell(me.y0); r < FirstCell(me.y1); ++r) {
    for (int c = FirstCell(me.x0); c < FirstCell(me.x1); ++c) {
      const float heat = Heat(boxes, k, r, c, cols);
      if (!(heat > best)) continue;
      const float x = Exponent(me, k, r, c, spread);
      if (x < cutoff && heat <= 1.0f) continue;
      const float w = heat * std::exp(x);
      if (w > best) best = w, at = r * cols + c, cutoff = std::log(best) - 1e-3f;
    }
  }
  float top = Weighted(boxes, all[0], k, at / cols, at % cols, cols, spread);
  for (int q = 1; q < count; ++q) top = std::max(top, Weighted(boxes, all[q], k, at / cols, at % cols, cols, spread));
  return top;
}

// The centre probability times the mean of the keypoint confidences above the threshold, summed in keypoint order.
float Score(const float* boxes, const Candidate* all, int count, int p, int cols, float spread) {
  float counted = 0.0f, sum = 0.0f;
  for (int k = 0; k < kFinderKeypoints; ++k) {
    const float confidence = KeypointConfidence(boxes, all, count, p, k, cols, spread);
    const bool kept = confidence > kKeypointThreshold;
    counted += kept ? 1.0f : 0.0f;
    sum += all[p].centre * (kept ? confidence : 0.0f);
  }
  return 1.0f / std::max(counted, 1.0f) * sum;
}

}  // namespace

int FindPeople(const float* centre, const float* boxes, int rows, int cols, float threshold, FoundPerson* people) {
  int index[kFinderMaxPeople];
  float value[kFinderMaxPeople];
  const int count = TopSix(centre, rows, cols, index, value);
  Candidate all[kFinderMaxPeople];
  for (int k = 0; k < count; ++k) all[k] = MakeCandidate(boxes, index[k], value[k], rows, cols);
  const float spread = static_cast<float>(std::min(rows, cols)) * kSpread;
  int found = 0;
  for (int k = 0; k < count; ++k) {
    // The score is the centre probability times a mean of confidences up to 1 (the heatmap is a probability, the
    // Gaussian at most 1): a candidate whose centre probability is below the threshold is not scored.
    if (!(all[k].centre >= threshold)) continue;
    const float score = Score(boxes, all, count, k, cols, spread);
    if (!(score >= threshold)) continue;
    const Candidate& p = all[k];
    people[found++] = {score,
                       p.centre,
                       Normalised(p.x0, cols),
                       Normalised(p.y0, rows),
                       Normalised(p.x1, cols),
                       Normalised(p.y1, rows)};
  }
  return found;
}

}  // namespace fx
