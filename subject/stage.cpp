#include "subject/stage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "subject/stats.h"

namespace fx {

namespace {

constexpr float kOn = 0.5f;        // mask values at or above this are a person, as in the statistics
constexpr float kMinCrop = 0.05f;  // frame heights: the smallest crop side
constexpr float kGrow = 0.15f;     // the part kept around a person's component, of its longer side
constexpr int kRamp = 4;           // pixels over which the mask fades out beyond that part
constexpr float kSettle = 0.08f;   // of a crop's side: a smaller move of the crop is not made
constexpr float kSame = 0.6f;      // of the smaller box inside the larger: the same person

float Iou(const float* a, const float* b) {
  const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
  const float both = w * h;
  const float areaA = (a[2] - a[0]) * (a[3] - a[1]), areaB = (b[2] - b[0]) * (b[3] - b[1]);
  return both / (areaA + areaB - both);
}

// Two boxes one of which lies mostly inside the other: the same person seen twice (a face and a body, a body and
// its upper half).
bool SamePerson(const float* a, const float* b) {
  const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  const float smaller = std::min((a[2] - a[0]) * (a[3] - a[1]), (b[2] - b[0]) * (b[3] - b[1]));
  return w * h >= kSame * smaller;
}

// Pixel rectangle of a uv box in a width x height picture, rows from the top: x0, y0, x1, y1, ends excluded.
void PixelRect(const float* box, int width, int height, int32_t* r) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  r[0] = std::clamp(static_cast<int32_t>(std::floor(box[0] * w)), 0, width);
  r[1] = std::clamp(static_cast<int32_t>(std::floor((1.0f - box[3]) * h)), 0, height);
  r[2] = std::clamp(static_cast<int32_t>(std::ceil(box[2] * w)), 0, width);
  r[3] = std::clamp(static_cast<int32_t>(std::ceil((1.0f - box[1]) * h)), 0, height);
}

// Bilinear read of a kCropSide square at (x, y) in its pixels (centres at k + 0.5), edges clamped.
float CropAt(const float* probs, float x, float y) {
  const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(kCropSide - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(kCropSide - 1));
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, kCropSide - 1), y1 = std::min(y0 + 1, kCropSide - 1);
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  const float top = probs[y0 * kCropSide + x0] + ax * (probs[y0 * kCropSide + x1] - probs[y0 * kCropSide + x0]);
  const float bottom = probs[y1 * kCropSide + x0] + ax * (probs[y1 * kCropSide + x1] - probs[y1 * kCropSide + x0]);
  return top + ay * (bottom - top);
}

}  // namespace

void MergedSize(float aspect, int32_t* width, int32_t* height) {
  if (!(aspect > 0.0f)) aspect = 1.0f;
  if (aspect >= 1.0f) {
    *width = kMergedSide;
    *height = std::max(1, static_cast<int32_t>(std::lround(static_cast<float>(kMergedSide) / aspect)));
  } else {
    *height = kMergedSide;
    *width = std::max(1, static_cast<int32_t>(std::lround(static_cast<float>(kMergedSide) * aspect)));
  }
}

void CropAround(const float* box, float aspect, float* crop) {
  const float bw = (box[2] - box[0]) * aspect, bh = box[3] - box[1];
  const float side = std::clamp(Stage::kCropScale * std::max(bw, bh), kMinCrop, 2.0f * std::max(aspect, 1.0f));
  const float w = side / aspect, h = side;
  float x0 = 0.5f * (box[0] + box[2]) - 0.5f * w, y0 = 0.5f * (box[1] + box[3]) - 0.5f * h;
  // A crop that fits the frame stays inside it: more of the picture, fewer bars.
  if (w <= 1.0f) x0 = std::clamp(x0, 0.0f, 1.0f - w);
  if (h <= 1.0f) y0 = std::clamp(y0, 0.0f, 1.0f - h);
  crop[0] = x0;
  crop[1] = y0;
  crop[2] = w;
  crop[3] = h;
}

void Stage::SetAspect(float frameAspect) {
  if (!(frameAspect > 0.0f) || frameAspect == aspect) return;
  aspect = frameAspect;
  MergedSize(aspect, &mergedW, &mergedH);
  count = 0;
  emptyRuns = 0;
}

