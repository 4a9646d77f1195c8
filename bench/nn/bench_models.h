// The embedded models with the inputs the benchmarks feed them: the bundled sample picture at each model's size (the
// face model gets a crop around the face, in -1..1; the person finder 8-bit values scaled as its graph scales them),
// so that timings see real activations.
#pragma once

#include <string>
#include <vector>

#include "nn/model.h"
#include "nn/net.h"

namespace fxnn {
namespace bench {

struct BenchModel {
  const char* name;  // seg_land, seg_sq, face_sr, finder_wide, finder_tall
  const ModelDef* model;
};

extern const BenchModel kBenchModels[5];

// The model named `name`, or nullptr.
const BenchModel* FindModel(const std::string& name);

// Writes the sample input of `m` into net.bufs[net.input] (loaded from m). False if the picture is unreadable.
bool FillSampleInput(const BenchModel& m, Net& net, std::string* error);

}  // namespace bench
}  // namespace fxnn
