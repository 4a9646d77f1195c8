#include "subject/finder.h"

#include <algorithm>

namespace fx {

namespace {

// The graph's constants: a cell is a peak when it differs from its neighbourhood's maximum by less than
// kPeakTolerance (a binary16 value, exactly representable); one cell is kCellPixels input pixels.
constexpr int kPeakRadius = 2;
constexpr float kPeakTolerance = 1.0132789611816406e-06f;
constexpr float kCellPixels = 4.0f;

bool IsPeak(const float* centre, int rows, int cols, int r, int c) {
  float top = centre[r * cols + c];
  for (int y = std::max(r - kPeakRadius, 0); y <= std::min(r + kPeakRadius, rows - 1); ++y) {
    for (int x = std::max(c - kPeakRadius, 0); x <= std::min(c + kPeakRadius, cols - 1); ++x) {
      top = std::max(top, centre[y * cols + x]);
    }
  }
  return top - centre[r * cols + c] < kPeakTolerance;
}

// One edge of the box, float32 step by step as the graph computes it: the cell plus the offset, minus or plus half
// the size, clamped to the grid, in pixels, divided by the input size and clamped to 0..1.
float Edge(int cell, float offset, float size, bool far, int cells) {
  const float half = std::max(size, 0.0f) * 0.5f;
  const float centre = static_cast<float>(cell) + offset;
  const float edge = std::max(std::min(far ? centre + half : centre - half, static_cast<float>(cells)), 0.0f);
  const float pixels = static_cast<float>(cells * static_cast<int>(kCellPixels));
  return std::max(std::min(edge * kCellPixels / pixels, 1.0f), 0.0f);
}

}  // namespace

int FindPeople(const float* centre, const float* boxes, int rows, int cols, float threshold, FoundPerson* people) {
  int index[kFinderMaxPeople];
  float score[kFinderMaxPeople];
  int count = 0;
  for (int i = 0; i < rows * cols; ++i) {
    const float s = centre[i];
    // Only a candidate that would enter the list needs the neighbourhood test; scanning in index order and
    // inserting after equals keeps the lower index first.
    if (!(s >= threshold) || (count == kFinderMaxPeople && !(s > score[count - 1]))) continue;
    if (!IsPeak(centre, rows, cols, i / cols, i % cols)) continue;
    int at = std::min(count, kFinderMaxPeople - 1);
    while (at > 0 && s > score[at - 1]) {
      score[at] = score[at - 1], index[at] = index[at - 1];
      --at;
    }
    score[at] = s, index[at] = i;
    count = std::min(count + 1, kFinderMaxPeople);
  }
  for (int k = 0; k < count; ++k) {
    const int r = index[k] / cols, c = index[k] % cols;
    const float* b = boxes + static_cast<long>(index[k]) * 4;  // height, width, offset y, offset x (cells)
    people[k] = {score[k], Edge(c, b[3], b[1], false, cols), Edge(r, b[2], b[0], false, rows),
                 Edge(c, b[3], b[1], true, cols), Edge(r, b[2], b[0], true, rows)};
  }
  return count;
}

}  // namespace fx
