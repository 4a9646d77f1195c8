// The three embedded networks' tables, constant data shared by every network built from them. They are generated
// by tools/tflite2fxnn from the published model files (tools/convert_models.sh) and committed, so building needs
// neither the files nor the network. Use the `…_model` descriptors (declared in nn/model.h); the tables are
// declared here for tests and tools that inspect them.
#pragma once

#include <cstdint>

#include "nn/model.h"

namespace fxnn {

// Person segmentation, landscape 144 x 256.
extern const TensorDef seg_land_tensors[];
extern const NodeDef seg_land_nodes[];
extern const uint16_t seg_land_weights[];

// Person segmentation, square 256 x 256.
extern const TensorDef seg_sq_tensors[];
extern const NodeDef seg_sq_nodes[];
extern const uint16_t seg_sq_weights[];

// Short-range face detection, 128 x 128, 896 anchors.
extern const TensorDef face_sr_tensors[];
extern const NodeDef face_sr_nodes[];
extern const uint16_t face_sr_weights[];

}  // namespace fxnn