void Stage::Found(const PersonBox* found, int n) {
  const bool afterCut = cut;
  cut = false;
  if (n <= 0) {
    // One empty run may be a miss (a turn, a blur); two are an empty stage, and so is one after a cut.
    if (++emptyRuns >= 2 || afterCut) count = 0;
    return;
  }
  emptyRuns = 0;
  Performer kept[kMaxPerformers];
  bool matched[kMaxPerformers] = {};
  int m = 0;
  for (int f = 0; f < n && m < kMaxPerformers; ++f) {
    bool seen = false;
    for (int k = 0; k < m && !seen; ++k) seen = SamePerson(found[f].box, kept[k].box);
    if (seen) continue;
    int best = -1;
    float bestIou = 0;
    for (int i = 0; i < count; ++i) {
      if (matched[i]) continue;
      const float iou = Iou(found[f].box, people[i].box);
      if ((iou >= kMatch || SamePerson(found[f].box, people[i].box)) && iou >= bestIou) best = i, bestIou = iou;
    }
    Performer& p = kept[m++];
    if (best >= 0) {
      matched[best] = true;
      p = std::move(people[best]);
    } else {
      p.id = nextId++;
    }
    p.score = found[f].score;
    // A person whose crop shows it keeps the box its mask gives, which fits better than the finder's (a close-up
    // cut by the frame's edges, say); the others take the finder's box and a crop around it.
    if (p.layer.empty() || p.misses > 0) {
      std::copy(found[f].box, found[f].box + 4, p.box);
      CropAround(p.box, aspect, p.crop);
    }
    p.misses = 0;
  }
  // The finder misses people now and then; their own crops still show them. Not after a cut: the crops then show
  // another picture.
  for (int i = 0; i < count && m < kMaxPerformers && !afterCut; ++i) {
    if (matched[i] || people[i].misses != 0 || people[i].layer.empty()) continue;
    bool seen = false;
    for (int k = 0; k < m && !seen; ++k) seen = SamePerson(people[i].box, kept[k].box);
    if (!seen) kept[m++] = std::move(people[i]);
  }
  for (int i = 0; i < m; ++i) people[i] = std::move(kept[i]);
  count = m;
}

int Stage::NextCrops(int most, int32_t* ids, float (*crops)[4]) {
  const bool two = count > 2 && (++jobs & 1) == 0;
  const int n = std::min({most, count, two ? 2 : 1});
  for (int k = 0; k < n; ++k) {
    next %= count;
    ids[k] = people[next].id;
    std::copy(people[next].crop, people[next].crop + 4, crops[k]);
    next = (next + 1) % count;
  }
  return n;
}

int Stage::Find(int32_t id) const {
  for (int i = 0; i < count; ++i) {
    if (people[i].id == id) return i;
  }
  return -1;
}

void Stage::Drop(int i) {
  for (int k = i; k + 1 < count; ++k) people[k] = std::move(people[k + 1]);
  people[count - 1] = Performer{};
  --count;
}

