// The real TFLite runtime as a reference: runs a published model file on one input through tools/litert_oracle.mjs
// (the runtime compiled to wasm, in a Node child process) and returns its outputs. The runtime and the model files
// come from tools/fetch_models.sh into the build tree's npm folder.
#pragma once

#include <string>
#include <vector>

namespace fxtest {

// Model files under the npm folder's models/.
constexpr const char kSegLandFile[] = "selfie_segmentation_landscape.tflite";
constexpr const char kSegSqFile[] = "selfie_segmentation.tflite";
constexpr const char kFaceFile[] = "face_detection_short_range.tflite";

// Empty when the runtime, node and the model file are all there; otherwise what is missing and how to fetch it.
std::string OracleMissing(const std::string& modelFile);

// Runs `modelFile` on `input` (h x w x c floats, NHWC). `outputs` gets the runtime's outputs in its own order.
// False with `error` set (the runtime's own messages included) when it fails.
bool RunOracle(const std::string& modelFile, int h, int w, int c, const std::vector<float>& input,
               std::vector<std::vector<float>>& outputs, std::string* error);

}  // namespace fxtest
