// Network inputs for the engine tests and benchmarks: the bundled sample picture cropped and resampled to a
// model's size, and a synthetic picture (a drawn head-and-shoulders figure on a striped wall, with noise). Values are
// RGB, NHWC, in [0, 1] unless mapped with ToSigned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxnn {
namespace test {

// A crop (x0, y0, cropW x cropH pixels of the source) resampled bilinearly to w x h. False with `error` set when
// the picture cannot be read.
bool SamplePicture(const std::string& path, int x0, int y0, int cropW, int cropH, int w, int h, std::vector<float>& rgb,
                   std::string* error);

std::vector<float> SyntheticPicture(int w, int h, uint32_t seed);

// [0, 1] to [-1, 1] (the face detector's input range).
void ToSigned(std::vector<float>& rgb);

}  // namespace test
}  // namespace fxnn
