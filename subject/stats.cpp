/*
 * Turns a person mask and its matching picture into the figures of a SubjectInfo. SubjectStats
 * drives the work: LargestComponent labels the mask, and PersonGeometry then reads those labels to
 * place box and head, so the two must run in that order on the same buffer. Coverage and
 * LumaPoints go back to the raw mask, so they count every pixel that is on, not just the largest
 * component.
 */
#include "subject/stats.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr float kOn = 0.5f;  // mask values at or above this are the person
constexpr int kBins = 64;
const SubjectInfo kInitial;

}  // namespace

// Flood fill with an explicit stack. A pixel is labelled when pushed, not when popped, so none
// enters the stack twice and the stack never outgrows the mask.
Component LargestComponent(const float* probs, int width, int height, std::vector<int32_t>& labels,
                           std::vector<int32_t>& stack) {
  const int32_t n = width * height;
  labels.assign(static_cast<size_t>(n), 0);
  stack.clear();
  Component best;
  int32_t count = 0;
  for (int32_t start = 0; start < n; ++start) {
    // The negated comparison also rejects NaN.
    if (labels[start] != 0 || !(probs[start] >= kOn)) continue;
    Component c;
    c.label = ++count;
    c.minX = width;
    c.minY = height;
    labels[start] = c.label;
    stack.push_back(start);
    while (!stack.empty()) {
      const int32_t p = stack.back();
      stack.pop_back();
      ++c.size;
      const int x = p % width, y = p / width;
      c.minX = std::min(c.minX, x);
      c.maxX = std::max(c.maxX, x);
      c.minY = std::min(c.minY, y);
      c.maxY = std::max(c.maxY, y);
      // Neighbours across an edge become -1; without the x tests, p - 1 and p + 1 would wrap into
      // the adjacent row.
      const int32_t next[4] = {x > 0 ? p - 1 : -1, x < width - 1 ? p + 1 : -1, y > 0 ? p - width : -1,
                               y < height - 1 ? p + width : -1};
      for (int32_t q : next) {
        if (q < 0 || labels[q] != 0 || !(probs[q] >= kOn)) continue;
        labels[q] = c.label;
        stack.push_back(q);
      }
    }
    if (c.size > best.size) best = c;
  }
  return best;
}

void PersonGeometry(const Component& best, const std::vector<int32_t>& labels, int width, int height,
                    SubjectInfo& info) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Integer division: a 256 x 144 mask gives 92, so a person needs at least 93 pixels.
  info.hasPerson = best.size > width * height / 400;
  if (!info.hasPerson) {
    std::copy(kInitial.box, kInitial.box + 4, info.box);
    std::copy(kInitial.head, kInitial.head + 3, info.head);
    return;
  }
  info.box[0] = static_cast<float>(best.minX) / w;
  // Rows count from the top but the box measures upwards, so the lowest row gives the smaller y.
  // The + 1 takes in that row's full height.
  info.box[1] = 1.0f - static_cast<float>(best.maxY + 1) / h;
  info.box[2] = static_cast<float>(best.maxX + 1) / w;
  info.box[3] = 1.0f - static_cast<float>(best.minY) / h;

  // The head is the top of the silhouette: a band of rows below the top row.
  const int boxRows = best.maxY - best.minY + 1;
  const float frac = height < width ? 0.1f : 0.08f;
  // In a landscape mask, 105 rows give trunc(10.5) + 2 = 12; the + 2 keeps a band for tiny
  // components.
  const int band = std::max(0, static_cast<int>(frac * static_cast<float>(boxRows))) + 2;
  const int lastRow = std::min(best.maxY + 1, best.minY + band);
  int64_t sum = 0, count = 0;
  int widest = 0;
  for (int y = best.minY; y < lastRow; ++y) {
    int left = -1, right = -1;
    for (int x = best.minX; x <= best.maxX; ++x) {
      // Other components can reach into this box, so the label is compared, not the mask value.
      if (labels[static_cast<size_t>(y) * width + x] != best.label) continue;
      sum += x;
      ++count;
      if (left < 0) left = x;
      right = x;
    }
    if (left >= 0) widest = std::max(widest, right - left + 1);
  }
  const float centreX = count > 0 ? static_cast<float>((static_cast<double>(sum) / count + 0.5) / width)
                                  : (info.box[0] + info.box[2]) / 2;
  // With 100 rows and a widest run of 14, r = min(9, 7) = 7 rows, and the centre lies 7.7 rows
  // down unless the band is shorter.
  const float r = std::max(1.5f, std::min(0.09f * static_cast<float>(boxRows), 0.5f * static_cast<float>(widest)));
  const float below = std::min(1.1f * r, static_cast<float>(band));
  info.head[0] = centreX;
  info.head[1] = 1.0f - (static_cast<float>(best.minY) + below + 0.5f) / h;
  info.head[2] = r / h;
}

float HistogramPoint(const int32_t* bins, int32_t n, float q) {
  int32_t target = static_cast<int32_t>(static_cast<float>(n) * q);
  // A target of 0 would be met by bin 0 even when that bin is empty.
  if (target < 1) target = 1;
  int64_t running = 0;
  for (int k = 0; k < kBins; ++k) {
    running += bins[k];
    if (running >= target) return (static_cast<float>(k) + 0.5f) / kBins;
  }
  return 1.0f;
}

void LumaPoints(const float* rgb, const float* probs, int width, int height, SubjectInfo& info) {
  const int32_t n = width * height;
  int32_t frame[kBins] = {}, person[kBins] = {};
  int32_t personCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* c = rgb + 3 * static_cast<size_t>(i);
    const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    const float scaled = luma * kBins;
    // NaN falls to bin 0 like every value at or below 0.
    const int bin = !(scaled > 0.0f) ? 0 : scaled >= kBins - 1 ? kBins - 1 : static_cast<int>(scaled);
    ++frame[bin];
    if (probs[i] >= kOn) {
      ++person[bin];
      ++personCount;
    }
  }
  const float q[3] = {0.1f, 0.5f, 0.9f};
  for (int k = 0; k < 3; ++k) info.frameLum[k] = HistogramPoint(frame, n, q[k]);
  for (int k = 0; k < 3; ++k) {
    // Needs frameLum filled first, as it stands in when too few pixels are on.
    info.personLum[k] = personCount > n / 400 ? HistogramPoint(person, personCount, q[k]) : info.frameLum[k];
  }
}

void SubjectStats(const float* probs, const float* rgb, int width, int height, int32_t transparent,
                  std::vector<int32_t>& labels, std::vector<int32_t>& stack, SubjectInfo& info) {
  const int32_t n = width * height;
  const Component best = LargestComponent(probs, width, height, labels, stack);
  PersonGeometry(best, labels, width, height, info);
  int32_t on = 0;
  for (int32_t i = 0; i < n; ++i) on += probs[i] >= kOn ? 1 : 0;
  info.coverage = static_cast<float>(on) / static_cast<float>(n);
  info.alphaCutout = transparent > n / 200;
  LumaPoints(rgb, probs, width, height, info);
}

}  // namespace fx
