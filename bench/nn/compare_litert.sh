#!/usr/bin/env bash
# Our engine and the TFLite runtime (wasm, in Node) on the same input, side by side: interleaved rounds pinned to one
# core, each round timing every model on both; prints the median over rounds of each side's median ms per run and
# the ratio ours / runtime (medians of the per-round ratios). Ours runs twice: with a buffer per tensor and with
# an arena (Memory::kArena, as the analysis worker loads its networks). The runtime runs twice: its baseline
# wasm build and its relaxed-SIMD build.
#   bench/nn/compare_litert.sh BUILD_DIR [ROUNDS] [CPU]
# BUILD_DIR must hold a build of fxnn_net_time; the runtime and model files are fetched into BUILD_DIR/npm.
# XNN_BENCH=PROGRAM adds a third runtime, a native runner taking `MODEL.tflite --runs N --warmup N --in FILE` and
# printing `median_ms=...` (not part of this project).
set -euo pipefail
build=$(cd "${1:?usage: bench/nn/compare_litert.sh BUILD_DIR [ROUNDS] [CPU]}" && pwd)
rounds=${2:-5}
cpu=${3:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
timer="$build/bench/nn/fxnn_net_time"
oracle="$root/tools/litert_oracle.mjs"
npm=$("$root/tools/fetch_models.sh" "$build/npm" --runtime)
[ -x "$timer" ] || { echo "build fxnn_net_time first: cmake --build $build --target fxnn_net_time" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=("seg_land selfie_segmentation_landscape 144,256,3"
       "seg_sq selfie_segmentation 256,256,3"
       "face_sr face_detection_short_range 128,128,3")
median_ms() { sed -nE 's/.*"median_ms": ?([0-9.]+).*/\1/p'; }

for c in "${cases[@]}"; do
  set -- $c
  "$timer" "$1" --save-input "$work/$1.f32"
done
log="$work/times.tsv"
for r in $(seq "$rounds"); do
  for c in "${cases[@]}"; do
    set -- $c
    ours=$(taskset -c "$cpu" "$timer" "$1" --input "$work/$1.f32" 500 50 | median_ms)
    arena=$(taskset -c "$cpu" "$timer" "$1" --input "$work/$1.f32" 500 50 --arena | median_ms)
    native=0
    if [ -n "${XNN_BENCH:-}" ]; then
      native=$(taskset -c "$cpu" "$XNN_BENCH" "$npm/models/$2.tflite" --runs 500 --warmup 50 --in "$work/$1.f32" |
               sed -nE 's/.*median_ms=([0-9.]+).*/\1/p' | head -1)
    fi
    compat=$(taskset -c "$cpu" node "$oracle" --runtime "$npm/litert" --model "$npm/models/$2.tflite" --shape "$3" \
             --in "$work/$1.f32" --runs 300 --warmup 100 --variant compat 2>/dev/null | median_ms)
    relaxed=$(taskset -c "$cpu" node --experimental-wasm-relaxed-simd "$oracle" --runtime "$npm/litert" \
              --model "$npm/models/$2.tflite" --shape "$3" --in "$work/$1.f32" --runs 300 --warmup 100 \
              --variant relaxed 2>/dev/null | median_ms)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$r" "$1" "$ours" "$compat" "$relaxed" "$arena" "$native" |
      tee -a "$log" >&2
  done
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-9s %9s %9s %9s %9s %9s %11s %11s %11s %11s\n' model ours_ms arena_ms native_ms litert_ms litert_rx \
  ours/native arena/nat ours/litert arena/lrt
for c in "${cases[@]}"; do
  set -- $c
  rows=$(awk -v m="$1" '$2 == m' "$log")
  printf '%-9s %9.3f %9.3f %9.3f %9.3f %9.3f %11.3f %11.3f %11.3f %11.3f\n' "$1" \
    "$(echo "$rows" | cut -f3 | median)" "$(echo "$rows" | cut -f6 | median)" "$(echo "$rows" | cut -f7 | median)" \
    "$(echo "$rows" | cut -f4 | median)" "$(echo "$rows" | cut -f5 | median)" \
    "$(echo "$rows" | awk '{print ($7 > 0 ? $3 / $7 : "nan")}' | median)" "$(echo "$rows" | awk '{print ($7 > 0 ? $6 / $7 : "nan")}' | median)" \
    "$(echo "$rows" | awk '{print $3 / $4}' | median)" "$(echo "$rows" | awk '{print $6 / $4}' | median)"
done
echo "($rounds interleaved rounds on CPU $cpu; kernels: $("$timer" seg_land --input "$work/seg_land.f32" 1 0 | sed -nE 's/.*"kernels": "([a-z0-9]+)".*/\1/p'))"
