// Pictures for the person finder's tests, as the 8-bit channel values (0..255, RGB, NHWC, top row first) the
// published graph takes: the bundled sample (one person), a drawn landscape with no one in it, a canvas with the
// sample three times side by side at different sizes, and the sample small (a fifth of the height) in the middle of
// a grey ground, as a person at 20 % of a 1280 x 720 frame scaled to the input. Also the network input made from
// such values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxnn {
namespace test {

enum class FinderPicture { kAstronaut, kEmpty, kThree, kSmall };

// h x w x 3 values; false with `error` set when the sample cannot be read.
bool MakeFinderPicture(FinderPicture picture, int h, int w, std::vector<int32_t>& pixels, std::string* error);

// The finder's input: float(v) * finder_input_scale - 1.0f per value, as the graph's first nodes compute it.
void FinderInput(const std::vector<int32_t>& pixels, float* input);

}  // namespace test
}  // namespace fxnn
