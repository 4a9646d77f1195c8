// Who is on stage: the people the person finder found, followed between its runs by their own masks. The gate of
// the analysis: while nobody is followed no segmentation runs and the mask stays empty, so that on a picture
// without people nothing is heated, however much of it the segmentation network would take for a person.
// Worker thread; plain values, no GL, no locks.
#pragma once

#include <cstdint>

namespace fx {

constexpr int kMaxPerformers = 4;

// A person box in frame uv (origin bottom left, y up): x0, y0, x1, y1, and the finder's score.
struct PersonBox {
  float box[4] = {};
  float score = 0;
};

class Stage {
 public:
  // A finder run's people, best first (more than kMaxPerformers: the first ones). A run that finds nobody leaves
  // the people followed as they are, unless the run before found nobody either: then nobody is followed.
  void Found(const PersonBox* people, int count);
  // Somebody is followed: the segmentation runs.
  bool Open() const { return count > 0; }
  int Count() const { return count; }
  const PersonBox& At(int i) const { return people[i]; }
  // The part of a width x height picture of the frame that a followed person may take up by the next
  // segmentation: the box grown on every side by kGrow of its longer side in pixels, in whole pixels, rows counted
  // from the top: x0, y0, x1, y1, the ends excluded.
  void Reach(int i, int width, int height, int32_t* reach) const;

  // After a segmentation of the whole frame (`probs`, width x height, top row first): each followed person's box becomes the bounds of the mask inside its reach, so the box keeps up with a person
  // who moves between finder runs. A person whose reach holds no mask `kDropAfter` segmentations in a row is no
  // longer followed. Returns true when the finder should run again at once (somebody was lost).
  bool Follow(const float* probs, int width, int height);
  // Clears the mask outside every followed person's reach, with a short ramp at the reach's edge.
  void Restrict(float* probs, int width, int height) const;

  static constexpr int kDropAfter = 3;
  static constexpr float kGrow = 0.15f;
  static constexpr int kRamp = 4;  // pixels

 private:
  PersonBox people[kMaxPerformers];
  int32_t empty[kMaxPerformers] = {};  // segmentations in a row without mask in the reach
  int count = 0;
  int emptyRuns = 0;  // finder runs in a row that found nobody
};

}  // namespace fx
