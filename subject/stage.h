// Who is on stage: the people the person finder found, each followed between its runs by the mask of its own zoomed
// crop, and their masks merged into the one mask of the frame. It is also the gate of the analysis: while nobody is
// followed no segmentation runs and the mask is empty, so that on a picture without people nothing is heated,
// however much of it the segmentation network would take for a person.
//
// A person's crop is a square of the frame around its box, kCropScale times the box's longer side, segmented at
// the network's 256 x 256: a performer a fifth of the frame high is segmented at the size a close-up is. The
// merged mask has the frame's aspect and kMergedSide pixels on its longer side.
// Worker thread; plain values, no GL, no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace fx {

constexpr int kMaxPerformers = 4;
constexpr int kCropSide = 256;  // the crop image and the segmentation input, square, in pixels
constexpr int kMergedSide = 512;

// A person box in frame uv (origin bottom left, y up): x0, y0, x1, y1, and the finder's score.
struct PersonBox {
  float box[4] = {};
  float score = 0;
};

// The merged mask's size for a frame of this aspect (width over height): kMergedSide on the longer side.
void MergedSize(float aspect, int32_t* width, int32_t* height);

class Stage {
 public:
  static constexpr float kCropScale = 1.3f;
  static constexpr int kDropAfter = 3;   // crops in a row without the person, and the person is no longer followed
  static constexpr float kMatch = 0.3f;  // a found box overlapping a followed one this much (IoU) is that person

  struct Performer {
    int32_t id = 0;
    float box[4] = {};         // frame uv, followed
    float crop[4] = {};        // the next crop: x0, y0, w, h (frame uv; square in frame pixels)
    float score = 0;           // of the last find that saw the person
    int32_t misses = 0;        // crops in a row without the person
    std::vector<float> layer;  // the person's smoothed mask over the merged mask; empty before its first crop
  };

  // The frame's aspect (width over height); a new one starts the stage again.
  void SetAspect(float aspect);
  float Aspect() const { return aspect; }
  int32_t MergedWidth() const { return mergedW; }
  int32_t MergedHeight() const { return mergedH; }

  // A finder run's people, best first. A found box that overlaps a followed person, or lies mostly inside it or
  // around it, is that person (its box renewed unless its mask already gives it); other found people join while
  // there is room; followed people the run did not see
  // stay while their crops still show them. A box lying mostly inside one taken before is the same person again
  // (a face and a body) and is passed over. A run that finds nobody changes nothing, unless the run before found
  // nobody either: then nobody is followed.
  void Found(const PersonBox* people, int count);
  // The picture cut to another shot (or zoomed, or panned fast): the people followed so far stay until the finder
  // has looked at the new picture, and then only those it sees again; should it see nobody, nobody is followed.
  void Cut() { cut = true; }
  // Somebody is followed: the segmentation runs.
  bool Open() const { return count > 0; }
  int Count() const { return count; }
  const Performer& At(int i) const { return people[i]; }
  // The people whose crops the next job carries, different people in turn, and their crops; returns how many
  // (0 when nobody is followed): one while one or two people are followed; with three or four, two every other
  // job, so that each of four is refreshed at least every third job for half again the cost of one crop a job.
  // `most` caps the count.
  int NextCrops(int most, int32_t* ids, float (*crops)[4]);

  // The segmentation of the crop `crop` (kCropSide square, top row first) of person `id`: it becomes the person's
  // mask (smoothed against the last one), kept to the part around the person (the component of the mask that
  // overlaps the person's box most, grown by a margin), and the person's box and next crop follow it. A person no
  // longer followed is passed over. Returns true when the finder should run at once (the person was not in its
  // crop). `change` receives the mean absolute change of the person's mask. A person whose box has come to lie
  // mostly inside another's, or around it, is the other one followed twice and is no longer followed.
  bool Segmented(int32_t id, const float* crop, const float* probs, float* change);
  // The merged mask: each pixel the highest of the people's masks (zeros without people), top row first.
  void Merge(std::vector<float>& merged) const;

 private:
  int Find(int32_t id) const;
  void Drop(int i);

  Performer people[kMaxPerformers];
  int count = 0;
  int emptyRuns = 0;  // finder runs in a row that found nobody
  bool cut = false;   // the picture cut since the last finder run
  int32_t nextId = 1;
  int next = 0;      // round robin
  uint32_t jobs = 0;  // NextCrops calls
  float aspect = 16.0f / 9.0f;
  int32_t mergedW = 512, mergedH = 288;
  std::vector<int32_t> labels, stack;  // work space
};

// Moves each of the n values of `probs` (the new mask) from `prev` towards itself, fully where the new value is
// confident, 35 % of the way where it is 0.5. Returns the mean |new - prev| before smoothing.
float SmoothMask(float* probs, const float* prev, int32_t n);

// The crop around a box (frame uv x0, y0, x1, y1) in a frame of this aspect: a square in frame pixels,
// Stage::kCropScale times the box's longer side, centred on the box: x0, y0, w, h in frame uv.
void CropAround(const float* box, float aspect, float* crop);

}  // namespace fx
