/*
 * Builds test pictures whose answer is known: cut-outs are blended over a background while the
 * same pixel loop works out how much of it they hide. The fixed tables set the order the rest
 * relies on: images are read in table order, and shots refer to people by index and to pictures by
 * file name. Shots can therefore be built before any image is read, but composing one needs a
 * loaded set. Each pasted person is first resized, in two passes over premultiplied floats.
 */
#include "bench/stage/stage_shots.h"

#include <algorithm>
#include <cmath>

namespace stage {

namespace {

// A name without a dot comes back whole, as npos for the length means up to the end.
std::string Stem(const std::string& file) { return file.substr(0, file.find_last_of('.')); }

// One axis of a resampling, on premultiplied RGBA floats: `lines` lines of `inCount` pixels become lines of
// `outCount`. Pixel k of a line is at in[line * lineStep + k * pixelStep] (4 floats). Shrinking averages each target
// pixel's footprint by area; growing interpolates linearly between pixel centres, edges repeated.
void ResampleAxis(const float* in, int inCount, float* out, int outCount, int lines, size_t lineStep, size_t pixelStep,
                  size_t outLineStep, size_t outPixelStep) {
  const double step = static_cast<double>(inCount) / outCount;
  for (int line = 0; line < lines; ++line) {
    const float* from = in + static_cast<size_t>(line) * lineStep;
    float* to = out + static_cast<size_t>(line) * outLineStep;
    for (int k = 0; k < outCount; ++k) {
      float sum[4] = {};
      if (step >= 1.0) {
        const double x0 = k * step, x1 = (k + 1) * step;
        // Each weight is the pixel's overlap with the footprint over the footprint's length, so
        // they add up to 1. Shrinking 5 pixels to 2 gives step 2.5, and target 1 covers 2.5 to 5:
        // half of pixel 2 (0.2), then pixels 3 and 4 (0.4 each). The inCount test stops the read
        // if rounding puts x1 past the end.
        for (int s = static_cast<int>(x0); s < inCount && s < x1; ++s) {
          const float w = static_cast<float>((std::min(x1, s + 1.0) - std::max(x0, static_cast<double>(s))) / step);
          for (int c = 0; c < 4; ++c) sum[c] += w * from[static_cast<size_t>(s) * pixelStep + c];
        }
      } else {
        // Growing 2 pixels to 4 gives step 0.5: target 0 falls at -0.25 and is clamped to pixel 0;
        // target 1, at 0.25, takes three quarters of pixel 0 and one quarter of pixel 1.
        const double x = std::clamp((k + 0.5) * step - 0.5, 0.0, inCount - 1.0);
        const int s0 = static_cast<int>(x), s1 = std::min(s0 + 1, inCount - 1);
        const float f = static_cast<float>(x - s0);
        for (int c = 0; c < 4; ++c) {
          sum[c] = from[static_cast<size_t>(s0) * pixelStep + c] * (1 - f) +
                   from[static_cast<size_t>(s1) * pixelStep + c] * f;
        }
      }
      std::copy_n(sum, 4, to + static_cast<size_t>(k) * outPixelStep);
    }
  }
}

}  // namespace

const std::vector<StagePerson>& People() {
  // The position here is the index that Placement and StageSet::people use, so reordering changes
  // whom an index shows.
  static const std::vector<StagePerson> people = {
      {"astronaut", false}, {"cameraman", false}, {"hopper", false}, {"didgeridoo", true}};
  return people;
}

const std::vector<std::string>& Backgrounds() {
  static const std::vector<std::string> names = {"bg-canyon.jpg", "bg-temple.jpg", "bg-city.jpg"};
  return names;
}

const std::vector<std::string>& PeopleFree() {
  static const std::vector<std::string> names = {"coffee.jpg", "chelsea.jpg", "rocket.jpg", "hubble.jpg",
                                                 "flower.jpg", "pizza.jpg",   "moon.jpg"};
  return names;
}

bool LoadStageSet(const std::string& dir, StageSet& set, std::string* error) {
  // Clearing first lets a set be loaded again without doubling its lists; after a failure it stays
  // partly filled.
  set = StageSet{};
  set.dir = dir;
  for (const StagePerson& person : People()) {
    set.people.emplace_back();
    if (!host::ReadImage(dir + "/" + person.name + ".png", set.people.back(), error)) return false;
  }
  set.pictureNames = Backgrounds();
  // Same order as the pictures read below: Compose finds a name here and uses its position in the
  // other list.
  set.pictureNames.insert(set.pictureNames.end(), PeopleFree().begin(), PeopleFree().end());
  for (const std::string& name : set.pictureNames) {
    set.pictures.emplace_back();
    if (!host::ReadImage(dir + "/" + name, set.pictures.back(), error)) return false;
  }
  return true;
}

Shot SideBySide(const std::string& background, float height, int count, int first) {
  Shot shot;
  shot.picture = background;
  shot.height = height;
  shot.name = std::to_string(count) + "-";
  const int people = static_cast<int>(People().size());
  for (int k = 0; k < count; ++k) {
    const int person = (first + k) % people;
    // Centre of the k-th of `count` equal slots: four people stand at 0.125, 0.375, 0.625 and
    // 0.875.
    shot.people.push_back({person, (static_cast<float>(k) + 0.5f) / static_cast<float>(count)});
    shot.name += (k ? "+" : "") + std::string(People()[person].name);
  }
  // Two people from index 0 at height 0.3 on bg-city.jpg give 2-astronaut+cameraman-30-bg-city;
  // heights that round to the same percent share a name.
  shot.name += "-" + std::to_string(static_cast<int>(std::lround(height * 100))) + "-" + Stem(background);
  return shot;
}

std::vector<Shot> EvaluationShots(const std::vector<float>& heights) {
  std::vector<Shot> shots;
  const std::vector<std::string>& backgrounds = Backgrounds();
  const size_t n = backgrounds.size();
  const int people = static_cast<int>(People().size());
  for (size_t i = 0; i < heights.size(); ++i) {
    // Adding i moves the backgrounds on by one at each height: person 0 gets the canyon first,
    // then the temple.
    for (int p = 0; p < people; ++p) shots.push_back(SideBySide(backgrounds[(p + i) % n], heights[i], 1, p));
    for (int k = 0; k < people / 2; ++k) {
      shots.push_back(SideBySide(backgrounds[(i + k) % n], heights[i], 2, 2 * k));
    }
    shots.push_back(SideBySide(backgrounds[i % n], heights[i], 4, static_cast<int>(i) % people));
  }
  std::vector<std::string> alone = backgrounds;
  alone.insert(alone.end(), PeopleFree().begin(), PeopleFree().end());
  for (const std::string& picture : alone) shots.push_back(Shot{"0-" + Stem(picture), picture, 0, {}});
  return shots;
}

std::vector<float> ScaleCutOut(const host::Image& cutOut, int width, int height) {
  const size_t pixels = static_cast<size_t>(cutOut.width) * cutOut.height;
  std::vector<float> premultiplied(pixels * 4);
  // Colour is weighted by alpha before averaging, so the hidden colour of transparent pixels can't
  // tint the edges: opaque white beside transparent black averages to 0.5 at alpha 0.5, which is
  // still white.
  for (size_t i = 0; i < pixels; ++i) {
    const float a = cutOut.rgba[i * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) premultiplied[i * 4 + c] = cutOut.rgba[i * 4 + c] / 255.0f * a;
    premultiplied[i * 4 + 3] = a;
  }
  // Rows first (cutOut.height lines), then columns (width lines).
  std::vector<float> rows(static_cast<size_t>(width) * cutOut.height * 4);
  ResampleAxis(premultiplied.data(), cutOut.width, rows.data(), width, cutOut.height,
               static_cast<size_t>(cutOut.width) * 4, 4, static_cast<size_t>(width) * 4, 4);
  std::vector<float> out(static_cast<size_t>(width) * height * 4);
  // The strides swap roles here: neighbouring columns are 4 floats apart, and the next pixel down
  // a column is a whole row on.
  ResampleAxis(rows.data(), cutOut.height, out.data(), height, width, 4, static_cast<size_t>(width) * 4, 4,
               static_cast<size_t>(width) * 4);
  return out;
}

bool Compose(const StageSet& set, const Shot& shot, host::Image& frame, std::vector<uint8_t>& truth,
             std::string* error) {
  const auto found = std::find(set.pictureNames.begin(), set.pictureNames.end(), shot.picture);
  if (found == set.pictureNames.end()) {
    if (error) *error = "the stage set has no picture " + shot.picture;
    return false;
  }
  frame = set.pictures[static_cast<size_t>(found - set.pictureNames.begin())];
  const int w = frame.width, h = frame.height;
  for (size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
  std::vector<float> coverage(static_cast<size_t>(w) * h, 0.0f);
  for (const Placement& at : shot.people) {
    if (at.person < 0 || at.person >= static_cast<int>(set.people.size())) {
      if (error) *error = "shot " + shot.name + ": no person " + std::to_string(at.person) + " in the stage set";
      return false;
    }
    const host::Image& cut = set.people[static_cast<size_t>(at.person)];
    // At least 1 pixel, as the resampling divides by the target size.
    const int dh = std::max(1, static_cast<int>(std::lround(shot.height * static_cast<float>(h))));
    const int dw = std::max(1, static_cast<int>(std::lround(static_cast<double>(cut.width) * dh / cut.height)));
    const std::vector<float> scaled = ScaleCutOut(cut, dw, dh);
    // This may be negative. The loops below clip to the frame, but the source offset still counts
    // from the unclipped corner, so a person cut by the edge isn't shifted.
    const int left = static_cast<int>(std::lround(at.centreX * static_cast<float>(w) - 0.5f * static_cast<float>(dw)));
    const int bottom = People()[static_cast<size_t>(at.person)].fullBody
                           ? static_cast<int>(std::lround(kFloorLine * static_cast<float>(h)))
                           : h;
    const int top = bottom - dh;
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y) {
      for (int x = std::max(left, 0); x < std::min(left + dw, w); ++x) {
        const float* p = &scaled[(static_cast<size_t>(y - top) * dw + (x - left)) * 4];
        const float a = p[3];
        if (a <= 0) continue;
        uint8_t* q = &frame.rgba[(static_cast<size_t>(y) * w + x) * 4];
        for (int c = 0; c < 3; ++c) {
          const float v = p[c] * 255.0f + (1 - a) * static_cast<float>(q[c]);
          q[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
        }
        float& covered = coverage[static_cast<size_t>(y) * w + x];
        // Each layer covers its share of what is still bare: two alphas of 0.5 give 0.5, then
        // 0.75, stored as 191.
        covered += a * (1 - covered);
      }
    }
  }
  truth.resize(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) {
    truth[i] = static_cast<uint8_t>(std::lround(std::clamp(coverage[i], 0.0f, 1.0f) * 255.0f));
  }
  return true;
}

}  // namespace stage
