/*
 * Holds the table of benchmarked models, finds entries by exact name, and fills a loaded network's
 * input from one picture, with crop and value range chosen per model.
 */
#include "bench/nn/bench_models.h"

#include <cmath>
#include <cstring>

#include "tests/nn/pictures.h"

namespace fxnn {
namespace bench {

const BenchModel kBenchModels[5] = {
    {"seg_land", &seg_land_model},       {"seg_sq", &seg_sq_model},           {"face_sr", &face_sr_model},
    {"finder_wide", &finder_wide_model}, {"finder_tall", &finder_tall_model},
};

const BenchModel* FindModel(const std::string& name) {
  for (const BenchModel& m : kBenchModels) {
    // Points into the static table, so callers may keep it.
    if (name == m.name) return &m;
  }
  return nullptr;
}

bool FillSampleInput(const BenchModel& m, Net& net, std::string* error) {
  const TensorDef& t = net.tensors[net.input];
  std::vector<float> rgb;
  const char* path = FX_MEDIA_DIR "/astronaut.png";
  bool ok;
  if (m.model == &face_sr_model) {
    ok = test::SamplePicture(path, 110, 0, 240, 240, t.w, t.h, rgb, error);
    test::ToSigned(rgb);
  } else if (m.model == &finder_wide_model || m.model == &finder_tall_model) {  // the whole square, stretched
    ok = test::SamplePicture(path, 0, 0, 512, 512, t.w, t.h, rgb, error);
    // Snaps to whole 8-bit steps before scaling: 0.5 gives 127.5, rounded to 128, and 0 ends at
    // -1.
    for (float& v : rgb) v = std::round(v * 255.0f) * finder_input_scale - 1.0f;
  } else if (t.w == t.h) {
    ok = test::SamplePicture(path, 0, 0, 512, 512, t.w, t.h, rgb, error);
  } else {
    // A centred 16:9 band: 112 + 288 leaves 112 of the 512 rows below.
    ok = test::SamplePicture(path, 0, 112, 512, 288, t.w, t.h, rgb, error);
  }
  // On failure the input buffer stays as it was.
  if (ok) net.bufs[net.input] = rgb;
  return ok;
}

}  // namespace bench
}  // namespace fxnn
