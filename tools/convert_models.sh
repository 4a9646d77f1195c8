#!/usr/bin/env bash
# Converts the three published model files into the embedded tables.
#   tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR
# CONVERTER is the built tflite2fxnn, MODELS_DIR holds the files tools/fetch_models.sh fetched (DIR/models),
# OUT_DIR receives seg_land.cpp, seg_sq.cpp and face_sr.cpp (nn/models to refresh the committed tables).
set -euo pipefail
converter=${1:?usage: tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR}
models=${2:?usage: tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR}
out=${3:?usage: tools/convert_models.sh CONVERTER MODELS_DIR OUT_DIR}
mkdir -p "$out"
"$converter" seg_land "$models/selfie_segmentation_landscape.tflite" "$out/seg_land.cpp"
"$converter" seg_sq "$models/selfie_segmentation.tflite" "$out/seg_sq.cpp"
"$converter" face_sr "$models/face_detection_short_range.tflite" "$out/face_sr.cpp"