bool Stage::Segmented(int32_t id, const float* crop, const float* probs, float* change) {
  *change = 0;
  const int i = Find(id);
  if (i < 0) return false;
  Performer& p = people[i];
  const int32_t w = mergedW, h = mergedH;
  std::vector<float> fresh(static_cast<size_t>(w) * h, 0.0f);
  // The crop's part of the merged mask, read from the crop's pixels (its top row is its highest v).
  const float cropBox[4] = {crop[0], crop[1], crop[0] + crop[2], crop[1] + crop[3]};
  int32_t r[4];
  PixelRect(cropBox, w, h, r);
  const float sx = static_cast<float>(kCropSide) / (crop[2] * static_cast<float>(w));
  const float sy = static_cast<float>(kCropSide) / (crop[3] * static_cast<float>(h));
  const float top = (1.0f - cropBox[3]) * static_cast<float>(h);  // the crop's top edge, in merged rows
  const float left = crop[0] * static_cast<float>(w);
  for (int32_t y = r[1]; y < r[3]; ++y) {
    const float cy = (static_cast<float>(y) + 0.5f - top) * sy;
    float* row = fresh.data() + static_cast<size_t>(y) * w;
    for (int32_t x = r[0]; x < r[2]; ++x) {
      row[x] = CropAt(probs, (static_cast<float>(x) + 0.5f - left) * sx, cy);
    }
  }

  // The person is the component that overlaps its box most (the largest when none does).
  const Component largest = LargestComponent(fresh.data(), w, h, labels, stack);
  int32_t b[4];
  PixelRect(p.box, w, h, b);
  std::vector<int32_t> overlap;
  for (int32_t y = b[1]; y < b[3]; ++y) {
    for (int32_t x = b[0]; x < b[2]; ++x) {
      const int32_t label = labels[static_cast<size_t>(y) * w + x];
      if (label == 0) continue;
      if (overlap.size() <= static_cast<size_t>(label)) overlap.resize(static_cast<size_t>(label) + 1, 0);
      ++overlap[label];
    }
  }
  int32_t chosen = largest.label, most = 0;
  for (size_t label = 1; label < overlap.size(); ++label) {
    if (overlap[label] > most) most = overlap[label], chosen = static_cast<int32_t>(label);
  }
  bool lost = false;
  if (chosen == 0) {
    ++p.misses;
    lost = true;
    std::fill(fresh.begin(), fresh.end(), 0.0f);
  } else {
    p.misses = 0;
    int32_t minX = w, maxX = -1, minY = h, maxY = -1;
    for (int32_t y = r[1]; y < r[3]; ++y) {
      for (int32_t x = r[0]; x < r[2]; ++x) {
        if (labels[static_cast<size_t>(y) * w + x] != chosen) continue;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    p.box[0] = static_cast<float>(minX) / fw;
    p.box[1] = 1.0f - static_cast<float>(maxY + 1) / fh;
    p.box[2] = static_cast<float>(maxX + 1) / fw;
    p.box[3] = 1.0f - static_cast<float>(minY) / fh;
    // Kept: the component's bounds grown by a margin, fading out over a few pixels beyond.
    const int32_t grow =
        static_cast<int32_t>(kGrow * static_cast<float>(std::max(maxX - minX + 1, maxY - minY + 1))) + 1;
    const int32_t k0 = minX - grow, k1 = maxX + 1 + grow, t0 = minY - grow, t1 = maxY + 1 + grow;
    for (int32_t y = r[1]; y < r[3]; ++y) {
      float* row = fresh.data() + static_cast<size_t>(y) * w;
      const int32_t dy = y < t0 ? t0 - y : y >= t1 ? y - t1 + 1 : 0;
      for (int32_t x = r[0]; x < r[2]; ++x) {
        const int32_t dx = x < k0 ? k0 - x : x >= k1 ? x - k1 + 1 : 0;
        const int32_t d = std::min(std::max(dx, dy), kRamp + 1);
        if (d > 0) row[x] *= 1.0f - static_cast<float>(d) / static_cast<float>(kRamp + 1);
      }
    }
  }
  if (p.layer.size() == fresh.size()) *change = SmoothMask(fresh.data(), p.layer.data(), w * h);
  p.layer.swap(fresh);
  // The crop moves when the person has moved; a crop that would shift by less than kSettle of its side stays,
  // so that on a still picture the crop, and with it the mask, comes to rest.
  float renewed[4];
  CropAround(p.box, aspect, renewed);
  const float side = p.crop[3];
  if (std::fabs(renewed[0] - p.crop[0]) * aspect > kSettle * side ||
      std::fabs(renewed[1] - p.crop[1]) > kSettle * side || std::fabs(renewed[3] - side) > kSettle * side) {
    std::copy(renewed, renewed + 4, p.crop);
  }
  // Two people whose masks have grown into one another are one person followed twice: the other one stays.
  bool twice = false;
  for (int k = 0; k < count && !twice; ++k)
    twice = k != i && !people[k].layer.empty() && SamePerson(p.box, people[k].box);
  if (p.misses >= kDropAfter || twice) Drop(i);
  return lost;
}

void Stage::Merge(std::vector<float>& merged) const {
  merged.assign(static_cast<size_t>(mergedW) * mergedH, 0.0f);
  for (int i = 0; i < count; ++i) {
    const std::vector<float>& layer = people[i].layer;
    if (layer.size() != merged.size()) continue;
    for (size_t k = 0; k < merged.size(); ++k) merged[k] = std::max(merged[k], layer[k]);
  }
}

// Confident pixels take the new value at once; undecided ones move only part of the way, which steadies the
// flicker of the network's uncertain edges from frame to frame.
float SmoothMask(float* probs, const float* prev, int32_t n) {
  double change = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float p = probs[i], q = prev[i];
    const float k = 0.35f + 0.65f * std::fabs(2.0f * p - 1.0f);
    probs[i] = q + k * (p - q);
    change += static_cast<double>(std::fabs(p - q));
  }
  return static_cast<float>(change / n);
}

}  // namespace fx
