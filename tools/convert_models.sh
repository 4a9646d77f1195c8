#!/usr/bin/env bash
# Converts the published model files into the embedded tables.
#   tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR
# CONVERTER is the built tflite2fxnn (tfjs2fxnn is taken from beside it), MODELS_DIR holds the files
# tools/fetch_models.sh fetched (DIR/models), OUT_DIR receives seg_land.cpp, seg_sq.cpp, face_sr.cpp and finder.cpp
# (nn/models to refresh the committed tables).
set -euo pipefail
converter=${1:?usage: tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR}
models=${2:?usage: tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR}
out=${3:?usage: tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR}
mkdir -p "$out"
"$converter" seg_land "$models/selfie_segmentation_landscape.tflite" "$out/seg_land.cpp"
"$converter" seg_sq "$models/selfie_segmentation.tflite" "$out/seg_sq.cpp"
"$converter" face_sr "$models/face_detection_short_range.tflite" "$out/face_sr.cpp"
# The person finder: cut after the centre map's sigmoid and, joined into the second output, the box heads (scale,
# then offset), the keypoint heatmap's sigmoid and the keypoint regression: what the graph's final person score
# needs (nn/model.h has the layout). The keypoint offsets (they only place the keypoints) and the graph's own
# decoding are left out; two input sizes, the ones the analysis uses.
head=StatefulPartitionedCall
"$(dirname "$converter")/tfjs2fxnn" finder "$models/movenet-multipose.json" "$out/finder.cpp" \
  --shape wide=256x448 --shape tall=352x448 --output "$head/Sigmoid" \
  --output "$head/box_scale_0/conv2d_5/BiasAdd+$head/box_offset_0/conv2d_6/BiasAdd+$head/Sigmoid_1+$head/kpt_regress_0/conv2d_8/BiasAdd"
