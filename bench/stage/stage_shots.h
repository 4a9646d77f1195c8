// Stage-like shots made from the stage set (media/stage/, see media/README.md): people cut out of photographs pasted
// into pictures without people, at a given height, one or several side by side, standing on the lower part of the
// frame; or a picture without people alone. The composition is deterministic and knows nothing of GL or the plugin,
// so the stage evaluation (stage_eval.cpp) and tests compose the same pictures and the same ground truth.
// Any thread; a StageSet is read-only once loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

namespace stage {

// One person of the set: the cut-out <name>.png, straight RGBA trimmed to the person.
struct StagePerson {
  const char* name;
  bool fullBody;  // stands on the floor line; otherwise cut at the waist or chest, placed on the frame's bottom edge
};

// The set's people, backgrounds (the pictures people are pasted into; the frame takes a background's size) and
// pictures without people, by file name in the set's folder.
const std::vector<StagePerson>& People();
const std::vector<std::string>& Backgrounds();
const std::vector<std::string>& PeopleFree();

// Where a full-body person's feet are: a fraction of the frame height from the top.
constexpr float kFloorLine = 0.95f;

// A person in a shot.
struct Placement {
  int person = 0;        // index into People()
  float centreX = 0.5f;  // the cut-out's centre, a fraction of the frame width from the left
};

struct Shot {
  std::string name;
  std::string picture;            // the background, or the picture without people shown alone
  float height = 0;               // every person's height (the cut-out's), a fraction of the frame height
  std::vector<Placement> people;  // pasted in this order, the later in front; none: the picture alone
};

// The cut-outs and pictures of a set folder, decoded.
struct StageSet {
  std::string dir;
  std::vector<host::Image> people;  // as People()
  std::vector<std::string> pictureNames;
  std::vector<host::Image> pictures;  // Backgrounds() then PeopleFree()
};

// Reads every file of the set. False with `error` naming the file that is missing or unreadable.
bool LoadStageSet(const std::string& dir, StageSet& set, std::string* error);

// `count` people side by side, evenly spread over the frame's width, starting with People()[first] and going round.
Shot SideBySide(const std::string& background, float height, int count, int first);

// The shots of the evaluation: each person alone, two and four side by side at every height of `heights`, on the
// backgrounds in turn; then every background and picture without people alone.
std::vector<Shot> EvaluationShots(const std::vector<float>& heights);

// The shot's frame (opaque RGBA at the picture's size) and its truth: each pixel's person coverage, 0..255, the
// union of the pasted alphas. False with `error` when the shot names a picture or person the set lacks.
bool Compose(const StageSet& set, const Shot& shot, host::Image& frame, std::vector<uint8_t>& truth,
             std::string* error);

// The cut-out at width x height by area averaging, premultiplied RGBA floats 0..1 (alpha last), top row first.
std::vector<float> ScaleCutOut(const host::Image& cutOut, int width, int height);

}  // namespace stage
