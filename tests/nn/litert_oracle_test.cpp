// Our engine against the real TFLite runtime (wasm, run by Node through tools/litert_oracle.mjs) on the three
// published models: the bundled sample picture, a face crop and a synthetic picture. Segmentation probabilities
// must agree within 1e-4 at every pixel; face scores and box regressions within 1e-5 of each output's range.
// The runtime and the model files come from tools/fetch_models.sh; the test fails when they are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "nn/net.h"
#include "tests/nn/pictures.h"
#include "tests/support/litert_oracle.h"

namespace fxnn {
namespace {

enum class Picture { kSample, kFace, kSynthetic };

struct OracleCase {
  const char* name;
  const ModelDef* model;
  const char* file;  // under npm/models
  int h, w;
  Picture picture;
  bool signedInput;  // face detector: [-1, 1]
};

// Failure messages name the case.
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

const OracleCase kCases[] = {
    {"SegLandSample", &seg_land_model, "selfie_segmentation_landscape.tflite", 144, 256, Picture::kSample, false},
    {"SegSqSample", &seg_sq_model, "selfie_segmentation.tflite", 256, 256, Picture::kSample, false},
    {"FaceCrop", &face_sr_model, "face_detection_short_range.tflite", 128, 128, Picture::kFace, true},
    {"SegLandSynthetic", &seg_land_model, "selfie_segmentation_landscape.tflite", 144, 256, Picture::kSynthetic, false},
    {"SegSqSynthetic", &seg_sq_model, "selfie_segmentation.tflite", 256, 256, Picture::kSynthetic, false},
    {"FaceSynthetic", &face_sr_model, "face_detection_short_range.tflite", 128, 128, Picture::kSynthetic, true},
};

class LiteRtOracleTest : public testing::TestWithParam<OracleCase> {
 protected:
  std::vector<float> Input(const OracleCase& c) {
    std::vector<float> rgb;
    std::string error;
    if (c.picture == Picture::kSynthetic) {
      // A variant on which the networks are well conditioned (1-ulp changes of the input move the mask by less
      // than 2e-5). On some other variants single pixels sit on a knife edge, and float32 runtimes that merely
      // order their sums differently disagree there by up to 1.5e-4.
      rgb = test::SyntheticPicture(c.w, c.h, 4);
    } else if (c.picture == Picture::kFace) {  // a square around the face
      EXPECT_TRUE(test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 110, 0, 240, 240, c.w, c.h, rgb, &error)) << error;
    } else if (c.w == c.h) {
      EXPECT_TRUE(test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 0, 0, 512, 512, c.w, c.h, rgb, &error)) << error;
    } else {  // the middle 16:9 band of the square picture
      EXPECT_TRUE(test::SamplePicture(FX_MEDIA_DIR "/astronaut.png", 0, 112, 512, 288, c.w, c.h, rgb, &error)) << error;
    }
    if (c.signedInput) test::ToSigned(rgb);
    return rgb;
  }
};

TEST_P(LiteRtOracleTest, MatchesRuntime) {
  const OracleCase& c = GetParam();
  const std::string missing = fxtest::OracleMissing(c.file);
  ASSERT_TRUE(missing.empty()) << missing;

  Net net;
  net.Load(*c.model);
  std::vector<float> input = Input(c);
  ASSERT_EQ(input.size(), net.bufs[net.input].size());
  net.bufs[net.input] = input;
  net.Run();

  std::vector<std::vector<float>> theirs;
  std::string error;
  ASSERT_TRUE(fxtest::RunOracle(c.file, c.h, c.w, 3, input, theirs, &error)) << error;

  // The runtime names its outputs in its own order; pair them with ours by size.
  const int outputs = net.out1 == net.out0 ? 1 : 2;
  for (int k = 0; k < outputs; ++k) {
    const std::vector<float>& ours = net.bufs[k == 0 ? net.out0 : net.out1];
    auto match = std::find_if(theirs.begin(), theirs.end(), [&](const auto& t) { return t.size() == ours.size(); });
    ASSERT_NE(match, theirs.end()) << "no runtime output of " << ours.size() << " values";
    const std::vector<float>& ref = *match;
    float lo = *std::min_element(ref.begin(), ref.end()), hi = *std::max_element(ref.begin(), ref.end());
    double maxDiff = 0;
    size_t worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      double d = std::fabs(static_cast<double>(ours[i]) - ref[i]);
      if (!(d <= maxDiff)) maxDiff = d, worst = i;  // NaN counts as worst
    }
    const bool segmentation = outputs == 1;
    const double limit = segmentation ? 1e-4 : 1e-5 * (hi - lo);
    std::printf("%s output %d: %zu values in [%g, %g], max |ours - runtime| = %.3g (%.3g of the range) at %zu\n",
                c.name, k, ref.size(), lo, hi, maxDiff, maxDiff / (hi - lo), worst);
    RecordProperty("output" + std::to_string(k) + "_max_abs_diff", std::to_string(maxDiff));
    EXPECT_LE(maxDiff, limit) << "output " << k << " element " << worst << ": ours " << ours[worst] << ", runtime "
                              << ref[worst];
    if (segmentation) {  // both pictures show a person: the comparison is not between two empty masks
      EXPECT_GT(hi - lo, 0.5f) << "the mask barely varies";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, LiteRtOracleTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fxnn
