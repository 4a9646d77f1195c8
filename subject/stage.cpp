#include "subject/stage.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {
constexpr float kOn = 0.5f;  // mask values at or above this are a person, as in the statistics
}  // namespace

void Stage::Found(const PersonBox* found, int n) {
  if (n <= 0) {
    // One empty run may be a miss (a turn, a blur); two are an empty stage.
    if (++emptyRuns >= 2) count = 0;
    return;
  }
  emptyRuns = 0;
  count = std::min(n, kMaxPerformers);
  for (int i = 0; i < count; ++i) {
    people[i] = found[i];
    empty[i] = 0;
  }
}

void Stage::Reach(int i, int width, int height, int32_t* reach) const {
  const float* b = people[i].box;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float x0 = b[0] * w, x1 = b[2] * w, top = (1.0f - b[3]) * h, bottom = (1.0f - b[1]) * h;
  const float grow = kGrow * std::max(x1 - x0, bottom - top) + 1.0f;
  reach[0] = std::clamp(static_cast<int32_t>(std::floor(x0 - grow)), 0, width);
  reach[1] = std::clamp(static_cast<int32_t>(std::floor(top - grow)), 0, height);
  reach[2] = std::clamp(static_cast<int32_t>(std::ceil(x1 + grow)), 0, width);
  reach[3] = std::clamp(static_cast<int32_t>(std::ceil(bottom + grow)), 0, height);
}

bool Stage::Follow(const float* probs, int width, int height) {
  bool lost = false;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    int32_t r[4];
    Reach(i, width, height, r);
    int32_t minX = width, maxX = -1, minY = height, maxY = -1;
    for (int32_t y = r[1]; y < r[3]; ++y) {
      const float* row = probs + static_cast<size_t>(y) * width;
      for (int32_t x = r[0]; x < r[2]; ++x) {
        if (!(row[x] >= kOn)) continue;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
    PersonBox person = people[i];
    int32_t misses = empty[i];
    if (maxX < 0) {
      ++misses;
      lost = true;
    } else {
      misses = 0;
      const float w = static_cast<float>(width), h = static_cast<float>(height);
      person.box[0] = static_cast<float>(minX) / w;
      person.box[1] = 1.0f - static_cast<float>(maxY + 1) / h;
      person.box[2] = static_cast<float>(maxX + 1) / w;
      person.box[3] = 1.0f - static_cast<float>(minY) / h;
    }
    if (misses >= kDropAfter) continue;
    people[kept] = person;
    empty[kept] = misses;
    ++kept;
  }
  count = kept;
  return lost;
}

void Stage::Restrict(float* probs, int width, int height) const {
  int32_t reach[kMaxPerformers][4];
  for (int i = 0; i < count; ++i) Reach(i, width, height, reach[i]);
  for (int32_t y = 0; y < height; ++y) {
    float* row = probs + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      // Pixels outside a reach by d (the larger of the two axes' distances) keep 1 - d / (kRamp + 1) of their value.
      int32_t nearest = kRamp + 1;
      for (int i = 0; i < count && nearest > 0; ++i) {
        const int32_t* r = reach[i];
        const int32_t dx = x < r[0] ? r[0] - x : x >= r[2] ? x - r[2] + 1 : 0;
        const int32_t dy = y < r[1] ? r[1] - y : y >= r[3] ? y - r[3] + 1 : 0;
        nearest = std::min(nearest, std::max(dx, dy));
      }
      if (nearest > 0) row[x] *= 1.0f - static_cast<float>(nearest) / static_cast<float>(kRamp + 1);
    }
  }
}

}  // namespace fx
